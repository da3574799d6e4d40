#pragma once

// The file system's view of an indexed container. IndexedSectors is the SectorSource the
// walk reads files through: a track is read as slots of the layout's sector size, slot s
// holding the sector numbered the head's first plus s; each sector's bytes come from where
// the image holds them, or are its one repeated byte. What is not good data is said, with
// its place: a sector the container lacks (or a slot past a smaller sector's end) is
// Missing and reads as 0xE5; one recorded with no data, or with a data error, or stored
// shorter than its size, is Bad (the bytes given are what the image holds, or 0xE5).
// A deleted-data mark is data like any other.
//
// IndexedImage is the same sectors as one raw image in logical order (tracks, sides in turn,
// sectors by number), of the geometry the container holds, for the detection, which reads
// raw images: every byte of it is read from the container where it lies when asked for.

#include <cstdint>

#include "common/byte_stream.h"
#include "formats/cpmfs/sectors.h"
#include "formats/sector_image/sector_index.h"

namespace sectorimage {

class IndexedSectors : public cpmfs::SectorSource {
  public:
    IndexedSectors(common::RandomAccessInput& input, const SectorIndex& index,
                   std::uint32_t sectorSize)
        : input_(input), index_(index), sectorSize_(sectorSize) {}
    cpmfs::SectorRead read(cpmfs::SectorPlace place, std::uint32_t offset, std::uint8_t* into,
                           std::uint32_t count) override;
    cpmfs::SectorState stateOf(cpmfs::SectorPlace place) override;

  private:
    common::RandomAccessInput& input_;
    const SectorIndex& index_;
    std::uint32_t sectorSize_;
};

class IndexedImage : public common::RandomAccessInput {
  public:
    IndexedImage(common::RandomAccessInput& input, const SectorIndex& index);
    std::uint64_t size() const override { return size_; }
    std::size_t readAt(std::uint64_t offset, std::uint8_t* into, std::size_t room) override;
    bool failed() const override { return input_.failed(); }

  private:
    common::RandomAccessInput& input_;
    IndexedSectors sectors_;
    std::uint64_t trackBytes_ = 0;
    std::uint64_t size_ = 0;
};

}  // namespace sectorimage
