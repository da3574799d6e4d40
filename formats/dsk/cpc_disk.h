#pragma once

// CPCEMU DSK and Extended DSK images. A 256-byte Disk-Information block opens the file:
//
//   00  "MV - CPC" (standard) or "EXTENDED" (extended), the rest of a signature line
//   30  tracks (cylinders); 31 sides (1 or 2)
//   32  standard: the size of every track block, low byte first, its Track-Info included
//   34  extended: one byte per track and side, the block's size / 256; 0: an unformatted
//       track, with nothing in the file
//
// Track blocks follow from 0x100, cylinder by cylinder, side 0 then side 1. Each opens with a
// 256-byte Track-Info block ("Track-Info\r\n"; 10 cylinder, 11 side, 14 size code N, 15
// sector count, 17 filler byte, from 18 eight bytes per sector: C, H, R, N, the controller's
// ST1 and ST2, and in the extended form the bytes stored), then the sectors' data in the order
// of that list, which is the order on the track. A standard image stores 128 << N bytes a
// sector (N of the track); an extended one the stored length, which is a multiple of the
// sector's size for a weak sector read differently each time (the first copy is kept) and
// less than it for a sector read short.
//
// ST1 bit 5 or ST2 bit 5: a data error; ST1 bit 0 or 2, or ST2 bit 0: no data; ST2 bit 6: a
// deleted-data mark. Only the blocks' headers are read; the data stays in the file.

#include <cstddef>
#include <cstdint>

#include "common/byte_stream.h"
#include "formats/sector_image/sector_index.h"

namespace dsk {

constexpr std::uint32_t DiskInfoSize = 256;
constexpr std::uint32_t TrackInfoSize = 256;
constexpr std::uint32_t SignatureSize = 8;
constexpr std::uint32_t TracksField = 0x30;
constexpr std::uint32_t SidesField = 0x31;
constexpr std::uint32_t TrackSizeField = 0x32;
constexpr std::uint32_t TrackSizeTable = 0x34;
constexpr std::uint32_t MaxTableEntries = DiskInfoSize - TrackSizeTable;
constexpr std::uint32_t TrackSizeUnit = 256;
constexpr std::uint32_t SectorListField = 0x18;
constexpr std::uint32_t SectorInfoSize = 8;
constexpr std::uint32_t MaxSectorsListed = (TrackInfoSize - SectorListField) / SectorInfoSize;
constexpr std::uint8_t SizeCodeBits = 0x07;  // N of 8 and more: only its low 3 bits count

constexpr std::uint8_t St1DataError = 0x20;
constexpr std::uint8_t St1NoData = 0x04;
constexpr std::uint8_t St1MissingMark = 0x01;
constexpr std::uint8_t St2ControlMark = 0x40;  // deleted data
constexpr std::uint8_t St2DataError = 0x20;
constexpr std::uint8_t St2MissingMark = 0x01;

enum class DskKind : std::uint8_t { None, Standard, Extended };

// Which form the first bytes of a file are.
DskKind dskKindOf(const std::uint8_t* start, std::size_t count);

enum class DskOutcome : std::uint8_t {
    Ok,
    NotDsk,
    BadHeader,      // no tracks, or sides not 1 or 2
    DamagedTracks,  // some track blocks cut or without their Track-Info; the rest indexed
    ReadFailed,
};

struct DskReport {
    DskOutcome outcome = DskOutcome::Ok;
    DskKind kind = DskKind::None;
    std::uint32_t tracks = 0;  // cylinders the header gives
    std::uint32_t sides = 0;
    std::uint32_t unformatted = 0;    // tracks of size 0
    std::uint32_t damagedTracks = 0;  // cut or with no Track-Info
    std::uint32_t firstDamaged = 0;   // the first of them: cylinder * sides + side
    std::uint32_t weakSectors = 0;
};

DskReport indexDsk(common::RandomAccessInput& input, sectorimage::SectorIndex& index);

const char* dskOutcomeText(DskOutcome outcome);

}  // namespace dsk
