#pragma once

// The compressed bytes of a squeezed file (or of an archive's squeezed member), read from its
// source in blocks into a buffer of our own and handed out one at a time. A member of a
// library or an archive is a stretch of its container, and its source gives nothing past
// the member's last byte. Storage is fixed; nothing is allocated.

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/block_size.h"
#include "common/byte_stream.h"

namespace squeezed {

constexpr std::size_t InputBufferSize = common::blockSize(16384, 41);

// bytes[next] to bytes[end - 1] are read and not yet handed out; next <= end <= InputBufferSize.
struct InputBuffer {
    common::ByteSource* input;  // placed by the caller
    std::uint64_t consumed;     // bytes handed out since startInput
    std::size_t next;
    std::size_t end;
    bool ended;  // the source has given its last byte, or failed
    std::array<std::uint8_t, InputBufferSize> bytes;
};

// Reads from `input`, which stands at the first byte to read.
void startInput(InputBuffer& buffer, common::ByteSource& input);

// Refills the buffer; false when the input has nothing more to give.
bool fillInput(InputBuffer& buffer);

// The next byte, or -1 at the end of the input.
inline int nextByte(InputBuffer& buffer) {
    if (buffer.next == buffer.end && !fillInput(buffer)) {
        return -1;
    }
    ++buffer.consumed;
    return buffer.bytes[buffer.next++];
}

}  // namespace squeezed
