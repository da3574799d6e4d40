/*
 * Keeps one shared block of input: startInput empties it and sets the bound, and fillInput
 * replaces the block once nextByte has handed it all out.
 */
#include "cpmx/squeeze/input_buffer.h"

#include <algorithm>

namespace squeeze {

InputBuffer inputBuffer;

void startInput(std::FILE* input, std::uint64_t limit) {
    InputBuffer& b = inputBuffer;
    b.input = input;
    b.remaining = limit;
    b.consumed = 0;
    b.next = 0;
    b.end = 0;
    b.ended = false;
}

bool fillInput() {
    InputBuffer& b = inputBuffer;
    if (b.ended || b.remaining == 0) {
        b.ended = true;
        return false;
    }
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(b.remaining, InputBufferSize));
    const std::size_t got = std::fread(b.bytes.data(), 1, wanted, b.input);
    // A short read is not yet the end: with 100 bytes remaining and 60 read, 40 stay for the next
    // fill.
    b.remaining -= got;
    b.next = 0;
    b.end = got;
    if (got == 0) {
        b.ended = true;  // the stream ended before its bound, or failed: read no further
        return false;
    }
    return true;
}

}  // namespace squeeze
