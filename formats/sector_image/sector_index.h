#pragma once

// The index of a container of tracks and sectors (ImageDisk, DSK and Extended DSK, the
// emulators' framed images): for each physical track (cylinder, head) the sectors the
// container records, in the order it records them, each with the place of its data in the
// image, its ID field (C, H, R, N) and what the controller saw (a deleted-data mark, a data
// error, no data at all, one byte repeated instead of data). The container's reader fills it
// once, reading the image's headers where they lie; the data stays in the image and is read
// from there. Storage is fixed: a sector past MaxIndexedSectors, or a track past
// MaxCylinders or MaxHeads, is not indexed and reads as missing.
//
// The file system asks for a sector by logical track and 0-based physical sector. A logical
// track is cylinder track / heads, head track % heads (both sides of a cylinder in turn, as a
// raw image holds them). Sector s of a track is the one whose R is the head's first number
// plus s: sectors are matched by number, never by their position in the container, which is
// the interleave of the physical track. A sector recorded twice on one track is taken from
// its first copy.

#include <algorithm>
#include <array>
#include <cstdint>

#include "common/block_size.h"
#include "common/byte_stream.h"

namespace sectorimage {

constexpr std::uint32_t MaxCylinders = 256;
constexpr std::uint32_t MaxHeads = 2;
constexpr std::uint32_t MaxTracks = MaxCylinders * MaxHeads;
constexpr std::uint32_t MaxIndexedSectors = 16384;
constexpr std::uint32_t MaxSizeCode = 7;  // 128 << 7: 16 KB, the largest sector of any container

// What the controller saw of a sector; a sector with none of these is good data.
constexpr std::uint8_t Deleted = 0x01;    // a deleted-data address mark: still data
constexpr std::uint8_t DataError = 0x02;  // read with a CRC error: the bytes are not the disk's
constexpr std::uint8_t NoData = 0x04;     // no data recovered: nothing stored
constexpr std::uint8_t Filled = 0x08;     // every byte is fillByte; nothing stored
constexpr std::uint8_t Weak = 0x10;       // stored several times, each read different: first kept

// How the image holds a sector's bytes: as they are, or encoded (TeleDisk's repeated
// patterns and runs), which a SectorDecoder of the container turns back into the sector.
constexpr std::uint8_t StoredAsIs = 0;

// A sector's place in the image. The record has no start values, so that the index's table of
// them costs nothing until sectors are added; addSector starts each from FreshSector.
struct IndexedSector {
    std::uint64_t offset;       // of its data in the image (not for NoData or Filled)
    std::uint32_t storedBytes;  // of data the image holds, at most `size`; encoded: its bytes
    std::uint8_t encoding;      // StoredAsIs, else the container's own method number
    std::uint32_t size;         // bytes of the sector, 128 << N
    std::uint8_t cylinderId;    // C, H, R, N of its ID field
    std::uint8_t headId;
    std::uint8_t sectorId;
    std::uint8_t sizeCode;
    std::uint8_t flags;
    std::uint8_t fillByte;
};

// A sector of 128 bytes at the image's start, as stored, of ID 0, 0, 0, 0, no flags.
constexpr IndexedSector FreshSector{0, 0, StoredAsIs, 128, 0, 0, 0, 0, 0, 0};

struct IndexedTrack {
    std::uint32_t first = 0;  // its first sector in SectorIndex::sectors
    std::uint16_t count = 0;
    bool present = false;
};

// What the container holds, as the file-system detection needs it: the size and count of the
// sectors of most tracks (a boot track of other sectors aside) and where their numbers start.
struct HeldGeometry {
    std::uint32_t cylinders = 0;  // the highest cylinder recorded, plus one
    std::uint32_t heads = 0;      // 1 or 2
    std::uint32_t sectorSize = 0;
    std::uint32_t sectorsPerTrack = 0;
    std::array<std::uint8_t, MaxHeads> firstSectorId{};
    bool mixedSizes = false;   // some tracks hold sectors of other sizes
    std::uint32_t tracks = 0;  // recorded
    std::uint32_t sectors = 0;
    std::uint32_t badSectors = 0;  // data errors and sectors with no data
    std::uint32_t deletedSectors = 0;
};

struct SectorIndex {
    std::array<IndexedTrack, MaxTracks> tracks{};          // cylinder * MaxHeads + head
    std::array<IndexedSector, MaxIndexedSectors> sectors;  // [0, sectorCount) added
    std::uint32_t sectorCount = 0;
    std::uint32_t currentTrack = MaxTracks;  // the track sectors are added to
    bool overflow = false;                   // sectors or tracks were left out
    HeldGeometry geometry;
};

// Empties the index: the track table and the counts, not the sectors.
void resetIndex(SectorIndex& index);

// Starts the track of `cylinder` and `head`; false (and its sectors are not added) when it is
// out of range or was recorded before: the first recording of a track is kept.
bool beginTrack(SectorIndex& index, std::uint32_t cylinder, std::uint32_t head);

// A new sector of the current track, or null when the index is full or no track is begun.
IndexedSector* addSector(SectorIndex& index);

// Works out the geometry held, once every track is in.
void finishIndex(SectorIndex& index);

// The sector of logical track `track` whose number is the head's first plus `slot`, or null.
const IndexedSector* findSector(const SectorIndex& index, std::uint32_t track, std::uint32_t slot);

// The physical place of logical track `track`, slot `slot`, for messages.
struct PhysicalPlace {
    std::uint32_t cylinder = 0;
    std::uint32_t head = 0;
    std::uint32_t sectorId = 0;
};
PhysicalPlace physicalPlace(const SectorIndex& index, std::uint32_t track, std::uint32_t slot);

// The block a HeaderReader reads an image's headers in.
constexpr std::size_t HeaderBlockSize = common::blockSize(4096, 37);

// A forward reader of an image's headers in blocks of its own, so that walking a container
// of many small records calls the input once per block, not once per record. Past the end it
// gives nothing, and says so.
class HeaderReader {
  public:
    // Reads from `start`; never past `end`, the image's end when it is larger, so that a
    // reader of one stretch takes no more of the input than the stretch.
    explicit HeaderReader(common::RandomAccessInput& input, std::uint64_t start = 0,
                          std::uint64_t end = UINT64_MAX)
        : input_(input), position_(start), end_(std::min(end, input.size())) {}
    // The next byte, or -1 at the end.
    int byte();
    // `count` bytes into `into`; false when the image ends first.
    bool bytes(std::uint8_t* into, std::uint32_t count);
    // Passes over `count` bytes; false when fewer remain.
    bool skip(std::uint64_t count);
    std::uint64_t position() const { return position_; }
    bool failed() const { return input_.failed(); }

  private:
    bool fill();
    common::RandomAccessInput& input_;
    std::uint64_t position_;                  // of the next byte in the image
    std::uint64_t end_;                       // of the stretch read
    std::array<std::uint8_t, 4096> block_{};  // the image from blockStart_
    std::uint64_t blockStart_ = 0;
    std::size_t blockCount_ = 0;
};

}  // namespace sectorimage
