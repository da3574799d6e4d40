#pragma once

// The compressed bytes of a squeezed file (or of an archive's squeezed member): the input
// block every decoder reads through (common/input_block.h), handed out one at a time here
// and eight at a time to the bit register of the payload. A member of a library or an archive
// is a stretch of its container, and its source gives nothing past the member's last byte.
// Storage is fixed; nothing is allocated.

#include <cstddef>
#include <cstdint>

#include "common/block_size.h"
#include "common/byte_stream.h"
#include "common/input_block.h"

namespace squeezed {

constexpr std::size_t InputBufferSize = common::blockSize(16384, 41);

using InputBuffer = common::InputBlock<InputBufferSize>;

// Reads from `input`, which stands at the first byte to read.
inline void startInput(InputBuffer& buffer, common::ByteSource& input) {
    common::startInputBlock(buffer, input);
}

// The next byte, or -1 at the end of the input.
inline int nextByte(InputBuffer& buffer) {
    return common::nextInputByte(buffer);
}

}  // namespace squeezed
