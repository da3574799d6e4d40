#pragma once

// The compressed bytes of a squeezed file, read from its stream in blocks into a buffer of
// our own and handed out one at a time. The input may be bounded: a member of a library is a
// stretch of the library's stream, and nothing past its last byte belongs to it. Storage is
// fixed; nothing is allocated.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/block_size.h"

namespace squeeze {

constexpr std::size_t InputBufferSize = common::blockSize(16384, 41);
// No bound on the input: it ends where its stream ends.
constexpr std::uint64_t WholeStream = UINT64_MAX;

// bytes[next] to bytes[end - 1] are read and not yet handed out; next <= end <= InputBufferSize.
// remaining counts the bytes the stream may still give, the buffered ones not included.
struct InputBuffer {
    std::FILE* input;  // placed and closed by the caller
    std::uint64_t remaining;
    std::uint64_t consumed;  // bytes handed out since startInput
    std::size_t next;
    std::size_t end;
    bool ended;  // the stream has given its last byte, or failed
    std::array<std::uint8_t, InputBufferSize> bytes;
};

extern InputBuffer inputBuffer;

// Reads from `input`, which stands at the first byte to read, at most `limit` bytes.
void startInput(std::FILE* input, std::uint64_t limit);

// Refills the buffer; false when the input has nothing more to give.
bool fillInput();

// The next byte, or -1 at the end of the input.
inline int nextByte() {
    InputBuffer& b = inputBuffer;
    if (b.next == b.end && !fillInput()) {
        return -1;
    }
    ++b.consumed;
    return b.bytes[b.next++];
}

}  // namespace squeeze
