#pragma once

// Apple II disk images. A .do or .po file is a bare 35 x 16 x 256 disk, each track's sectors
// in DOS 3.3 or in ProDOS order (the table of disk formats reads both). A .2mg file puts a
// header before such data, all fields little-endian:
//
//   00  "2IMG"; 04 the creator; 08 the header's length; 0A version (1)
//   0C  the data's order: 0 DOS 3.3, 1 ProDOS, 2 nibbles (the track as the drive reads it,
//       not sectors)
//   10  flags (bit 31 locked; bit 8: bits 0-7 are the DOS volume number)
//   14  512-byte blocks (for ProDOS order)
//   18  the data's offset in the file; 1C its length
//   20  the comment's offset and 24 its length; 28 and 2C the creator's data
//
// The data offset is used as given, never the header's length.

#include <cstddef>
#include <cstdint>

#include "common/byte_stream.h"

namespace apple {

constexpr std::uint32_t TwoImgHeaderSize = 64;
constexpr std::uint32_t DosOrder = 0;
constexpr std::uint32_t ProdosOrder = 1;
constexpr std::uint32_t NibbleData = 2;

bool isTwoImg(const std::uint8_t* start, std::size_t count);

struct TwoImgHeader {
    bool valid = false;  // the signature, and the data inside the file
    std::uint32_t order = DosOrder;
    std::uint32_t blocks = 0;
    std::uint64_t dataOffset = 0;
    std::uint64_t dataLength = 0;  // cut to what the file holds
    bool locked = false;
};

TwoImgHeader readTwoImg(common::RandomAccessInput& input);

// `length` bytes of `input` from `offset`, as an input of their own.
class OffsetInput : public common::RandomAccessInput {
  public:
    OffsetInput(common::RandomAccessInput& input, std::uint64_t offset, std::uint64_t length)
        : input_(input), offset_(offset), length_(length) {}
    std::uint64_t size() const override { return length_; }
    std::size_t readAt(std::uint64_t offset, std::uint8_t* into, std::size_t room) override;
    bool failed() const override { return input_.failed(); }

  private:
    common::RandomAccessInput& input_;
    std::uint64_t offset_;
    std::uint64_t length_;
};

}  // namespace apple
