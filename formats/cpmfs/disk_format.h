#pragma once

// A CP/M disk carries no description of its own geometry: the machine's BIOS knows it. A
// DiskFormat is that knowledge as a disk parameter block gives it, plus where the sectors lie
// in a raw image: sectors of `sectorSize` bytes, `sectorsPerTrack` to a logical track (both
// sides of a cylinder in turn on a double-sided disk), `tracks` logical tracks, the first
// `reservedTracks` of them holding the system and no files. The file system starts on the
// next track with the directory in block 0; blocks of `blockSize` bytes are numbered from
// there up to blockCount - 1 (DSM).
//
// Skew: CP/M asks for logical sectors and the BIOS turns each into a physical one through a
// translation table; a raw image holds the sectors in physical order. `skewTable` gives the
// physical sector (0-based) of each logical sector of a track; without one, the two are the
// same. Reserved tracks are read unskewed: nothing on them is a file.
//
// DiskLayout is what follows from a DiskFormat: records per track, the pointer width (16-bit
// block pointers when DSM is 256 or more), the extent mask, the directory's blocks. Every
// field of it is checked to lie in the ranges below, so the readers index their fixed tables
// with it without further checks.

#include <array>
#include <cstddef>
#include <cstdint>

namespace cpmfs {

constexpr std::uint32_t RecordSize = 128;
constexpr std::uint32_t EntrySize = 32;
constexpr std::uint32_t EntriesPerRecord = RecordSize / EntrySize;
// A logical extent: 128 records, whatever the block size.
constexpr std::uint32_t ExtentBytes = 16384;
constexpr std::uint8_t FreeByte = 0xE5;  // a formatted sector never written, a free entry

constexpr std::size_t FormatNameSize = 32;  // of a name, its NUL included
constexpr std::uint32_t MaxSectorsPerTrack = 256;
constexpr std::uint32_t MaxSectorSize = 8192;
constexpr std::uint32_t MinBlockSize = 1024;
constexpr std::uint32_t MaxBlockSize = 16384;
constexpr std::uint32_t MaxBlocks = 65536;  // 16-bit pointers
constexpr std::uint32_t MaxDirectoryEntries = 4096;
constexpr std::uint32_t MaxDirectoryBlocks = 16;  // the bits of AL0 and AL1
// Bytes of a disk of which any geometry is accepted: 16-bit pointers to 16 KB blocks.
constexpr std::uint64_t MaxDiskBytes = std::uint64_t{MaxBlocks} * MaxBlockSize;

enum class OperatingSystem : std::uint8_t {
    Cpm22,  // users 0-31, no labels or stamps of its own
    Cpm3,   // labels, password entries for users 16-31, stamp entries
    P2dos,  // stamp entries every fourth entry, no label
    Zsdos,  // P2DOS stamps as well
};

struct DiskFormat {
    std::array<char, FormatNameSize> name{};  // NUL-terminated
    std::uint32_t sectorSize = 128;           // bytes, a multiple of 128 up to MaxSectorSize
    std::uint32_t sectorsPerTrack = 26;       // 1 to MaxSectorsPerTrack
    std::uint32_t tracks = 77;                // logical tracks, the reserved ones included
    std::uint32_t blockSize = 1024;           // MinBlockSize to MaxBlockSize, a power of 2
    std::uint32_t directoryEntries = 64;      // DRM + 1, a multiple of 4
    std::uint32_t reservedTracks = 2;         // OFF
    // 0: as many as the directory's entries fill; otherwise the blocks AL0/AL1 give it.
    std::uint32_t directoryBlocks = 0;
    // 0: as many as fit on the disk after the reserved tracks; otherwise DSM + 1.
    std::uint32_t blockCount = 0;
    std::uint64_t imageOffset = 0;  // bytes before the first track in an image
    OperatingSystem operatingSystem = OperatingSystem::Cpm22;
    bool skewed = false;  // skewTable holds one entry per sector of a track
    std::array<std::uint8_t, MaxSectorsPerTrack> skewTable{};
};

struct DiskLayout {
    DiskFormat format;
    std::uint32_t recordsPerSector = 1;
    std::uint32_t recordsPerTrack = 26;
    std::uint32_t blockCount = 243;       // DSM + 1, at most MaxBlocks
    std::uint32_t directoryBlocks = 2;    // 1 to MaxDirectoryBlocks
    std::uint32_t directoryEntries = 64;  // at most MaxDirectoryEntries and what the blocks hold
    std::uint32_t recordsPerBlock = 8;
    bool widePointers = false;  // eight 16-bit pointers per entry instead of 16 bytes
    std::uint32_t pointersPerEntry = 16;
    std::uint8_t extentMask = 0;  // EXM: logical extents per entry, less one
    std::uint64_t diskBytes = 0;  // tracks * sectorsPerTrack * sectorSize
};

enum class LayoutCheck : std::uint8_t {
    Ok,
    BadSectorSize,
    BadSectorsPerTrack,
    BadBlockSize,
    BadDirectory,  // entries or blocks out of range, or the directory past the blocks
    NoRoom,        // no data blocks after the reserved tracks and the directory
    TooLarge,      // more blocks than 16-bit pointers reach
    NoExtentMask,  // 1 KB blocks with 16-bit pointers: an entry maps less than an extent
    BadSkewTable,  // an entry out of range or given twice
};

// The layout of `format`, or why it has none.
LayoutCheck layoutOf(const DiskFormat& format, DiskLayout& layout);

// The skew table of the rule "each next logical sector `skew` physical sectors on; an
// occupied slot moves up one", starting at physical sector 0. Skew 0 or 1: none.
void setSkew(DiskFormat& format, std::uint32_t skew);

// Sets the format's name (cut to fit).
void setName(DiskFormat& format, const char* name);

// The built-in table.
struct BuiltInFormats {
    const DiskFormat* formats;
    std::size_t count;
};
BuiltInFormats builtInFormats();

// The layout of the built-in format `index`, or null when it has none.
const DiskLayout* builtInLayout(std::size_t index);

// The built-in format of that name (matched without regard to case), or null.
const DiskFormat* findBuiltInFormat(const char* name);

const char* operatingSystemName(OperatingSystem operatingSystem);

// An Amstrad PCW or Spectrum +3 disk's own description of its format, in the first 16 bytes
// of its first sector (cylinder 0, head 0, sector 1):
//
//   0   format: 0 single-sided (PCW/+3 173K), 3 double-sided; anything else is no format record
//   1   sides: bits 0-1 0 one side, 1 sides alternating per cylinder, 2 side 1 running back
//       from the last cylinder; bit 6 high density, bit 7 double-track; others 0
//   2   tracks per side       3   sectors per track
//   4   sector size, log2 - 7 5   reserved tracks
//   6   block size, log2 - 7  7   directory blocks
//   8-9 gap lengths           10-14 0
//
// The format it describes, named "amstrad-format-record", with as many blocks as fit after the
// reserved tracks and the directory's entries filling its blocks: true when the bytes are
// such a description and the format a valid one that a raw image holds track after track (so
// not for side 1 running back). `count`: the bytes at `sector`, at least 16.
bool amstradFormatRecord(const std::uint8_t* sector, std::size_t count, DiskFormat& format);

}  // namespace cpmfs
