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
    // Of the bytes given, those that stand for nothing the image holds (0xE5 for a sector
    // missing or recorded with no data); the others of a sector not Ok are what the image
    // holds of it, as a sector read with a data error.
    std::uint32_t filled = 0;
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
    // Whether the sector was recorded with a deleted-data mark: data still, as any other.
    virtual bool deletedData(SectorPlace /*place*/) { return false; }
};

// What a raw image made of a container's sectors knows of its bytes beyond the bytes
// themselves: whether the sectors that hold them are good data. A plain raw image has no such
// knowledge, and every byte it holds is data.
class ImageStates {
  public:
    virtual ~ImageStates() = default;
    // The worst state of the sectors that hold `count` bytes from `offset` of the image (all
    // inside it), and in `first` the offset of the first byte of a sector that is not Ok.
    virtual SectorState stateOfBytes(std::uint64_t offset, std::uint64_t count,
                                     std::uint64_t& first) = 0;
};

// A raw image's sectors. With `states`, the image is a container's sectors laid out as one,
// and a sector it holds that the container lacks or records as unreadable says so, as the
// container's own SectorSource would.
class RawImageSectors : public SectorSource {
  public:
    RawImageSectors(common::RandomAccessInput& input, const DiskLayout& layout,
                    ImageStates* states = nullptr)
        : input_(input), layout_(layout), states_(states) {}
    SectorRead read(SectorPlace place, std::uint32_t offset, std::uint8_t* into,
                    std::uint32_t count) override;
    SectorState stateOf(SectorPlace place) override;

  private:
    std::uint64_t offsetOf(SectorPlace place) const;
    common::RandomAccessInput& input_;
    const DiskLayout& layout_;
    ImageStates* states_;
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
//
// Past the head, reads go to the input one by one, unless a window is given: once more than
// DirectReads of them have gone there (the detection looks at the first record of every block
// of every file under each good candidate, all over a large image), each read that the window
// does not hold fills it with the stretch of the input from the read (aligned down to a
// record) onward, so that the records that follow are copied from memory. A file that is no image
// is looked at in a few places only and never fills the window.
class HeadCachedInput : public common::RandomAccessInput {
  public:
    static constexpr std::uint32_t DirectReads = 16;
    static constexpr std::uint64_t WindowAlign = 128;

    HeadCachedInput(common::RandomAccessInput& input, const std::uint8_t* head, std::size_t count,
                    std::uint8_t* window = nullptr, std::size_t windowRoom = 0)
        : input_(input), head_(head), count_(count), window_(window), windowRoom_(windowRoom) {}
    std::uint64_t size() const override { return input_.size(); }
    std::size_t readAt(std::uint64_t offset, std::uint8_t* into, std::size_t room) override;
    bool failed() const override { return input_.failed(); }

  private:
    common::RandomAccessInput& input_;
    const std::uint8_t* head_;
    std::size_t count_;
    std::uint8_t* window_;
    std::size_t windowRoom_;
    std::uint64_t windowStart_ = 0;
    std::size_t windowCount_ = 0;  // bytes the window holds from windowStart_ on
    std::uint32_t directReads_ = 0;
};

}  // namespace cpmfs
