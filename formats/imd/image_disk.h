#pragma once

// ImageDisk images (.IMD). The file opens with a line of text, "IMD " and the writer's
// version and date, then a comment of any length, ended by 0x1A. Track records follow to the
// end of the file, in any order, with no count and no index:
//
//   0     mode: 0-2 FM at 500, 300, 250 kbps; 3-5 MFM at the same rates
//   1     physical cylinder
//   2     physical head in bit 0; bit 7: a cylinder map follows, bit 6: a head map follows
//   3     sector count n (0: nothing follows)
//   4     size code: 128 << code bytes a sector (0-6); 0xFF: a table of n sizes follows
//   5     the numbering map: each sector's number R, in the order the track holds them
//   ...   the cylinder map (n bytes of C), the head map (n bytes of H), the size table
//         (n 16-bit sizes, low byte first), as the flags and the size code say
//   ...   n sector records in the order of the numbering map, each a type byte and its data:
//         0 no data; 1 the sector's bytes; 2 one byte, every byte of the sector; 3 and 4 as
//         1 and 2 with a deleted-data mark; 5 and 6 read with a data error; 7 and 8 both
//
// The reader walks the records once, through a block of its own, and indexes each sector's
// place in the file; the data stays where it is. A record cut short or out of range ends the
// walk there: the tracks before it are kept, and the damage is said.

#include <cstddef>
#include <cstdint>

#include "common/byte_stream.h"
#include "formats/sector_image/sector_index.h"

namespace imd {

constexpr std::size_t SignatureSize = 4;  // "IMD "
constexpr std::uint8_t CommentEnd = 0x1A;
constexpr std::uint8_t MaxMode = 5;
constexpr std::uint8_t HeadBit = 0x01;
constexpr std::uint8_t CylinderMapFlag = 0x80;
constexpr std::uint8_t HeadMapFlag = 0x40;
constexpr std::uint8_t SizeTableCode = 0xFF;
constexpr std::uint8_t MaxSizeCode = 6;       // 8192-byte sectors
constexpr std::uint32_t MaxTableSize = 8192;  // the largest size the size table may give
constexpr std::uint8_t MaxRecordType = 8;
constexpr std::uint64_t MaxHeaderBytes = 1 << 20;  // of text before 0x1A

// Whether the first bytes of a file are an ImageDisk signature.
bool isImageDisk(const std::uint8_t* start, std::size_t count);

enum class ImageDiskOutcome : std::uint8_t {
    Ok,
    NotImageDisk,  // no signature
    NoCommentEnd,  // no 0x1A within MaxHeaderBytes
    CutTrack,      // a track record ends inside; the tracks before it are indexed
    BadTrack,      // a mode, head or size code out of range; the tracks before it are indexed
    ReadFailed,
};

struct ImageDiskReport {
    ImageDiskOutcome outcome = ImageDiskOutcome::Ok;
    std::uint64_t commentStart = 0;  // the comment, after the header line
    std::uint64_t commentEnd = 0;    // of the 0x1A
    std::uint64_t damageOffset = 0;  // of the track record that ended the walk
    std::uint32_t tracks = 0;
    bool fm = false;   // some track recorded in FM
    bool mfm = false;  // some in MFM
};

// Indexes the tracks of the ImageDisk image `input` into `index`.
ImageDiskReport indexImageDisk(common::RandomAccessInput& input, sectorimage::SectorIndex& index);

const char* imageDiskOutcomeText(ImageDiskOutcome outcome);

}  // namespace imd
