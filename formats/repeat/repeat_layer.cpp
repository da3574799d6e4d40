#include "formats/repeat/repeat_layer.h"

#include <algorithm>
#include <cstring>

namespace repeat {

void startRepeat(RepeatState& state, common::ByteSink* sink) {
    state.repeatPending = false;
    state.lastByte = 0;
    state.checksum = 0;
    state.outputTotal = 0;
    state.writeRefused = false;
    state.sink = sink;
    state.outputFill = 0;
}

void flushOutput(RepeatState& state) {
    if (state.outputFill > 0) {
        // The Checksum of the block, summed where the compiler can add many bytes at once: the
        // same sum, modulo 65536, as adding each byte as it is written.
        const std::uint8_t* const bytes = state.outputBuffer.data();
        const std::size_t fill = state.outputFill;
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < fill; ++i) {
            sum += bytes[i];
        }
        state.checksum = static_cast<common::Checksum>(state.checksum + sum);
        if (!state.sink->write(bytes, fill)) {
            state.writeRefused = true;
        }
        state.outputTotal += fill;
        state.outputFill = 0;
    }
}

void flushBlock(RepeatState& state) {
    // A string runs past the block by at most BlockRoom bytes, which are more than one whole
    // block when the blocks are tiny.
    while (state.outputFill >= OutputBlockSize) {
        const std::size_t beyond = state.outputFill - OutputBlockSize;
        state.outputFill = OutputBlockSize;
        flushOutput(state);
        std::memmove(state.outputBuffer.data(), state.outputBuffer.data() + OutputBlockSize,
                     beyond);
        state.outputFill = beyond;
    }
}

namespace {

// n copies of b.
void writeRun(RepeatState& state, std::uint8_t b, std::size_t n) {
    while (n > 0) {
        const std::size_t part = std::min(n, OutputBlockSize - state.outputFill);
        std::memset(state.outputBuffer.data() + state.outputFill, b, part);
        state.outputFill += part;
        n -= part;
        if (state.outputFill == OutputBlockSize) {
            flushOutput(state);
        }
    }
}

void writeBlock(RepeatState& state, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const std::size_t part = std::min(n, OutputBlockSize - state.outputFill);
        std::memcpy(state.outputBuffer.data() + state.outputFill, p, part);
        state.outputFill += part;
        p += part;
        n -= part;
        if (state.outputFill == OutputBlockSize) {
            flushOutput(state);
        }
    }
}

}  // namespace

void repeatCount(RepeatState& state, std::uint8_t n) {
    state.repeatPending = false;
    if (n == 0) {
        writeByte(state, RepeatMarker);  // a literal 0x90, not remembered as lastByte
        return;
    }
    // The byte before the marker was already written once: n copies in all.
    writeRun(state, state.lastByte, n - 1u);
}

// Between markers the bytes are literals and go out as one copy, the last of them remembered
// as lastByte, just as each would be written and remembered in turn; a marker and its count
// are then taken as decodeRepeatByte takes them, the count possibly in a later block.
void decodeRepeatBlock(RepeatState& state, const std::uint8_t* bytes, std::size_t count) {
    const std::uint8_t* p = bytes;
    const std::uint8_t* const end = p + count;
    if (p < end && state.repeatPending) {
        repeatCount(state, *p++);
    }
    while (p < end) {
        const auto* marker = static_cast<const std::uint8_t*>(
            std::memchr(p, RepeatMarker, static_cast<std::size_t>(end - p)));
        const std::uint8_t* const literalsEnd = marker == nullptr ? end : marker;
        if (literalsEnd > p) {
            writeBlock(state, p, static_cast<std::size_t>(literalsEnd - p));
            state.lastByte = literalsEnd[-1];
        }
        if (marker == nullptr) {
            return;
        }
        p = marker + 1;
        if (p == end) {
            state.repeatPending = true;
            return;
        }
        repeatCount(state, *p++);
    }
}

}  // namespace repeat
