#include "expansion/disk_expansion.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "common/calendar.h"
#include "common/file_steps.h"
#include "expansion/container_walk.h"
#include "expansion/detection.h"
#include "expansion/file_expansion.h"
#include "expansion/names.h"
#include "expansion/outcome_words.h"
#include "expansion/output_step.h"
#include "expansion/workspace.h"
#include "formats/lbr/library.h"
#include "formats/lzh/file_expansion.h"
#include "formats/sector_image/indexed_sectors.h"
#include "formats/squeezed/file_expansion.h"
#include "formats/vimbled/file_expansion.h"

namespace expansion {

namespace {

constexpr const char* NotADisk = "not a CP/M disk of the format named";

// Expands into nothing, for the judge.
class NothingSteps : public common::FileSteps {
  public:
    explicit NothingSteps(common::ByteSink& nothing) : nothing_(nothing) {}
    common::ByteSink* createOutput(const char*) override { return &nothing_; }

  private:
    common::ByteSink& nothing_;
};

// Breaks a tie between two formats: a compressed file or a library found under a format is
// tested against the checksum or CRC it records, which only the right format's bytes agree
// with.
class ChecksumJudge : public cpmfs::ContentJudge {
  public:
    explicit ChecksumJudge(Workspace& workspace) : w_(workspace) {}

    cpmfs::ContentVerdict judge(const cpmfs::DiskFile&, common::RandomAccessInput& bytes) override {
        std::array<std::uint8_t, DetectionSize> start{};
        const std::size_t count = bytes.readAt(0, start.data(), start.size());
        NothingSteps steps(w_.nothing);
        common::StretchSource whole(bytes, 0, bytes.size());
        common::ChecksumState state = common::ChecksumState::NotReached;
        switch (detectFormat(start.data(), count)) {
            case Format::Vimbled:
                state = vimbled::expandVimbledFile(w_.vimbled, whole, steps).checksum;
                break;
            case Format::Lzh:
                w_.lzh.recordFill = false;
                state = lzh::expandLzhFile(w_.lzh, whole, steps).checksum;
                break;
            case Format::Squeezed:
                state = squeezed::expandSqueezedFile(w_.squeezed, whole, steps).checksum;
                break;
            case Format::Library: {
                lbr::LibraryDirectory directory;
                if (lbr::readDirectory(w_.library, bytes, directory)) {
                    state = directory.crc;
                }
                break;
            }
            default:
                break;
        }
        return state == common::ChecksumState::Ok    ? cpmfs::ContentVerdict::Good
               : state == common::ChecksumState::Bad ? cpmfs::ContentVerdict::Bad
                                                     : cpmfs::ContentVerdict::Unknown;
    }

  private:
    Workspace& w_;
};

template <std::size_t Size>
void copyName(std::array<char, Size>& to, const char* from) {
    std::snprintf(to.data(), to.size(), "%s", from);
}

void copyText(std::array<char, RecordedTextLimit + 1>& to, const std::string& from) {
    std::snprintf(to.data(), to.size(), "%s", from.c_str());
}

// The image's folder: its file name without the extension, as a library's.
void imageFolderOf(DiskSpace& d, const char* path) {
    if (std::strcmp(path, "-") == 0) {
        path = "stdin";
    }
    const char* name = path;
    for (const char* c = path; *c != '\0'; ++c) {
        if (*c == '/' || *c == '\\') {
            name = c + 1;
        }
    }
    const char* dot = std::strrchr(name, '.');
    const std::size_t length =
        dot == nullptr || dot == name ? std::strlen(name) : static_cast<std::size_t>(dot - name);
    copyText(d.imageFolder, std::string(name, length));
    makeNameSafe(d.imageFolder.data());
    makeNameVisible(d.imageFolder.data());
}

// "block B, track T, side H, sector R": the place of a sector of a file's block, as the
// container records it (its cylinder, side and number), or in a raw image as the file system
// counts it (logical track, physical sector from 0).
std::string sectorPlaceText(const ContainerSpace& container, cpmfs::SectorPlace sector,
                            std::uint32_t block) {
    std::string text = "block " + std::to_string(block) + ", track ";
    if (indexedContainer(container.kind)) {
        const sectorimage::PhysicalPlace place =
            sectorimage::physicalPlace(container.index, sector.track, sector.sector);
        return text + std::to_string(place.cylinder) + ", side " + std::to_string(place.head) +
               ", sector " + std::to_string(place.sectorId);
    }
    return text + std::to_string(sector.track) + ", sector " + std::to_string(sector.sector);
}

const char* damageMessage(DiskSpace& d, const ContainerSpace& container,
                          const cpmfs::DiskFile& file) {
    d.message = cpmfs::damageText(file.damage);
    switch (file.damage) {
        case cpmfs::FileDamage::BlockOutOfRange:
        case cpmfs::FileDamage::BlockOnDirectory:
        case cpmfs::FileDamage::BlockShared:
            d.message += " (block " + std::to_string(file.damageBlock) + ")";
            break;
        case cpmfs::FileDamage::ExtentMissing:
        case cpmfs::FileDamage::ExtentTwice:
            d.message += " (extent " + std::to_string(file.damageExtent) + ")";
            break;
        case cpmfs::FileDamage::SectorMissing:
        case cpmfs::FileDamage::SectorBad:
            d.message +=
                " (" + sectorPlaceText(container, file.damageSector, file.damageBlock) + ")";
            break;
        case cpmfs::FileDamage::None:
            break;
    }
    return d.message.c_str();
}

void setStampTime(Row& row, const cpmfs::Stamp& stamp) {
    common::CalendarTime when;
    if (stamp.day == 0 || !common::readCpmDate(stamp.day, when)) {
        return;
    }
    when.hour = stamp.hour;
    when.minute = stamp.minute;
    when.second = 0;
    const std::optional<std::time_t> seconds = common::localTimeOf(when);
    if (seconds) {
        row.modificationTimeKnown = true;
        row.modificationTime = static_cast<std::int64_t>(*seconds);
    }
}

// Keeps the stretches of a salvaged file that are not the disk's, in its row.
class UnsoundStretches : public cpmfs::SalvageNotes {
  public:
    explicit UnsoundStretches(DiskRow& disk) : disk_(disk) {}
    void unsound(std::uint64_t offset, std::uint32_t count, std::uint32_t filled) override {
        auto& stretches = disk_.unsound;
        const std::uint64_t end = offset + count;
        if (!stretches.empty() && offset < stretches.back().second) {
            return;  // read again: told already
        }
        disk_.filled += filled;
        if (!stretches.empty() && offset == stretches.back().second) {
            stretches.back().second = end;
        } else {
            stretches.emplace_back(offset, end);
        }
    }

  private:
    DiskRow& disk_;
};

// A file with sectors missing or unreadable, written as it is stored, those sectors' bytes as
// the image gives them: it is never expanded, lest a decoder take a filled stretch for its
// code, and is kept under the name it has on the disk for a later try. Its row fails, with the
// place of its first such sector and what the salvage filled.
void salvageFile(Workspace& w, DiskSpace& d, const SharedDisk& disk, cpmfs::SectorSource& sectors,
                 const cpmfs::DiskFile& file, Row& row, const Options& options,
                 OutputTarget& target) {
    damageMessage(d, *disk.container, file);
    const char* const damage = d.message.c_str();
    UnsoundStretches notes(row.disk);
    cpmfs::DiskFileInput bytes(*disk.walk, sectors, file, &notes);
    row.format = Format::Stored;
    OutputStep output(w, row, options, target);
    copyStored(w, bytes, row, output, damage);
    if (row.status != Status::Failed) {
        // Nothing read (a listing of headers), or the output left alone: failed all the same.
        row.status = Status::Failed;
        row.error = damage;
        return;
    }
    if (row.error != damage || row.existingKept) {
        return;  // not written: the name refused, the output not made or left alone, a write
                 // failed
    }
    row.disk.salvaged = true;
    d.message += "; salvaged: " + salvageWords(row.disk);
    row.error = d.message.c_str();
}

Status walkDisk(Workspace& w, cpmfs::SectorSource& sectors, bool held,
                const cpmfs::DiskLayout& layout, Row& imageRow, const Options& options,
                OutputTarget& target, RowSink& sink) {
    DiskSpace& d = diskSpace(w);
    d.walk.withErased = options.erasedFiles;
    if (!cpmfs::openDisk(d.walk, layout, sectors)) {
        imageRow.error = NotADisk;
        sink.addRow(imageRow);
        return Status::Failed;
    }
    const cpmfs::DirectorySummary& summary = d.walk.summary;
    if (summary.label.present) {
        copyName(imageRow.disk.label, summary.label.name.data());
    }
    imageRow.status = Status::Ok;
    d.message = d.container.damage;
    if (summary.badEntries > 0) {
        d.message += std::string(d.message.empty() ? "" : "; ") +
                     std::to_string(summary.badEntries) +
                     (summary.badEntries == 1 ? " directory entry" : " directory entries") +
                     " of bytes that are no entry passed over";
    }
    if (!d.message.empty()) {
        imageRow.error = d.message.c_str();  // a warning: the files come out
    }
    if (summary.dateStamperNote != nullptr) {
        d.note = std::string("DateStamper stamps passed over: ") + summary.dateStamperNote;
        imageRow.disk.note = d.note.c_str();
    }
    // --member chooses the files of a disk named by the caller (not of one inside a
    // container): when none of them is taken, nothing is, as for a file that is not there.
    const bool chosen = options.members.count > 0 && w.containerDepth == 0;
    if (chosen) {
        bool taken = false;
        while (!taken && cpmfs::nextFile(d.walk, d.file)) {
            taken = takesMember(options.members, d.file.name.data(), d.file.user);
        }
        cpmfs::openDisk(d.walk, layout, sectors);  // the walk begun again
        if (!taken) {
            d.message += std::string(d.message.empty() ? "" : "; ") + NoMemberMatches;
            imageRow.error = d.message.c_str();
            imageRow.status = Status::Failed;
            sink.addRow(imageRow);
            return Status::Failed;
        }
    }
    imageFolderOf(d, imageRow.path);
    if (options.mode == Mode::Expand) {
        imageRow.membersFolder = target.placeFolder(imageRow, d.imageFolder);
    }
    sink.addRow(imageRow);
    Status status = imageRow.status;
    SharedDisk disk;
    disk.walk = &d.walk;
    disk.container = &d.container;
    disk.held = held;
    disk.confidence = imageRow.disk.confidence;
    disk.path = imageRow.path;
    disk.imageFolder = d.imageFolder.data();
    // The files that --member chooses are few, and walked here.
    if (options.diskFileJobs != nullptr && !chosen) {
        Status files = Status::Ok;
        if (options.diskFileJobs->expandFiles(w, d.walk, disk, options, target, sink, files)) {
            return files == Status::Failed ? Status::Failed : status;
        }
    }
    cpmfs::DiskFile& file = d.file;
    while (cpmfs::nextFile(d.walk, file)) {
        if (chosen && !takesMember(options.members, file.name.data(), file.user)) {
            continue;
        }
        if (expandDiskFile(w, disk, sectors, file, options, target, sink) == Status::Failed) {
            status = Status::Failed;
        }
    }
    return status;
}

}  // namespace

namespace {

// The disk whose sectors `image` holds as a raw image; `held`: the image is the container's
// sectors laid out as one (and tells the detection which of them are no good data), read by
// the walk through the container's index. `container`: a container of that kind was recognised, so
// that a disk it holds that is no CP/M disk is said, not passed on as a file of no format.
// `head`: the image's first bytes, when the caller has read them already.
bool readDisk(Workspace& workspace, common::RandomAccessInput& input,
              common::RandomAccessInput& image, sectorimage::IndexedImage* held, Row& row,
              const Options& options, OutputTarget& target, RowSink& sink, Status& status,
              bool container, cpmfs::ImageHead head = {}) {
    DiskSpace& d = diskSpace(workspace);
    d.walk.withErased = false;  // the detection's walks see live files only
    const sectorimage::SectorIndex& index = d.container.index;
    row.disk.container = containerName(d.container.kind);
    const auto walk = [&](const cpmfs::DiskLayout& layout) {
        if (held != nullptr) {
            sectorimage::IndexedSectors sectors(input, index, layout.format.sectorSize,
                                                d.container.decoder);
            return walkDisk(workspace, sectors, held != nullptr, layout, row, options, target,
                            sink);
        }
        cpmfs::RawImageSectors sectors(image, layout);
        return walkDisk(workspace, sectors, held != nullptr, layout, row, options, target, sink);
    };
    if (options.diskFormat != nullptr) {
        cpmfs::DiskLayout layout;
        if (cpmfs::layoutOf(*options.diskFormat, layout) != cpmfs::LayoutCheck::Ok) {
            return false;
        }
        row.format = Format::Disk;
        copyName(row.disk.diskFormat, layout.format.name.data());
        row.disk.confidence = 100;  // named, not found
        status = walk(layout);
        return true;
    }
    const FoundDisk* found = options.foundDisk;
    if (found != nullptr && found->container == d.container.kind &&
        found->held == (held != nullptr)) {
        row.format = Format::Disk;
        copyName(row.disk.diskFormat, found->layout.format.name.data());
        row.disk.confidence = found->confidence;
        status = walk(found->layout);
        return true;
    }
    ChecksumJudge judge(workspace);
    cpmfs::GeometryHint hint;
    if (held != nullptr) {
        hint.sectorSize = index.geometry.sectorSize;
        hint.sectorsPerTrack = index.geometry.sectorsPerTrack;
        hint.states = held;
    }
    const cpmfs::Detection detection = cpmfs::detectFormat(
        d.detection, image, options.diskDefinitions, &judge, d.walk, hint, head);
    switch (detection.outcome) {
        case cpmfs::DetectionOutcome::NotAnImage:
            if (!container) {
                row.disk.image = false;
                row.disk.container = nullptr;
                return false;
            }
            row.format = Format::Disk;
            d.message = containerHolding(d.container) + ": not a CP/M disk";
            if (!d.container.damage.empty()) {
                d.message += " (" + d.container.damage + ")";
            }
            row.error = d.message.c_str();
            row.status = Status::Failed;
            sink.addRow(row);
            status = Status::Failed;
            return true;
        case cpmfs::DetectionOutcome::Ambiguous:
            row.format = Format::Disk;
            copyName(row.disk.diskFormat, detection.layout.format.name.data());
            copyName(row.disk.rival, detection.rival.format.name.data());
            d.message = std::string("a disk image that the formats ") +
                        detection.layout.format.name.data() + " and " +
                        detection.rival.format.name.data() +
                        " read as different files; nothing expanded: name one with --disk-format";
            row.error = d.message.c_str();
            row.status = Status::Failed;
            sink.addRow(row);
            status = Status::Failed;
            return true;
        case cpmfs::DetectionOutcome::Found:
        case cpmfs::DetectionOutcome::Empty:
            break;
    }
    row.format = Format::Disk;
    copyName(row.disk.diskFormat, detection.layout.format.name.data());
    row.disk.confidence = detection.confidence;
    status = walk(detection.layout);
    return true;
}

// Whether a named format is the framed floppy's: 32 sectors of 128 bytes.
bool framedFormat(const cpmfs::DiskFormat* format) {
    return format == nullptr || (format->sectorSize == 128 && format->sectorsPerTrack == 32);
}

}  // namespace

bool expandDiskImage(Workspace& workspace, common::RandomAccessInput& input,
                     const InputStart& start, Row& row, const Options& options,
                     OutputTarget& target, RowSink& sink, Status& status) {
    DiskSpace& d = diskSpace(workspace);
    row.disk.image = true;
    std::array<std::uint8_t, 16> first{};
    const std::size_t count = input.readAt(0, first.data(), first.size());
    const ContainerKind kind = openContainer(d.container, input, first.data(), count);
    if (kind == ContainerKind::TwoImg) {
        const apple::TwoImgHeader& header = d.container.twoImg;
        if (!header.valid || header.order == apple::NibbleData) {
            row.format = Format::Disk;
            row.disk.container = containerName(kind);
            d.message = d.container.damage.empty()
                            ? containerHolding(d.container) + ": not a CP/M disk"
                            : d.container.damage;
            row.error = d.message.c_str();
            row.status = Status::Failed;
            sink.addRow(row);
            status = Status::Failed;
            return true;
        }
        apple::OffsetInput data(input, header.dataOffset, header.dataLength);
        return readDisk(workspace, input, data, nullptr, row, options, target, sink, status, true);
    }
    if (indexedContainer(kind)) {
        common::RandomAccessInput& held = containerInput(d.container, input);
        sectorimage::IndexedImage linear(held, d.container.index, d.container.decoder);
        const bool read =
            readDisk(workspace, held, linear, &linear, row, options, target, sink, status, true);
        releaseContainer(d.container);
        return read;
    }
    // The framed floppy has no signature: tried first at a size of whole frames, and when it
    // shows no CP/M disk the file is tried as a raw image.
    if (framedFormat(options.diskFormat) && openSimhFloppy(d.container, input)) {
        sectorimage::IndexedImage linear(input, d.container.index, d.container.decoder);
        if (readDisk(workspace, input, linear, &linear, row, options, target, sink, status,
                     false)) {
            return true;
        }
        d.container.kind = ContainerKind::None;
        row.disk.image = true;
    }
    return readDisk(workspace, input, input, nullptr, row, options, target, sink, status, false,
                    cpmfs::ImageHead{start.bytes, start.count});
}

std::string salvageWords(const DiskRow& disk) {
    std::uint64_t unsound = 0;
    for (const auto& [start, end] : disk.unsound) {
        unsound += end - start;
    }
    const auto bytes = [](std::uint64_t count) {
        return std::to_string(count) + (count == 1 ? " byte" : " bytes");
    };
    std::string words;
    if (disk.filled > 0 || unsound == 0) {
        words = bytes(disk.filled) + " filled with 0xE5";
    }
    if (unsound > disk.filled) {
        words += (words.empty() ? "" : ", ") + bytes(unsound - disk.filled) +
                 " as read with a data error";
    }
    return words;
}

Status expandDiskFile(Workspace& w, const SharedDisk& disk, cpmfs::SectorSource& sectors,
                      const cpmfs::DiskFile& file, const Options& options, OutputTarget& target,
                      RowSink& sink) {
    DiskSpace& d = diskSpace(w);
    Row row;
    row.path = disk.path;
    copyName(d.member, file.name.data());
    row.member = d.member.data();
    if (file.erased) {
        copyText(d.folder, std::string(disk.imageFolder) + "/erased");
        row.disk.erased = true;
        row.disk.confidence = file.confidence;
    } else if (file.user == 0) {
        copyText(d.folder, disk.imageFolder);
    } else {
        copyText(d.folder, std::string(disk.imageFolder) + "/user" + std::to_string(file.user));
    }
    row.folder = d.folder.data();
    row.compressed = file.size;
    row.disk.file = true;
    row.disk.user = file.user;
    row.disk.attributes = file.attributes;
    row.disk.records = file.records;
    row.disk.created = file.created;
    row.disk.updated = file.updated;
    row.disk.accessed = file.accessed;
    setStampTime(row, file.updated);
    row.disk.deletedSectors = file.deletedSectors;
    if (file.deletedSectors > 0) {
        copyName(row.disk.deletedPlace,
                 sectorPlaceText(*disk.container, file.deletedSector, file.deletedBlock).c_str());
    }
    const bool sectorsLost = file.damage == cpmfs::FileDamage::SectorMissing ||
                             file.damage == cpmfs::FileDamage::SectorBad;
    if (sectorsLost && options.salvage) {
        salvageFile(w, d, disk, sectors, file, row, options, target);
        sink.addRow(row);
        return Status::Failed;
    }
    if (file.damage != cpmfs::FileDamage::None) {
        row.error = damageMessage(d, *disk.container, file);
        row.status = Status::Failed;
        sink.addRow(row);
        return row.status;
    }
    cpmfs::DiskFileInput bytes(*disk.walk, sectors, file);
    return expandContained(w, bytes, row, options, target, sink);
}

bool diskShareable(const SharedDisk& disk) {
    return !disk.held || disk.container->decoder == nullptr;
}

Status expandSharedDiskFile(Workspace& w, const SharedDisk& disk, common::RandomAccessInput& image,
                            const cpmfs::DiskFile& file, const Options& options,
                            OutputTarget& target, RowSink& sink) {
    const ContainerSpace& container = *disk.container;
    const cpmfs::DiskLayout& layout = disk.walk->layout;
    if (disk.held) {
        sectorimage::IndexedSectors sectors(image, container.index, layout.format.sectorSize);
        return expandDiskFile(w, disk, sectors, file, options, target, sink);
    }
    if (container.kind == ContainerKind::TwoImg) {
        apple::OffsetInput data(image, container.twoImg.dataOffset, container.twoImg.dataLength);
        cpmfs::RawImageSectors sectors(data, layout);
        return expandDiskFile(w, disk, sectors, file, options, target, sink);
    }
    cpmfs::RawImageSectors sectors(image, layout);
    return expandDiskFile(w, disk, sectors, file, options, target, sink);
}

std::string attributeWords(std::uint8_t attributes) {
    std::string words;
    const auto add = [&words](const char* word) {
        if (!words.empty()) {
            words += ' ';
        }
        words += word;
    };
    if ((attributes & cpmfs::ReadOnly) != 0) {
        add("read-only");
    }
    if ((attributes & cpmfs::System) != 0) {
        add("system");
    }
    if ((attributes & cpmfs::Archived) != 0) {
        add("archived");
    }
    const char* const own[] = {"f1", "f2", "f3", "f4"};
    for (unsigned i = 0; i < 4; ++i) {
        if ((attributes & (1u << (cpmfs::UserAttributeShift + i))) != 0) {
            add(own[i]);
        }
    }
    return words;
}

bool stampText(const cpmfs::Stamp& stamp, char (&text)[20]) {
    common::CalendarTime when;
    if (stamp.day == 0 || !common::readCpmDate(stamp.day, when)) {
        return false;
    }
    when.hour = stamp.hour;
    when.minute = stamp.minute;
    when.second = 0;
    common::formatCalendarTime(when, text);
    text[16] = '\0';  // no seconds: a stamp has none
    return true;
}

Status expandContained(Workspace& workspace, common::RandomAccessInput& file, Row& row,
                       const Options& options, OutputTarget& target, RowSink& sink) {
    Workspace& w = workspace;
    std::array<std::uint8_t, DetectionSize> start{};
    const std::size_t count = file.readAt(0, start.data(), start.size());
    row.format = options.expandMembers ? detectFormat(start.data(), count) : Format::Stored;
    if (row.format == Format::Library || row.format == Format::Archive) {
        // Walked in place, into a folder of its own inside the disk's.
        w.nestedFolder = row.folder;
        w.nestedName = row.member;
        const Status status = expandContainer(w, file, row, options, target, sink);
        w.nestedFolder = nullptr;
        w.nestedName = nullptr;
        return status;
    }
    const bool dated = row.modificationTimeKnown;
    const std::int64_t recorded = row.modificationTime;
    OutputStep output(w, row, options, target);
    const bool compressed = row.format == Format::Vimbled || row.format == Format::Lzh ||
                            row.format == Format::Squeezed;
    if (expandsToText(w, compressed ? row.format : Format::Stored, file, options)) {
        output.convertText();
    }
    if (compressed) {
        common::StretchSource whole(file, 0, file.size());
        expandFile(w, row.format, whole, row, options, output);
    } else {
        row.format = Format::Stored;
        copyStored(w, file, row, output);
    }
    if (dated && !row.modificationTimeKnown) {
        row.modificationTimeKnown = true;  // the disk's stamp, when the file records none
        row.modificationTime = recorded;
    }
    sink.addRow(row);
    return row.status;
}

}  // namespace expansion
