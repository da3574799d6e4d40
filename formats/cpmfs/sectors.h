#pragma once

// The sectors of a disk, as the file system asks for them: by logical track and physical
// sector (0-based, after the skew), and a stretch of bytes inside. A raw image is read where
// it lies: track t, sector s is at imageOffset + (t * sectorsPerTrack + s) * sectorSize. An
// image shorter than its geometry is normal (tools write only as far as the last sector used):
// what lies past its end reads as never written, 0xE5, and says so. A container of tracks and
// sectors (ImageDisk, DSK, TeleDisk) is another SectorSource; it reports a sector it holds as
// unreadable or lacks altogether through the same result, with the sector's place.
//
// placeOfRecord turns a record of the file system (counted from the first record of the
// first track after the reserved ones, as block * recordsPerBlock + record in block) into
// that place, applying the skew.

#include <cstdint>

#include "common/byte_stream.h"
#include "formats/cpmfs/disk_format.h"

namespace cpmfs {

enum class SectorState : std::uint8_t {
    Ok,
    Missing,  // not in the image: read as 0xE5
    Bad,      // recorded as unreadable; the bytes given are not the disk's
    Failed,   // the image could not be read
};

struct SectorPlace {
    std::uint32_t track = 0;   // logical track, reserved tracks included
    std::uint32_t sector = 0;  // physical sector of the track, 0-based
};

struct SectorRead {
    SectorState state = SectorState::Ok;  // the worst of the sectors read
    SectorPlace place;                    // the first sector that was not Ok
};

class SectorSource {
  public:
    virtual ~SectorSource() = default;
    // Reads `count` bytes from `offset` bytes into sector `place` into `into`; the bytes may
    // run on into the sectors after it on the same track, but not past the track's end.
    virtual SectorRead read(SectorPlace place, std::uint32_t offset, std::uint8_t* into,
                            std::uint32_t count) = 0;
    // Without reading: whether the sector is in the image and readable.
    virtual SectorState stateOf(SectorPlace place) = 0;
};

class RawImageSectors : public SectorSource {
  public:
    RawImageSectors(common::RandomAccessInput& input, const DiskLayout& layout)
        : input_(input), layout_(layout) {}
    SectorRead read(SectorPlace place, std::uint32_t offset, std::uint8_t* into,
                    std::uint32_t count) override;
    SectorState stateOf(SectorPlace place) override;

  private:
    std::uint64_t offsetOf(SectorPlace place) const;
    common::RandomAccessInput& input_;
    const DiskLayout& layout_;
};

struct RecordPlace {
    SectorPlace sector;
    std::uint32_t offset = 0;  // of the record in its sector
};

RecordPlace placeOfRecord(const DiskLayout& layout, std::uint64_t record);

// The 128 bytes of record `record` of the file system.
SectorRead readRecord(const DiskLayout& layout, SectorSource& sectors, std::uint64_t record,
                      std::uint8_t* into);

// How many records from `record` on lie one after another in the same track's sectors, at
// most `wanted`: all that remain of the track without skew, the rest of the sector with it.
std::uint32_t recordsInRun(const DiskLayout& layout, std::uint64_t record, std::uint32_t wanted);

// The first `count` bytes of an input (no more than it holds), kept, in front of the input: the
// detection reads the directories of many candidate formats from the start of an image, and reads
// them from here.
class HeadCachedInput : public common::RandomAccessInput {
  public:
    HeadCachedInput(common::RandomAccessInput& input, const std::uint8_t* head, std::size_t count)
        : input_(input), head_(head), count_(count) {}
    std::uint64_t size() const override { return input_.size(); }
    std::size_t readAt(std::uint64_t offset, std::uint8_t* into, std::size_t room) override;
    bool failed() const override { return input_.failed(); }

  private:
    common::RandomAccessInput& input_;
    const std::uint8_t* head_;
    std::size_t count_;
};

}  // namespace cpmfs
