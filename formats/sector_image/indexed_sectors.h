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
// raw images: every byte of it is read from the container where it lies when asked for. What
// the bytes alone cannot say, that a sector is missing or unreadable (its bytes 0xE5, or what
// a read with a data error gave), it tells as the ImageStates of its stretches, so that the
// detection takes such a sector for neither free space nor data.

#include <array>
#include <cstdint>

#include "common/byte_stream.h"
#include "formats/cpmfs/sectors.h"
#include "formats/sector_image/sector_index.h"

namespace sectorimage {

// Turns a sector that its container stores encoded back into its bytes: at most
// MaxDecodedSize of them into `into`, giving how many it made (fewer than the sector's size
// when the encoded bytes end first or are damaged).
constexpr std::uint32_t MaxDecodedSize = 8192;
class SectorDecoder {
  public:
    virtual ~SectorDecoder() = default;
    virtual std::uint32_t decode(common::RandomAccessInput& input, const IndexedSector& sector,
                                 std::uint8_t* into) = 0;
};

class IndexedSectors : public cpmfs::SectorSource {
  public:
    IndexedSectors(common::RandomAccessInput& input, const SectorIndex& index,
                   std::uint32_t sectorSize, SectorDecoder* decoder = nullptr)
        : input_(input), index_(index), sectorSize_(sectorSize), decoder_(decoder) {}
    cpmfs::SectorRead read(cpmfs::SectorPlace place, std::uint32_t offset, std::uint8_t* into,
                           std::uint32_t count) override;
    cpmfs::SectorState stateOf(cpmfs::SectorPlace place) override;
    bool deletedData(cpmfs::SectorPlace place) override;

  private:
    // The bytes of an encoded sector, decoded once for all the reads of it in a row.
    std::uint32_t decoded(const IndexedSector& sector);
    common::RandomAccessInput& input_;
    const SectorIndex& index_;
    std::uint32_t sectorSize_;
    SectorDecoder* decoder_;
    const IndexedSector* decodedSector_ = nullptr;
    std::uint32_t decodedCount_ = 0;
    std::array<std::uint8_t, MaxDecodedSize> decodedBytes_{};
};

class IndexedImage : public common::RandomAccessInput, public cpmfs::ImageStates {
  public:
    IndexedImage(common::RandomAccessInput& input, const SectorIndex& index,
                 SectorDecoder* decoder = nullptr);
    std::uint64_t size() const override { return size_; }
    std::size_t readAt(std::uint64_t offset, std::uint8_t* into, std::size_t room) override;
    bool failed() const override { return input_.failed(); }
    cpmfs::SectorState stateOfBytes(std::uint64_t offset, std::uint64_t count,
                                    std::uint64_t& first) override;

  private:
    cpmfs::SectorState stateOfSlot(std::uint32_t track, std::uint32_t slot);
    common::RandomAccessInput& input_;
    const SectorIndex& index_;
    IndexedSectors sectors_;
    // Whether any sector of the geometry may be other than Ok: when none may, no state is
    // looked up.
    bool anyUnsound_ = false;
    // The state of each indexed sector once looked up (an encoded one is decoded to know it),
    // or Unknown; [0, index.sectorCount) in use.
    static constexpr std::uint8_t Unknown = 0xFF;
    std::array<std::uint8_t, MaxIndexedSectors> known_;
    std::uint32_t sectorSize_ = 0;
    std::uint64_t trackBytes_ = 0;
    std::uint64_t size_ = 0;
};

}  // namespace sectorimage
