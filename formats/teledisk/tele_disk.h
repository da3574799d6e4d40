#pragma once

// TeleDisk images (.TD0) in their plain form. A 12-byte header opens the file:
//
//   0   "TD" (plain; "td" is the form whose rest is compressed: advanced_compression.h)
//   2   volume sequence; 3 check sequence; 4 version; 5 data rate (bit 7: FM); 6 drive type
//   7   stepping, bit 7: a comment block follows; 8 DOS allocation flag; 9 sides
//   10  CRC of bytes 0-9, low byte first
//
// The comment block: a CRC over its bytes 2-9 and its text, the text's length (2 bytes),
// the date (year - 1900, month from 0, day, hour, minute, second), then the text. Tracks
// follow, each a 4-byte header (sector count, 0xFF ending the image; cylinder; head in bit 0,
// FM in bit 7; the low byte of the CRC of the three before), then for each sector a 6-byte
// header (C, H, R, N, flags, the low byte of the CRC of its data) and, unless its flags say
// it has no data (0x10 skipped, 0x20 no data field), a data header (the length of what
// follows, 2 bytes, the method byte counted) and the data in one of three methods:
//
//   0  the sector's bytes
//   1  entries of a 16-bit count and a 2-byte pattern, written count times
//   2  blocks: 0, n and n bytes as they are; or k (1 or more), r, and a pattern of 2^k
//      bytes written r times
//
// Flags 0x02: a CRC error when read; 0x04: a deleted-data mark. All CRCs are 16-bit,
// polynomial 0xA097, from 0, most significant bit first. The reader indexes each sector's
// data where it lies, and checks it against the low byte of its CRC (a sector that disagrees
// is a bad one); the decoder expands methods 1 and 2 when the sector is read.

#include <cstddef>
#include <cstdint>

#include "common/byte_stream.h"
#include "formats/sector_image/indexed_sectors.h"
#include "formats/sector_image/sector_index.h"

namespace teledisk {

constexpr std::uint32_t HeaderSize = 12;
constexpr std::uint32_t CommentHeaderSize = 10;
constexpr std::uint8_t CommentFlag = 0x80;
constexpr std::uint8_t EndOfImage = 0xFF;
constexpr std::uint8_t HeadBit = 0x01;
constexpr std::uint8_t FmBit = 0x80;  // of a track's head byte
constexpr std::uint8_t MaxSizeCode = 6;
constexpr std::uint8_t CrcErrorFlag = 0x02;
constexpr std::uint8_t DeletedFlag = 0x04;
constexpr std::uint8_t SkippedFlag = 0x10;
constexpr std::uint8_t NoDataFlag = 0x20;
constexpr std::uint16_t CrcPolynomial = 0xA097;

constexpr std::uint8_t RawMethod = 0;
constexpr std::uint8_t PatternMethod = 1;
constexpr std::uint8_t BlockMethod = 2;

enum class TeleDiskKind : std::uint8_t { None, Plain, Compressed };

// The form of the first bytes of a file: its signature, and its header's CRC agreeing.
TeleDiskKind teleDiskKindOf(const std::uint8_t* start, std::size_t count);

// The CRC of `count` bytes, continuing from `crc`.
std::uint16_t teleDiskCrc(const std::uint8_t* bytes, std::size_t count, std::uint16_t crc = 0);

enum class TeleDiskOutcome : std::uint8_t {
    Ok,
    NotTeleDisk,  // no signature, or a header whose CRC disagrees
    Compressed,   // the "td" form, read through its expansion (advanced_compression.h)
    CutHeader,    // the comment ends early
    CutTrack,     // a track ends inside; the tracks before it are indexed
    BadTrack,     // a size code or method out of range; the tracks before it are indexed
    ReadFailed,
};

struct TeleDiskReport {
    TeleDiskOutcome outcome = TeleDiskOutcome::Ok;
    bool commentCrcGood = true;        // true when there is no comment
    std::uint32_t trackCrcErrors = 0;  // track headers whose CRC byte disagrees: not indexed
    // Sectors whose data, as expanded, disagree with the CRC byte of their header; each is
    // marked DataError, a bad sector.
    std::uint32_t sectorCrcErrors = 0;
    std::uint32_t tracks = 0;
    std::uint64_t damageOffset = 0;
    std::uint64_t commentStart = 0;
    std::uint32_t commentLength = 0;
};

TeleDiskReport indexTeleDisk(common::RandomAccessInput& input, sectorimage::SectorIndex& index);

// Expands the sectors of methods 1 and 2.
class TeleDiskDecoder : public sectorimage::SectorDecoder {
  public:
    std::uint32_t decode(common::RandomAccessInput& input, const sectorimage::IndexedSector& sector,
                         std::uint8_t* into) override;
};

const char* teleDiskOutcomeText(TeleDiskOutcome outcome);

}  // namespace teledisk
