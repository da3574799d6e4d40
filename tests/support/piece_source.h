#pragma once

// A byte source over bytes in memory that gives at most `piece` bytes a read, so that a
// decoder's refills fall anywhere in its input.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "common/byte_stream.h"
#include "tests/support/test_support.h"

namespace testsupport {

class PieceSource : public common::ByteSource {
  public:
    // `bytes` must outlive the source.
    PieceSource(const Bytes& bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}
    std::size_t read(std::uint8_t* into, std::size_t room) override {
        const std::size_t n = std::min({room, piece_, bytes_.size() - next_});
        std::copy_n(bytes_.begin() + static_cast<long>(next_), n, into);
        next_ += n;
        return n;
    }

  private:
    const Bytes& bytes_;
    std::size_t piece_;
    std::size_t next_ = 0;
};

}  // namespace testsupport
