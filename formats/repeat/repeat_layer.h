#pragma once

// The repeat layer between a decoder and its output: 0x90 marks a run. A byte, 0x90, n gives
// n copies of the byte in all (the one already written and n - 1 more); 0x90, 0 gives one
// 0x90, which is not remembered as the byte a later count copies. The layer writes into an
// output block of its own, adds every byte to the Checksum (the sum modulo 65536) as the block
// is handed to the sink, and counts the bytes handed over.
//
// A decoder that expands whole strings may write them straight into the block, at
// outputBuffer[outputFill] on, as long as none of them holds a marker and no count is pending:
// the layer would write each byte as it is and remember the last one as lastByte. There is
// BlockRoom bytes of room behind the block for a string that begins in it; flushBlock then
// hands over the whole blocks and moves the rest to the front. Storage is fixed; nothing is
// allocated.

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/block_size.h"
#include "common/byte_stream.h"
#include "common/container.h"

namespace repeat {

constexpr std::uint8_t RepeatMarker = 0x90;
// The expanded bytes go out in blocks of OutputBlockSize.
constexpr std::size_t OutputBlockSize = common::blockSize(65536, 43);
// Room behind the block for the rest of a string written into it at once: the longest string
// of a vimbled payload, 4096 bytes, which may be more than one block in the tiny-block build.
constexpr std::size_t BlockRoom = 4096;

// outputFill is 0 to OutputBlockSize - 1 between calls (up to OutputBlockSize + BlockRoom while
// a producer writes a string into the room, until it calls flushBlock). checksum and
// outputTotal cover the bytes handed to the sink, never those still in the block.
struct RepeatState {
    bool repeatPending;         // a RepeatMarker was taken, its count byte is awaited
    std::uint8_t lastByte;      // last literal byte written, copied by a repeat count
    common::Checksum checksum;  // sum of every byte handed to the sink; see flushOutput
    std::uint64_t outputTotal;  // bytes handed to the sink since startRepeat
    // The sink took less than it was given once: the layer goes on handing it blocks, and
    // counting them, so that what a decoder reads does not depend on where its output goes;
    // the file's outcome is then WriteError.
    bool writeRefused;
    common::ByteSink* sink;  // where the blocks go; placed by the caller
    std::size_t outputFill;  // bytes of outputBuffer not yet handed over
    // Expanded bytes not yet handed to the sink: writing them one at a time through a sink
    // would cost more than the whole expansion.
    std::array<std::uint8_t, OutputBlockSize + BlockRoom> outputBuffer;
};

// Brings the layer to its start values for a file, its blocks to go to `sink`. Every file
// starts from lastByte 0, so a count before its first literal never depends on the files
// expanded before it. outputBuffer is left as it is.
void startRepeat(RepeatState& state, common::ByteSink* sink);

// Hands the bytes in the block to the sink and adds them to the Checksum; checksum and
// outputTotal then cover every byte written so far. A decoder flushes before it returns.
void flushOutput(RepeatState& state);

// Once a string has run past the end of the block (outputFill at OutputBlockSize or more):
// each whole block is handed over, and the bytes beyond them move to the front. Every block but
// the last of a file is OutputBlockSize bytes long.
void flushBlock(RepeatState& state);

// The count byte that follows a marker.
void repeatCount(RepeatState& state, std::uint8_t n);

inline void writeByte(RepeatState& state, std::uint8_t b) {
    state.outputBuffer[state.outputFill++] = b;
    if (state.outputFill == OutputBlockSize) {
        flushOutput(state);
    }
}

// The repeat layer for one byte, for a decoder that produces its bytes one at a time: takes
// one expanded byte and writes no, one or several bytes to the block.
inline void decodeRepeatByte(RepeatState& state, std::uint8_t b) {
    if (state.repeatPending) {
        repeatCount(state, b);
        return;
    }
    if (b == RepeatMarker) {
        state.repeatPending = true;
        return;
    }
    writeByte(state, b);
    state.lastByte = b;
}

// The repeat layer for `count` expanded bytes at once, for a decoder that collects its bytes
// in blocks: the same bytes reach the output as decodeRepeatByte would write for each in turn.
// The bytes must not lie in the output block itself.
void decodeRepeatBlock(RepeatState& state, const std::uint8_t* bytes, std::size_t count);

}  // namespace repeat
