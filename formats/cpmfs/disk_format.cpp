#include "formats/cpmfs/disk_format.h"

#include <cctype>
#include <cstring>

namespace cpmfs {

namespace {

bool powerOfTwo(std::uint32_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

DiskFormat formatOf(const char* name, std::uint32_t sectorSize, std::uint32_t sectorsPerTrack,
                    std::uint32_t tracks, std::uint32_t blockSize, std::uint32_t directoryEntries,
                    std::uint32_t reservedTracks) {
    DiskFormat format;
    setName(format, name);
    format.sectorSize = sectorSize;
    format.sectorsPerTrack = sectorsPerTrack;
    format.tracks = tracks;
    format.blockSize = blockSize;
    format.directoryEntries = directoryEntries;
    format.reservedTracks = reservedTracks;
    return format;
}

DiskFormat withSkewTable(DiskFormat format, const std::array<std::uint8_t, 16>& table) {
    format.skewed = true;
    for (std::size_t i = 0; i < table.size(); ++i) {
        format.skewTable[i] = table[i];
    }
    return format;
}

// Apple II CP/M: CP/M's 256-byte sector n of a track, after the BIOS's own +3 skew over
// physical sectors, in the slot an image of DOS 3.3 order or of ProDOS order keeps it.
constexpr std::array<std::uint8_t, 16> AppleDosOrder = {0,  6, 12, 3, 9,  15, 14, 5,
                                                        11, 2, 8,  7, 13, 4,  10, 1};
constexpr std::array<std::uint8_t, 16> AppleProdosOrder = {0, 9,  3, 12, 6, 15, 1, 10,
                                                           4, 13, 7, 8,  2, 11, 5, 14};

// The table. Each entry names its source; a double-sided disk counts both sides of a
// cylinder as two logical tracks, side 0 first.
std::array<DiskFormat, 19> makeBuiltInFormats() {
    std::array<DiskFormat, 19> table{};
    std::size_t next = 0;
    // 8-inch single-sided single-density, the standard interchange disk: skew 6, DSM 242.
    // Digital Research, CP/M 2.2 Operating System Manual, 6.10 (disk parameter tables).
    DiskFormat ibm3740 = formatOf("ibm-3740", 128, 26, 77, 1024, 64, 2);
    setSkew(ibm3740, 6);
    table[next++] = ibm3740;
    // Kaypro II, single-sided 40 x 10 x 512, DSM 194. Kaypro II Dealer Reference Manual.
    table[next++] = formatOf("kaypro-2", 512, 10, 40, 1024, 64, 1);
    // Kaypro 2X/4/10 double-sided, sides alternating, 2 KB blocks, DSM 196. Kaypro
    // reference material; the sources disagree on the directory, which the score settles.
    table[next++] = formatOf("kaypro-4", 512, 10, 80, 2048, 64, 1);
    // Osborne 1 single and double density: the physical formats as the owners' notes give
    // them; the parameter blocks are not documented in what we read, so these are probed
    // guesses that the directory score must confirm.
    table[next++] = formatOf("osborne-1-sd", 256, 10, 40, 2048, 64, 3);
    table[next++] = formatOf("osborne-1-dd", 1024, 5, 40, 1024, 64, 3);
    // Amstrad CPC data and system disks, 40 x 9 x 512: DSM 179 and 170. CPC disc format notes;
    // measured on images.
    table[next++] = formatOf("cpc-data", 512, 9, 40, 1024, 64, 0);
    table[next++] = formatOf("cpc-system", 512, 9, 40, 1024, 64, 2);
    // Amstrad PCW and Spectrum +3 180K (DSM 174) and PCW 720K CF2DD (DSM 356, 16-bit
    // pointers, sides alternating). Amstrad disc format notes; measured on images.
    table[next++] = formatOf("pcw-180k", 512, 9, 40, 1024, 64, 1);
    table[next++] = formatOf("pcw-720k", 512, 9, 160, 2048, 256, 1);
    // Apple II CP/M card, 35 x 16 x 256, 3 reserved tracks, DSM 127, in DOS 3.3 and in ProDOS
    // sector order. Apple disk image notes (interleave rules); measured on images.
    table[next++] = withSkewTable(formatOf("apple-do", 256, 16, 35, 1024, 64, 3), AppleDosOrder);
    table[next++] = withSkewTable(formatOf("apple-po", 256, 16, 35, 1024, 64, 3), AppleProdosOrder);
    // Epson QX-10, 40 x 2 x 16 x 256, directory on logical track 4. Epson CP/M 2.2 disk
    // format notes.
    table[next++] = formatOf("epson-qx10", 256, 16, 80, 2048, 64, 4);
    // Epson QX-10 with 10 sectors of 512 bytes a side, 2 cylinders reserved, 2 KB blocks,
    // 128 entries: measured on images that the CP/M file-system tools make for the machine;
    // not confirmed by any Epson document we read.
    table[next++] = formatOf("epson-qx10-512", 512, 10, 80, 2048, 128, 4);
    // IBM PC CP/M-86 on 5.25-inch disks: 160K single-sided 40 x 8 x 512, one track reserved,
    // 1 KB blocks, 64 entries; 320K double-sided, one cylinder (two tracks) reserved, 2 KB
    // blocks, 64 entries. Measured on images that the CP/M file-system tools make.
    table[next++] = formatOf("ibm-pc-160k", 512, 8, 40, 1024, 64, 1);
    table[next++] = formatOf("ibm-pc-320k", 512, 8, 80, 2048, 64, 2);
    // IBM PC CP/M-86 360K, double-sided 40 x 9 x 512: the 320K layout on nine sectors.
    // Unconfirmed: no document we read gives it, so the directory's score must confirm it.
    table[next++] = formatOf("ibm-pc-360k", 512, 9, 80, 2048, 64, 2);
    // The Altair simulator's floppy as raw 128-byte sectors: 254 tracks of 32, 6 reserved,
    // skew 17, 2 KB blocks, 256 entries. The simulator's manual.
    DiskFormat simhFloppy = formatOf("simh-floppy", 128, 32, 254, 2048, 256, 6);
    setSkew(simhFloppy, 17);
    table[next++] = simhFloppy;
    // The Altair simulator's 8 MB hard disk, 2048 x 32 x 128, 6 reserved tracks, no skew.
    // The simulator's manual.
    table[next++] = formatOf("simh-hdsk", 128, 32, 2048, 4096, 1024, 6);
    // MYZ80's 8 MB hard disk: a 256-byte header, then a linear volume of 4 KB blocks and
    // 1024 entries, no reserved tracks. Measured on images.
    DiskFormat myz80 = formatOf("myz80", 1024, 128, 64, 4096, 1024, 0);
    myz80.imageOffset = 256;
    myz80.operatingSystem = OperatingSystem::Cpm3;
    table[next++] = myz80;
    return table;
}

const std::array<DiskFormat, 19> builtIn = makeBuiltInFormats();

}  // namespace

void setName(DiskFormat& format, const char* name) {
    format.name.fill('\0');
    std::strncpy(format.name.data(), name, format.name.size() - 1);
}

void setSkew(DiskFormat& format, std::uint32_t skew) {
    if (skew <= 1 || format.sectorsPerTrack > MaxSectorsPerTrack) {
        format.skewed = false;
        return;
    }
    std::array<bool, MaxSectorsPerTrack> taken{};
    std::uint32_t slot = 0;
    for (std::uint32_t logical = 0; logical < format.sectorsPerTrack; ++logical) {
        while (taken[slot]) {  // at most sectorsPerTrack steps: a free slot remains
            slot = (slot + 1) % format.sectorsPerTrack;
        }
        taken[slot] = true;
        format.skewTable[logical] = static_cast<std::uint8_t>(slot);
        slot = (slot + skew) % format.sectorsPerTrack;
    }
    format.skewed = true;
}

LayoutCheck layoutOf(const DiskFormat& format, DiskLayout& layout) {
    layout = DiskLayout{};
    layout.format = format;
    if (format.sectorSize < RecordSize || format.sectorSize > MaxSectorSize ||
        format.sectorSize % RecordSize != 0) {
        return LayoutCheck::BadSectorSize;
    }
    if (format.sectorsPerTrack == 0 || format.sectorsPerTrack > MaxSectorsPerTrack) {
        return LayoutCheck::BadSectorsPerTrack;
    }
    if (format.blockSize < MinBlockSize || format.blockSize > MaxBlockSize ||
        !powerOfTwo(format.blockSize)) {
        return LayoutCheck::BadBlockSize;
    }
    if (format.skewed) {
        std::array<bool, MaxSectorsPerTrack> seen{};
        for (std::uint32_t i = 0; i < format.sectorsPerTrack; ++i) {
            const std::uint8_t physical = format.skewTable[i];
            if (physical >= format.sectorsPerTrack || seen[physical]) {
                return LayoutCheck::BadSkewTable;
            }
            seen[physical] = true;
        }
    }
    layout.recordsPerSector = format.sectorSize / RecordSize;
    layout.recordsPerTrack = layout.recordsPerSector * format.sectorsPerTrack;
    layout.recordsPerBlock = format.blockSize / RecordSize;
    layout.diskBytes = std::uint64_t{format.tracks} * format.sectorsPerTrack * format.sectorSize;
    if (format.reservedTracks >= format.tracks) {
        return LayoutCheck::NoRoom;
    }
    const std::uint64_t dataBytes =
        std::uint64_t{format.tracks - format.reservedTracks} * layout.recordsPerTrack * RecordSize;
    std::uint64_t blocks =
        format.blockCount != 0 ? format.blockCount : dataBytes / format.blockSize;
    if (blocks > MaxBlocks) {
        return LayoutCheck::TooLarge;
    }
    if (format.directoryEntries == 0 || format.directoryEntries > MaxDirectoryEntries ||
        format.directoryEntries % EntriesPerRecord != 0) {
        return LayoutCheck::BadDirectory;
    }
    const std::uint32_t entriesPerBlock = format.blockSize / EntrySize;
    const std::uint32_t neededBlocks =
        (format.directoryEntries + entriesPerBlock - 1) / entriesPerBlock;
    layout.directoryBlocks = format.directoryBlocks != 0 ? format.directoryBlocks : neededBlocks;
    if (layout.directoryBlocks > MaxDirectoryBlocks || layout.directoryBlocks < neededBlocks) {
        return LayoutCheck::BadDirectory;
    }
    if (blocks <= layout.directoryBlocks) {
        return LayoutCheck::NoRoom;
    }
    layout.blockCount = static_cast<std::uint32_t>(blocks);
    layout.directoryEntries = format.directoryEntries;
    layout.widePointers = layout.blockCount > 256;  // DSM of 256 or more
    layout.pointersPerEntry = layout.widePointers ? 8 : 16;
    const std::uint32_t entryBytes = layout.pointersPerEntry * format.blockSize;
    if (entryBytes < ExtentBytes) {
        return LayoutCheck::NoExtentMask;
    }
    layout.extentMask = static_cast<std::uint8_t>(entryBytes / ExtentBytes - 1);
    return LayoutCheck::Ok;
}

BuiltInFormats builtInFormats() {
    return {builtIn.data(), builtIn.size()};
}

const DiskLayout* builtInLayout(std::size_t index) {
    constexpr std::size_t Count = std::tuple_size<decltype(builtIn)>::value;
    struct Layouts {
        std::array<DiskLayout, Count> layouts;
        std::array<bool, Count> valid{};
    };
    // Worked out once, when a disk is first looked for: a file that is no image tries each.
    static const Layouts table = [] {
        Layouts made;
        for (std::size_t i = 0; i < Count; ++i) {
            made.valid[i] = layoutOf(builtIn[i], made.layouts[i]) == LayoutCheck::Ok;
        }
        return made;
    }();
    return index < Count && table.valid[index] ? &table.layouts[index] : nullptr;
}

const DiskFormat* findBuiltInFormat(const char* name) {
    for (const DiskFormat& format : builtIn) {
        const char* a = format.name.data();
        const char* b = name;
        while (*a != '\0' && *b != '\0' &&
               std::tolower(static_cast<unsigned char>(*a)) ==
                   std::tolower(static_cast<unsigned char>(*b))) {
            ++a;
            ++b;
        }
        if (*a == '\0' && *b == '\0') {
            return &format;
        }
    }
    return nullptr;
}

bool amstradFormatRecord(const std::uint8_t* sector, std::size_t count, DiskFormat& format) {
    constexpr std::size_t FormatRecordSize = 16;
    if (count < FormatRecordSize || (sector[0] != 0 && sector[0] != 3)) {
        return false;
    }
    const std::uint8_t sides = sector[1] & 0x03;
    if ((sector[1] & 0x3C) != 0 || sides > 1) {  // 2: side 1 runs back; 3 is none
        return false;
    }
    for (std::size_t i = 10; i < 15; ++i) {
        if (sector[i] != 0) {
            return false;
        }
    }
    const std::uint32_t tracks = sector[2];
    const std::uint32_t sectors = sector[3];
    const std::uint32_t sectorShift = sector[4];
    const std::uint32_t blockShift = sector[6];
    const std::uint32_t directoryBlocks = sector[7];
    if (tracks == 0 || sectors == 0 || sectorShift > 6 || blockShift < 3 || blockShift > 7 ||
        directoryBlocks == 0 || directoryBlocks > MaxDirectoryBlocks) {
        return false;
    }
    DiskFormat described;
    setName(described, "amstrad-format-record");
    described.sectorSize = RecordSize << sectorShift;
    described.sectorsPerTrack = sectors;
    described.tracks = tracks * (sides == 0 ? 1 : 2);
    described.reservedTracks = sector[5];
    described.blockSize = RecordSize << blockShift;
    described.directoryBlocks = directoryBlocks;
    described.directoryEntries = directoryBlocks * described.blockSize / EntrySize;
    described.operatingSystem = OperatingSystem::Cpm3;
    DiskLayout layout;
    if (layoutOf(described, layout) != LayoutCheck::Ok) {
        return false;
    }
    format = described;
    return true;
}

const char* operatingSystemName(OperatingSystem operatingSystem) {
    switch (operatingSystem) {
        case OperatingSystem::Cpm22:
            return "2.2";
        case OperatingSystem::Cpm3:
            return "3";
        case OperatingSystem::P2dos:
            return "p2dos";
        case OperatingSystem::Zsdos:
            return "zsys";
    }
    return "2.2";
}

}  // namespace cpmfs
