#include "tools/cpmdisk/disk_builder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace diskbuild {

namespace {

constexpr std::uint32_t Record = 128;
constexpr std::uint32_t Entry = 32;
constexpr std::uint8_t Formatted = 0xE5;

std::uint8_t bcdOf(std::uint8_t value) {
    return static_cast<std::uint8_t>(((value / 10) << 4) | (value % 10));
}

void putName(std::uint8_t* bytes, const std::string& name, const std::string& type) {
    std::memset(bytes, ' ', 11);
    std::memcpy(bytes, name.data(), std::min<std::size_t>(name.size(), 8));
    std::memcpy(bytes + 8, type.data(), std::min<std::size_t>(type.size(), 3));
}

void putStamp(std::uint8_t* at, const Stamp& stamp) {
    at[0] = static_cast<std::uint8_t>(stamp.day & 0xFF);
    at[1] = static_cast<std::uint8_t>(stamp.day >> 8);
    at[2] = bcdOf(stamp.hour);
    at[3] = bcdOf(stamp.minute);
}

void putDate(std::uint8_t* at, const std::optional<DateStamp>& date) {
    if (!date) {
        std::memset(at, 0, 5);
        return;
    }
    at[0] = bcdOf(static_cast<std::uint8_t>(date->year % 100));
    at[1] = bcdOf(date->month);
    at[2] = bcdOf(date->day);
    at[3] = bcdOf(date->hour);
    at[4] = bcdOf(date->minute);
}

}  // namespace

std::vector<std::uint32_t> skewTable(std::uint32_t sectors, std::uint32_t skew) {
    std::vector<std::uint32_t> table;
    std::vector<bool> used(sectors, false);
    std::uint32_t at = 0;
    for (std::uint32_t i = 0; i < sectors; ++i) {
        while (used[at]) {
            at = (at + 1) % sectors;
        }
        used[at] = true;
        table.push_back(at);
        at = (at + skew) % sectors;
    }
    return table;
}

DiskBuilder::DiskBuilder(Geometry geometry) : geometry_(std::move(geometry)) {
    const std::uint64_t trackBytes =
        std::uint64_t{geometry_.sectorSize} * geometry_.sectorsPerTrack;
    image_.assign(geometry_.imageOffset + trackBytes * geometry_.tracks, Formatted);
    blockCount_ = static_cast<std::uint32_t>((geometry_.tracks - geometry_.reservedTracks) *
                                             trackBytes / geometry_.blockSize);
    nextBlock_ = directoryBlocks();
}

DiskBuilder::DiskBuilder(Geometry geometry, const Bytes& image) : DiskBuilder(std::move(geometry)) {
    if (image.size() > image_.size()) {
        throw std::invalid_argument("image larger than the geometry");
    }
    std::copy(image.begin(), image.end(), image_.begin());
}

std::uint32_t DiskBuilder::directoryBlocks() const {
    return (geometry_.directoryEntries * Entry + geometry_.blockSize - 1) / geometry_.blockSize;
}

std::uint32_t DiskBuilder::extentMask() const {
    const std::uint32_t pointers = widePointers() ? 8 : 16;
    return pointers * geometry_.blockSize / 16384 - 1;
}

std::uint8_t* DiskBuilder::record(std::uint64_t record) {
    const std::uint32_t perSector = geometry_.sectorSize / Record;
    const std::uint64_t perTrack = std::uint64_t{perSector} * geometry_.sectorsPerTrack;
    const std::uint64_t track = geometry_.reservedTracks + record / perTrack;
    const std::uint64_t inTrack = record % perTrack;
    std::uint64_t sector = inTrack / perSector;
    if (!geometry_.skew.empty()) {
        sector = geometry_.skew.at(sector);
    }
    const std::uint64_t offset =
        geometry_.imageOffset +
        (track * geometry_.sectorsPerTrack + sector) * geometry_.sectorSize +
        (inTrack % perSector) * Record;
    if (offset + Record > image_.size()) {
        throw std::out_of_range("record past the image");
    }
    return image_.data() + offset;
}

std::uint8_t* DiskBuilder::entry(std::uint32_t index) {
    return record(index / 4) + (index % 4) * Entry;
}

std::uint32_t DiskBuilder::takeEntry() {
    if (stamps_ && nextEntry_ % 4 == 3) {
        ++nextEntry_;
    }
    if (nextEntry_ >= geometry_.directoryEntries) {
        throw std::out_of_range("directory full");
    }
    return nextEntry_++;
}

void DiskBuilder::useStampEntries() {
    stamps_ = true;
    for (std::uint32_t i = 3; i < geometry_.directoryEntries; i += 4) {
        std::uint8_t* bytes = entry(i);
        std::memset(bytes, 0, Entry);
        bytes[0] = 0x21;
    }
}

void DiskBuilder::addLabel(const std::string& name, std::uint8_t mode, Stamp created,
                           Stamp updated) {
    std::uint8_t* bytes = entry(takeEntry());
    std::memset(bytes, 0, Entry);
    bytes[0] = 0x20;
    putName(bytes + 1, name, "");
    bytes[12] = mode;
    putStamp(bytes + 24, created);
    putStamp(bytes + 28, updated);
}

void DiskBuilder::addPasswordEntry(std::uint8_t user, const std::string& name,
                                   const std::string& type, std::uint8_t mode) {
    std::uint8_t* bytes = entry(takeEntry());
    std::memset(bytes, 0, Entry);
    bytes[0] = static_cast<std::uint8_t>(0x10 + user);
    putName(bytes + 1, name, type);
    bytes[12] = mode;
}

Placed DiskBuilder::addFile(const File& file) {
    Placed placed;
    const std::uint32_t recordsPerBlock = geometry_.blockSize / Record;
    const auto records = static_cast<std::uint32_t>((file.data.size() + Record - 1) / Record);
    const std::uint32_t blocks = (records + recordsPerBlock - 1) / recordsPerBlock;
    for (std::uint32_t b = 0; b < blocks; ++b) {
        const bool hole = std::find(file.holes.begin(), file.holes.end(), b) != file.holes.end();
        if (hole) {
            placed.blocks.push_back(0);
            continue;
        }
        const std::uint32_t block = takeBlock();
        placed.blocks.push_back(block);
        for (std::uint32_t r = 0; r < recordsPerBlock; ++r) {
            const std::uint64_t at = (std::uint64_t{b} * recordsPerBlock + r) * Record;
            if (at >= file.data.size()) {
                break;
            }
            std::uint8_t* bytes = this->record(std::uint64_t{block} * recordsPerBlock + r);
            const std::size_t count = std::min<std::size_t>(Record, file.data.size() - at);
            std::memcpy(bytes, file.data.data() + at, count);
            std::memset(bytes + count, 0x1A, Record - count);
        }
    }
    const std::uint32_t allPointers = widePointers() ? 8 : 16;
    // Pointers one entry fills: all it has, or one logical extent's worth.
    const std::uint32_t pointers = file.oneExtentPerEntry
                                       ? std::max<std::uint32_t>(1, 16384 / geometry_.blockSize)
                                       : allPointers;
    const std::uint32_t extentsPerEntry = file.oneExtentPerEntry ? 1 : extentMask() + 1;
    const std::uint32_t entries = std::max<std::uint32_t>(1, (blocks + pointers - 1) / pointers);
    for (std::uint32_t k = 0; k < entries; ++k) {
        const std::uint32_t index = takeEntry();
        placed.entries.push_back(index);
        std::uint8_t* bytes = entry(index);
        std::memset(bytes, 0, Entry);
        bytes[0] = file.user;
        putName(bytes + 1, file.name, file.type);
        if (file.readOnly)
            bytes[9] |= 0x80;
        if (file.system)
            bytes[10] |= 0x80;
        if (file.archived)
            bytes[11] |= 0x80;
        const std::uint32_t before = k * pointers * recordsPerBlock;
        const std::uint32_t inEntry =
            std::min(records - std::min(records, before), pointers * recordsPerBlock);
        const std::uint32_t firstExtent = file.oneExtentPerEntry && file.extentStep != 0
                                              ? k * file.extentStep
                                              : k * extentsPerEntry;
        const std::uint32_t extent = inEntry == 0 ? firstExtent : firstExtent + (inEntry - 1) / 128;
        bytes[12] = static_cast<std::uint8_t>(extent & 31);
        bytes[14] = static_cast<std::uint8_t>(extent >> 5);
        bytes[15] = static_cast<std::uint8_t>(inEntry - (extent - firstExtent) * 128);
        if (k + 1 == entries && file.byteCount) {
            bytes[13] = static_cast<std::uint8_t>(file.data.size() % Record);
        }
        for (std::uint32_t slot = 0; slot < allPointers; ++slot) {
            const std::uint32_t b = slot < pointers ? k * pointers + slot : blocks;
            const std::uint32_t block = b < blocks ? placed.blocks[b] : 0;
            if (widePointers()) {
                bytes[16 + 2 * slot] = static_cast<std::uint8_t>(block & 0xFF);
                bytes[17 + 2 * slot] = static_cast<std::uint8_t>(block >> 8);
            } else {
                bytes[16 + slot] = static_cast<std::uint8_t>(block);
            }
        }
    }
    if (stamps_ && (file.created || file.updated)) {
        const std::uint32_t first = placed.entries.front();
        std::uint8_t* stamps = entry(first | 3);
        std::uint8_t* field = stamps + 1 + (first % 4) * 10;
        putStamp(field, file.created.value_or(Stamp{}));
        putStamp(field + 4, file.updated.value_or(Stamp{}));
    }
    if (dateStamperBlock_ != 0 && (file.dsCreated || file.dsAccessed || file.dsModified)) {
        for (const std::uint32_t index : placed.entries) {
            std::uint8_t* slot = dateStamperSlot(index);
            putDate(slot, file.dsCreated);
            putDate(slot + 5, file.dsAccessed);
            putDate(slot + 10, file.dsModified);
        }
        sealDateStamper();
    }
    return placed;
}

void DiskBuilder::useDateStamper() {
    // 16 bytes for each entry: half the directory's bytes, in whole blocks.
    const std::uint32_t bytes = geometry_.directoryEntries * 16;
    const std::uint32_t blocks = (bytes + geometry_.blockSize - 1) / geometry_.blockSize;
    File stamps;
    stamps.name = "!!!TIME&";
    stamps.type = "DAT";
    stamps.readOnly = true;
    stamps.data.assign(bytes, 0);
    dateStamperBlock_ = nextBlock_;
    addFile(stamps);
    nextBlock_ = dateStamperBlock_ + blocks;
    static const char magic[] = "!!!TIME";
    for (std::uint32_t index = 0; index < geometry_.directoryEntries; ++index) {
        if (index % 8 < 7) {
            dateStamperSlot(index)[15] = static_cast<std::uint8_t>(magic[index % 8]);
        }
    }
    sealDateStamper();
}

std::uint8_t* DiskBuilder::dateStamperSlot(std::uint32_t index) {
    const std::uint32_t recordsPerBlock = geometry_.blockSize / Record;
    return record(std::uint64_t{dateStamperBlock_} * recordsPerBlock + index / 8) +
           (index % 8) * 16;
}

void DiskBuilder::sealDateStamper() {
    for (std::uint32_t index = 7; index < geometry_.directoryEntries; index += 8) {
        std::uint8_t* start = dateStamperSlot(index - 7);
        std::uint8_t sum = 0;
        for (std::uint32_t i = 0; i < 127; ++i) {
            sum = static_cast<std::uint8_t>(sum + start[i]);
        }
        start[127] = sum;
    }
}

Bytes DiskBuilder::image(std::optional<std::size_t> size) const {
    Bytes bytes = image_;
    if (size && *size < bytes.size()) {
        bytes.resize(*size);
    }
    return bytes;
}

}  // namespace diskbuild
