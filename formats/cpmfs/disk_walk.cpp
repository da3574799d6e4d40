#include "formats/cpmfs/disk_walk.h"

#include <algorithm>
#include <cstring>

namespace cpmfs {

namespace {

bool sameFile(const std::uint8_t* a, const std::uint8_t* b) {
    if (a[0] != b[0]) {
        return false;
    }
    for (std::size_t i = 1; i <= NameBytes; ++i) {
        if (((a[i] ^ b[i]) & 0x7F) != 0) {
            return false;
        }
    }
    return true;
}

std::uint32_t extentOf(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[14]} * (MaxExtentLow + 1) + (bytes[12] & MaxExtentLow);
}

// Orders file entries by user, by name without attribute bits, then by extent.
bool entryBefore(const std::uint8_t* a, const std::uint8_t* b) {
    if (a[0] != b[0]) {
        return a[0] < b[0];
    }
    for (std::size_t i = 1; i <= NameBytes; ++i) {
        const int ca = a[i] & 0x7F;
        const int cb = b[i] & 0x7F;
        if (ca != cb) {
            return ca < cb;
        }
    }
    return extentOf(a) < extentOf(b);
}

// An erased entry that still reads as a file's: status 0xE5, and the rest of a file entry.
bool erasedFileEntry(const std::uint8_t* bytes, std::uint32_t index) {
    if (bytes[0] != FreeStatus) {
        return false;
    }
    std::array<std::uint8_t, EntrySize> live{};
    std::copy(bytes, bytes + EntrySize, live.begin());
    live[0] = 0;
    return kindOf(live.data(), index, false) == EntryKind::File;
}

// Whether the entries sorted[first, end) of one file are one logical extent each with X
// stepping by EXM + 1 from 0: every entry's X is k * (EXM + 1), every one but the last is a
// full extent in exactly its first 16 KB of pointers, and the last holds no block past its
// records. (A file the usual way never has X & EXM of 0 in a full entry before its last.)
bool steppedGroup(const DiskWalk& walk, std::uint32_t first, std::uint32_t end) {
    const DiskLayout& layout = walk.layout;
    if (layout.extentMask == 0 || end - first < 2) {
        return false;
    }
    for (std::uint32_t i = first; i < end; ++i) {
        const FileEntry entry = fileEntryOf(entryBytes(walk, walk.sorted[i]), layout);
        const std::uint32_t k = i - first;
        if (entry.extent != k * (std::uint32_t{layout.extentMask} + 1)) {
            return false;
        }
        const bool last = i + 1 == end;
        if (!last && entry.recordCount != FullRecordCount) {
            return false;
        }
        const std::uint32_t used =
            (entry.recordCount + layout.recordsPerBlock - 1) / layout.recordsPerBlock;
        for (std::uint32_t slot = 0; slot < layout.pointersPerEntry; ++slot) {
            const bool inUse = entry.pointers[slot] != 0;
            if (slot >= used ? inUse : (!last && !inUse)) {
                return false;
            }
        }
    }
    return true;
}

// The first logical extent entry `k` of a file maps, and its last.
std::uint32_t startOf(const FileEntry& entry, const DiskLayout& layout, bool stepped,
                      std::uint32_t k) {
    return stepped ? k : entryStart(entry, layout);
}

std::uint32_t lastOf(const FileEntry& entry, bool stepped, std::uint32_t k) {
    return stepped ? k : entry.extent;
}

void markDamage(DiskWalk& walk, std::uint32_t group, FileDamage damage, std::uint32_t block) {
    DiskWalk::GroupDamage& slot = walk.groupDamage[group];
    if (slot.damage == FileDamage::None) {
        slot.damage = damage;
        slot.block = block;
    }
}

void readDirectory(DiskWalk& walk) {
    const DiskLayout& layout = walk.layout;
    const std::uint32_t records = layout.directoryEntries / EntriesPerRecord;
    std::uint32_t record = 0;
    while (record < records) {
        const std::uint32_t run = recordsInRun(layout, record, records - record);
        const RecordPlace place = placeOfRecord(layout, record);
        const SectorRead read = walk.sectors->read(
            place.sector, place.offset, walk.directory.data() + std::size_t{record} * RecordSize,
            run * RecordSize);
        if (read.state != SectorState::Ok) {
            walk.summary.directoryCut = true;
        }
        record += run;
    }
}

// Marks the blocks of each group, and what spoils it: blocks out of range or shared,
// extents missing or mapped twice.
void markGroups(DiskWalk& walk) {
    const DiskLayout& layout = walk.layout;
    std::fill_n(walk.owner.begin(), layout.blockCount, std::uint16_t{0});
    walk.firstErasedGroup = MaxDirectoryEntries + 1;
    std::uint32_t group = 0;
    std::uint32_t expected = 0;  // the first logical extent the next entry must map
    std::uint32_t groupStart = 0;
    for (std::uint32_t i = 0; i < walk.sortedCount; ++i) {
        const std::uint8_t* bytes = entryBytes(walk, walk.sorted[i]);
        if (i == 0 || !sameFile(bytes, entryBytes(walk, walk.sorted[i - 1]))) {
            ++group;
            walk.groupDamage[group] = {};
            expected = 0;
            groupStart = i;
            if (i == walk.liveCount) {
                walk.firstErasedGroup = group;
            }
            std::uint32_t end = i + 1;
            while (end < walk.sortedCount && sameFile(bytes, entryBytes(walk, walk.sorted[end]))) {
                ++end;
            }
            walk.groupDamage[group].stepped = steppedGroup(walk, i, end);
        }
        const FileEntry entry = fileEntryOf(bytes, layout);
        const bool stepped = walk.groupDamage[group].stepped;
        const std::uint32_t start = startOf(entry, layout, stepped, i - groupStart);
        if (start > expected) {
            markDamage(walk, group, FileDamage::ExtentMissing, expected);
        } else if (start < expected) {
            markDamage(walk, group, FileDamage::ExtentTwice, start);
        }
        expected = lastOf(entry, stepped, i - groupStart) + 1;
        for (std::uint32_t slot = 0; slot < layout.pointersPerEntry; ++slot) {
            const std::uint16_t block = entry.pointers[slot];
            switch (checkPointer(entry, slot, layout)) {
                case PointerCheck::OutOfRange:
                    markDamage(walk, group, FileDamage::BlockOutOfRange, block);
                    continue;
                case PointerCheck::Directory:
                    markDamage(walk, group, FileDamage::BlockOnDirectory, block);
                    continue;
                case PointerCheck::PastRecords:  // allocated past the file's end: not its data
                    continue;
                case PointerCheck::Ok:
                    break;
            }
            if (block == 0) {
                continue;
            }
            const std::uint16_t previous = walk.owner[block];
            const bool erased = i >= walk.liveCount;
            if (previous == 0) {
                walk.owner[block] = static_cast<std::uint16_t>(group);
            } else if (!erased) {
                markDamage(walk, group, FileDamage::BlockShared, block);
                markDamage(walk, previous, FileDamage::BlockShared, block);
            } else if (previous < walk.firstErasedGroup) {
                walk.groupDamage[group].sharedWithLive = true;  // the block was reused
            } else if (previous != group) {
                walk.groupDamage[group].sharedWithErased = true;
                walk.groupDamage[previous].sharedWithErased = true;
            }
        }
    }
    walk.groupCount = group;
}

// Looks for the DateStamper stamp file and checks it whole; see the header.
void openDateStamper(DiskWalk& walk) {
    const DiskLayout& layout = walk.layout;
    walk.stampHeld = false;
    const std::uint8_t* first = entryBytes(walk, 0);
    bool named = false;
    for (std::uint32_t i = 0; i < layout.directoryEntries && !named; ++i) {
        const std::uint8_t* bytes = entryBytes(walk, i);
        if (bytes[0] > MaxUser) {
            continue;
        }
        named = true;
        for (std::size_t c = 0; c < NameBytes; ++c) {
            named = named && (bytes[1 + c] & 0x7F) == DateStamperName[c];
        }
        if (named && i != 0) {
            walk.summary.dateStamperNote = "its stamp file is not the first directory entry";
            return;
        }
    }
    if (!named || kindOf(first, 0, false) != EntryKind::File) {
        return;  // no stamp file: nothing to say
    }
    // Every entry of the file maps blocks in order from the first data block on.
    const std::uint32_t slots = layout.recordsPerBlock;  // records per pointer
    std::uint32_t records = 0;
    bool inPlace = true;
    for (std::uint32_t i = 0; i < layout.directoryEntries; ++i) {
        const std::uint8_t* bytes = entryBytes(walk, i);
        if (!sameFile(bytes, first) || kindOf(bytes, i, false) != EntryKind::File) {
            continue;
        }
        const FileEntry entry = fileEntryOf(bytes, layout);
        const std::uint32_t start = entryStart(entry, layout);
        const std::uint32_t entryRecordCount = entryRecords(entry, layout);
        records = std::max(records, start * FullRecordCount + entryRecordCount);
        for (std::uint32_t slot = 0; slot * slots < entryRecordCount; ++slot) {
            const std::uint64_t block =
                std::uint64_t{layout.directoryBlocks} +
                std::uint64_t{start} * FullRecordCount / layout.recordsPerBlock + slot;
            inPlace = inPlace && slot < layout.pointersPerEntry && entry.pointers[slot] == block;
        }
    }
    const std::uint32_t needed = layout.directoryEntries * DateStamperSlot / RecordSize;
    if (!inPlace) {
        walk.summary.dateStamperNote = "its stamp file is not in the first data blocks";
        return;
    }
    if (records < needed) {
        walk.summary.dateStamperNote = "its stamp file is shorter than the directory needs";
        return;
    }
    const std::uint64_t firstRecord =
        std::uint64_t{layout.directoryBlocks} * layout.recordsPerBlock;
    for (std::uint32_t r = 0; r < needed; ++r) {
        const SectorRead read =
            readRecord(layout, *walk.sectors, firstRecord + r, walk.stampBytes.data());
        if (read.state != SectorState::Ok) {
            walk.summary.dateStamperNote = "a sector of its stamp file is missing or unreadable";
            return;
        }
        if (!dateStamperRecordSound(walk.stampBytes.data())) {
            walk.summary.dateStamperNote = "a record of its stamp file has a wrong sum or letters";
            return;
        }
    }
    walk.stampRecord = firstRecord;
    walk.stampRecords = needed;
    walk.summary.dateStamper = true;
}

// The DateStamper stamps of directory entry `index`, where the file has none yet.
void applyDateStamper(DiskWalk& walk, std::uint32_t index, DiskFile& file) {
    const std::uint32_t r = index / (RecordSize / DateStamperSlot);
    if (!walk.summary.dateStamper || r >= walk.stampRecords) {
        return;
    }
    if (!walk.stampHeld || walk.stampCached != r) {
        const SectorRead read =
            readRecord(walk.layout, *walk.sectors, walk.stampRecord + r, walk.stampBytes.data());
        walk.stampHeld = read.state == SectorState::Ok;
        walk.stampCached = r;
        if (!walk.stampHeld) {
            return;
        }
    }
    const std::uint8_t* slot =
        walk.stampBytes.data() + (index % (RecordSize / DateStamperSlot)) * DateStamperSlot;
    Stamp* const targets[] = {&file.created, &file.accessed, &file.updated};
    for (std::uint32_t i = 0; i < 3; ++i) {
        if (targets[i]->day == 0) {
            *targets[i] = dateStamperStampOf(slot + i * DateStamperDateSize);
        }
    }
}

// The first sector of the file's data that the image lacks or holds as unreadable, and the
// sectors of deleted data among them.
void checkSectors(DiskWalk& walk, DiskFile& file) {
    const DiskLayout& layout = walk.layout;
    std::uint32_t recordsLeft = file.records;
    for (std::uint32_t i = 0; i < file.entryCount && recordsLeft > 0; ++i) {
        const FileEntry entry =
            fileEntryOf(entryBytes(walk, walk.sorted[file.firstSorted + i]), layout);
        const std::uint32_t records = std::min(entryRecords(entry, layout), recordsLeft);
        recordsLeft -= records;
        for (std::uint32_t slot = 0; slot * layout.recordsPerBlock < records; ++slot) {
            const std::uint16_t block = entry.pointers[slot];
            if (block == 0 || block >= layout.blockCount) {
                continue;
            }
            const std::uint32_t used =
                std::min(layout.recordsPerBlock, records - slot * layout.recordsPerBlock);
            std::uint64_t record = std::uint64_t{block} * layout.recordsPerBlock;
            const std::uint64_t end = record + used;
            while (record < end) {
                const RecordPlace place = placeOfRecord(layout, record);
                const SectorState state = walk.sectors->stateOf(place.sector);
                if (state != SectorState::Ok && file.damage == FileDamage::None) {
                    file.damage = state == SectorState::Missing ? FileDamage::SectorMissing
                                                                : FileDamage::SectorBad;
                    file.damageSector = place.sector;
                    file.damageBlock = block;
                }
                if (walk.sectors->deletedData(place.sector) && file.deletedSectors++ == 0) {
                    file.deletedSector = place.sector;
                    file.deletedBlock = block;
                }
                record += layout.recordsPerSector - place.offset / RecordSize;  // the next sector
            }
        }
    }
}

}  // namespace

bool openDisk(DiskWalk& walk, const DiskLayout& layout, SectorSource& sectors) {
    if (layout.directoryEntries > MaxDirectoryEntries || layout.blockCount > MaxBlocks) {
        return false;
    }
    walk.layout = layout;
    walk.sectors = &sectors;
    walk.summary = {};
    walk.sortedCount = 0;
    walk.nextSorted = 0;
    walk.nextGroup = 0;
    readDirectory(walk);
    // Statuses 16-31 are password entries on a CP/M 3 disk that has a label, and on any disk
    // whose label turns passwords on; elsewhere they are the files of users 16-31.
    bool passwordEntries = false;
    for (std::uint32_t i = 0; i < layout.directoryEntries; ++i) {
        const std::uint8_t* bytes = entryBytes(walk, i);
        if (bytes[0] == LabelStatus && kindOf(bytes, i, false) == EntryKind::Label) {
            walk.summary.label = labelOf(bytes);
            passwordEntries = layout.format.operatingSystem == OperatingSystem::Cpm3 ||
                              (walk.summary.label.mode & LabelPasswords) != 0;
            break;
        }
    }
    for (std::uint32_t i = 0; i < layout.directoryEntries; ++i) {
        switch (kindOf(entryBytes(walk, i), i, passwordEntries)) {
            case EntryKind::Free:
                ++walk.summary.freeEntries;
                if (erasedFileEntry(entryBytes(walk, i), i)) {
                    ++walk.summary.erasedEntries;
                }
                break;
            case EntryKind::File:
                ++walk.summary.fileEntries;
                walk.sorted[walk.sortedCount++] = static_cast<std::uint16_t>(i);
                break;
            case EntryKind::Password:
                ++walk.summary.passwordEntries;
                break;
            case EntryKind::Stamps:
                ++walk.summary.stampEntries;
                break;
            case EntryKind::Label:
                break;
            case EntryKind::Bad:
                ++walk.summary.badEntries;
                break;
        }
    }
    const auto before = [&walk](std::uint16_t a, std::uint16_t b) {
        return entryBefore(entryBytes(walk, a), entryBytes(walk, b));
    };
    std::sort(walk.sorted.begin(), walk.sorted.begin() + walk.sortedCount, before);
    walk.liveCount = walk.sortedCount;
    if (walk.withErased) {
        for (std::uint32_t i = 0; i < layout.directoryEntries; ++i) {
            if (erasedFileEntry(entryBytes(walk, i), i)) {
                walk.sorted[walk.sortedCount++] = static_cast<std::uint16_t>(i);
            }
        }
        std::sort(walk.sorted.begin() + walk.liveCount, walk.sorted.begin() + walk.sortedCount,
                  before);
    }
    markGroups(walk);
    openDateStamper(walk);
    walk.summary.files = std::min(walk.groupCount, walk.firstErasedGroup - 1);
    return true;
}

namespace {
bool nextGroup(DiskWalk& walk, DiskFile& file);
}  // namespace

bool nextFile(DiskWalk& walk, DiskFile& file) {
    while (walk.nextSorted < walk.sortedCount) {
        if (!nextGroup(walk, file)) {
            continue;  // an erased file that is gone
        }
        return true;
    }
    return false;
}

namespace {

// The group at walk.nextSorted, which the walk passes; false for an erased file that is gone.
bool nextGroup(DiskWalk& walk, DiskFile& file) {
    const DiskLayout& layout = walk.layout;
    file = DiskFile{};
    file.firstSorted = walk.nextSorted;
    const std::uint8_t* first = entryBytes(walk, walk.sorted[walk.nextSorted]);
    std::uint32_t end = walk.nextSorted + 1;
    while (end < walk.sortedCount && sameFile(first, entryBytes(walk, walk.sorted[end]))) {
        ++end;
    }
    file.entryCount = end - walk.nextSorted;
    // Groups are numbered from 1 in the order of `sorted`, as markGroups numbered them.
    const std::uint32_t group = ++walk.nextGroup;
    walk.nextSorted = end;

    const FileEntry head = fileEntryOf(first, layout);
    const FileEntry last = fileEntryOf(entryBytes(walk, walk.sorted[end - 1]), layout);
    file.user = head.user;
    fileNameOf(head.name, file.name);
    file.attributes = head.attributes;
    const DiskWalk::GroupDamage& damage = walk.groupDamage[group];
    file.steppedExtents = damage.stepped;
    const std::uint32_t lastExtent = damage.stepped ? file.entryCount - 1 : last.extent;
    file.records = lastExtent * FullRecordCount + last.recordCount;
    file.size = std::uint64_t{file.records} * RecordSize;
    if (file.records > 0 && last.byteCount != 0 && last.byteCount < RecordSize) {
        file.size -= RecordSize - last.byteCount;
        file.byteCountUsed = true;
    }
    for (std::uint32_t i = file.firstSorted; i < end; ++i) {
        const FileEntry entry = fileEntryOf(entryBytes(walk, walk.sorted[i]), layout);
        const std::uint32_t records = entryRecords(entry, layout);
        for (std::uint32_t slot = 0; slot * layout.recordsPerBlock < records; ++slot) {
            file.holes = file.holes || entry.pointers[slot] == 0;
        }
    }
    // Stamps: the stamp entry after the file's first entry, when that entry maps extent 0.
    const std::uint32_t index = walk.sorted[file.firstSorted];
    const std::uint32_t stampIndex = index | (EntriesPerRecord - 1);
    if (index != stampIndex && stampIndex < layout.directoryEntries &&
        startOf(head, layout, damage.stepped, 0) == 0) {
        const std::uint8_t* stamps = entryBytes(walk, stampIndex);
        if (stamps[0] == StampStatus) {
            const std::uint8_t* field = stamps + 1 + (index % EntriesPerRecord) * StampFieldSize;
            const bool access =
                walk.summary.label.present && (walk.summary.label.mode & LabelStampsAccess) != 0;
            (access ? file.accessed : file.created) = stampOf(field);
            file.updated = stampOf(field + 4);
        }
    }
    if (group < walk.firstErasedGroup && startOf(head, layout, damage.stepped, 0) == 0) {
        applyDateStamper(walk, index, file);
    }
    if (group >= walk.firstErasedGroup) {
        // An erased file: gone when a live file took a block of it or a pointer is out of
        // range; less sure when its extents do not join up or another erased file shares it.
        file.erased = true;
        file.user = 0;
        if (damage.sharedWithLive || damage.damage == FileDamage::BlockOutOfRange ||
            damage.damage == FileDamage::BlockOnDirectory) {
            return false;
        }
        int confidence = 100;
        if (damage.damage == FileDamage::ExtentMissing ||
            damage.damage == FileDamage::ExtentTwice) {
            confidence -= 40;
        }
        if (damage.sharedWithErased) {
            confidence -= 30;
        }
        file.confidence = static_cast<std::uint8_t>(confidence);
        if (damage.damage == FileDamage::ExtentTwice) {
            file.damage = damage.damage;  // which of the two is its own cannot be told
            file.damageExtent = damage.block;
            return true;
        }
        checkSectors(walk, file);
        return true;
    }
    file.damage = damage.damage;
    if (damage.damage == FileDamage::ExtentMissing || damage.damage == FileDamage::ExtentTwice) {
        file.damageExtent = damage.block;
    } else {
        file.damageBlock = damage.block;
    }
    if (file.damage == FileDamage::None) {
        checkSectors(walk, file);
    }
    return true;
}

}  // namespace

std::size_t DiskFileInput::readAt(std::uint64_t offset, std::uint8_t* into, std::size_t room) {
    if (offset >= file_.size) {
        return 0;
    }
    const DiskLayout& layout = walk_.layout;
    const std::uint64_t wanted = std::min<std::uint64_t>(room, file_.size - offset);
    std::uint64_t done = 0;
    while (done < wanted) {
        const std::uint64_t position = offset + done;
        const std::uint64_t extent = position / ExtentBytes;
        bool found = false;
        FileEntry entry;
        std::uint32_t start = 0;
        for (std::uint32_t i = 0; i < file_.entryCount; ++i) {
            entry = fileEntryOf(entryBytes(walk_, walk_.sorted[file_.firstSorted + i]), layout);
            start = startOf(entry, layout, file_.steppedExtents, i);
            if (start <= extent && extent <= lastOf(entry, file_.steppedExtents, i)) {
                found = true;
                break;
            }
        }
        if (!found) {
            failed_ = true;
            return static_cast<std::size_t>(done);
        }
        const std::uint64_t within = position - std::uint64_t{start} * ExtentBytes;
        const auto slot = static_cast<std::uint32_t>(within / layout.format.blockSize);
        const auto inBlock = static_cast<std::uint32_t>(within % layout.format.blockSize);
        const std::uint64_t chunk =
            std::min<std::uint64_t>(layout.format.blockSize - inBlock, wanted - done);
        const std::uint16_t block = slot < layout.pointersPerEntry ? entry.pointers[slot] : 0;
        if (block == 0) {  // a hole
            std::memset(into + done, 0, static_cast<std::size_t>(chunk));
            done += chunk;
            continue;
        }
        if (block >= layout.blockCount || block < layout.directoryBlocks) {
            failed_ = true;
            return static_cast<std::size_t>(done);
        }
        const std::uint64_t record =
            std::uint64_t{block} * layout.recordsPerBlock + inBlock / RecordSize;
        const std::uint32_t inRecord = inBlock % RecordSize;
        const auto recordsWanted =
            static_cast<std::uint32_t>((inRecord + chunk + RecordSize - 1) / RecordSize);
        const std::uint32_t run = recordsInRun(layout, record, recordsWanted);
        auto count = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(chunk, std::uint64_t{run} * RecordSize - inRecord));
        const RecordPlace place = placeOfRecord(layout, record);
        if (notes_ != nullptr) {
            // One sector at a time, so that each one's state is its own.
            count = std::min(count, layout.format.sectorSize - place.offset - inRecord);
        }
        const SectorRead read =
            sectors_.read(place.sector, place.offset + inRecord, into + done, count);
        if (read.state != SectorState::Ok) {
            if (notes_ == nullptr || read.state == SectorState::Failed) {
                failed_ = true;
                return static_cast<std::size_t>(done);
            }
            notes_->unsound(position, count, std::min(read.filled, count));
        }
        done += count;
    }
    return static_cast<std::size_t>(done);
}

const char* damageText(FileDamage damage) {
    switch (damage) {
        case FileDamage::None:
            return "";
        case FileDamage::BlockOutOfRange:
            return "a block pointer past the disk's last block";
        case FileDamage::BlockOnDirectory:
            return "a block pointer on the directory";
        case FileDamage::BlockShared:
            return "a block that another file uses too";
        case FileDamage::ExtentMissing:
            return "an extent missing";
        case FileDamage::ExtentTwice:
            return "an extent mapped twice";
        case FileDamage::SectorMissing:
            return "a sector missing from the image";
        case FileDamage::SectorBad:
            return "an unreadable sector";
    }
    return "";
}

}  // namespace cpmfs
