#pragma once

// An LBR library: a whole number of 128-byte sectors, beginning with its directory of 32-byte
// entries, four to a sector. Each entry, all words low byte first:
//
//   0       status: 0 active, 0xFE deleted, 0xFF unused; any other value counts as deleted
//   1-8     name, 9-11 extension, blank-padded; bit 7 of each is a CP/M attribute
//   12-13   first sector of the member, 14-15 its length in sectors
//   16-17   CRC-16 of the member's sectors (polynomial 0x1021, start 0); 0: none recorded
//   18-19   creation date, 20-21 date of last change: days since 31 December 1977; 0: none
//   22-23   creation time, 24-25 time of last change: MS-DOS form; 0: none
//   26      pad count: unused bytes of the member's last sector
//   27-31   unused
//
// The first entry describes the directory itself: active, a blank name (or "********DIR"),
// first sector 0, at least one sector long. Its CRC is taken over the directory's sectors
// with its own CRC field read as zero. The directory is read one entry at a time, so a
// library of any size needs no more room than one sector; nothing is allocated. Everything is
// read where it lies in a random-access input: the directory, each entry, each member's
// sectors for their CRC.

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/block_size.h"
#include "common/byte_stream.h"
#include "common/container.h"

namespace lbr {

constexpr std::size_t SectorSize = common::RecordSize;
constexpr std::size_t EntrySize = 32;
constexpr std::size_t EntriesPerSector = SectorSize / EntrySize;
constexpr std::uint8_t ActiveStatus = 0x00;
constexpr std::uint8_t DeletedStatus = 0xFE;
constexpr std::uint8_t UnusedStatus = 0xFF;
constexpr std::size_t EntryNameSize = 8;
constexpr std::size_t EntryExtensionSize = 3;
// NAME.EXT at its longest, and its NUL.
constexpr std::size_t MemberNameSize = EntryNameSize + 1 + EntryExtensionSize + 1;
constexpr std::size_t CrcOffset = 16;  // of the CRC field in an entry
// Bytes of a stretch read at once for its CRC. The first block holds the directory entry's
// own CRC field, which is read as zero.
constexpr std::size_t CrcBlockSize = common::blockSize(64 * SectorSize, 53);

enum class EntryStatus : std::uint8_t { Active, Deleted, Unused };

struct LibraryEntry {
    std::uint32_t index = 0;  // place in the directory; 0 is the directory's own entry
    EntryStatus status = EntryStatus::Unused;
    std::uint8_t statusByte = UnusedStatus;
    // NAME.EXT with bit 7 cleared and blanks (and NULs) dropped; no dot when the extension is
    // blank. NUL-terminated.
    std::array<char, MemberNameSize> name{};
    std::uint16_t firstSector = 0;
    std::uint16_t sectorCount = 0;
    std::uint16_t crc = 0;
    std::uint16_t createdDate = 0;
    std::uint16_t changedDate = 0;
    std::uint16_t createdTime = 0;
    std::uint16_t changedTime = 0;
    std::uint8_t padCount = 0;
};

struct LibraryDirectory {
    std::uint16_t sectors = 0;     // the directory's length, at least 1
    std::uint32_t entryCount = 0;  // entries that lie whole inside the file, its own included
    bool cut = false;              // the directory runs past the end of the file
    // Ok or Bad against the stored CRC; Absent when it is 0; NotReached when cut.
    common::ChecksumState crc = common::ChecksumState::NotReached;
    std::uint16_t storedCrc = 0;
};

// Where a member lies. `length` is its sectors less the pad count; `inside` how many of
// those bytes lie inside the file, all of them unless the member runs past its end.
struct MemberExtent {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint64_t inside = 0;
};

// The reader's block of sectors, one per reader; the caller owns it.
struct LibraryReader {
    std::array<std::uint8_t, CrcBlockSize> block;
};

// True when the first `count` bytes `start` begin with a directory's own entry.
bool isLibraryStart(const std::uint8_t* start, std::size_t count);

// Reads the directory of the library `input` and tests its CRC. False when the input does not
// begin with a directory's own entry.
bool readDirectory(LibraryReader& reader, common::RandomAccessInput& input,
                   LibraryDirectory& directory);

// Reads entry `index`, below directory.entryCount. False when it cannot be read.
bool readEntry(common::RandomAccessInput& input, std::uint32_t index, LibraryEntry& entry);

MemberExtent memberExtent(const LibraryEntry& entry, std::uint64_t size);

// The member's CRC against the one its entry records: Absent when none is, NotReached when
// its sectors do not all lie inside the file or cannot be read.
common::ChecksumState testMemberCrc(LibraryReader& reader, common::RandomAccessInput& input,
                                    const LibraryEntry& entry);

// CRC-16 with the polynomial 0x1021, no reflection, continued over `count` bytes.
std::uint16_t updateCrc(std::uint16_t crc, const std::uint8_t* bytes, std::size_t count);

// The 32 bytes of an entry as its record.
LibraryEntry entryOf(const std::uint8_t* bytes, std::uint32_t index);

}  // namespace lbr
