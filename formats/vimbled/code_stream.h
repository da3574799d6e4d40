#pragma once

// The code stream of a vimbled payload: codes of 9 to 12 bits packed most significant bit
// first with no byte alignment, run through the LZW loop over the string table, each code
// expanded into its bytes, and every expanded byte passed through the repeat layer (0x90
// marks a run) before it is written and added to the Checksum.
//
// Bytes move in blocks: the compressed file is read ahead from its source into the input block
// (common/input_block.h), and the code reader takes each code at its bit position there (near
// the end of a block, and between calls, from a 64-bit register filled from it); a string is
// written straight into the repeat layer's output block from its last byte back, and the
// Checksum is summed over each block as it is handed to the sink. What is read ahead is given
// back to the source when the file is done, so that the input stands where a byte-at-a-time
// reader would leave it.

#include <array>
#include <cstdint>

#include "common/block_size.h"
#include "common/byte_stream.h"
#include "common/container.h"
#include "common/input_block.h"
#include "formats/repeat/repeat_layer.h"
#include "formats/vimbled/string_table.h"

namespace vimbled {

constexpr std::uint16_t EndCode = 256;
constexpr std::uint16_t ResetCode = 257;
constexpr std::uint16_t DiscardedCodeLow = 258;
constexpr std::uint16_t DiscardedCodeHigh = 259;
constexpr std::uint8_t RepeatMarker = repeat::RepeatMarker;
static_assert(RepeatMarker == StringMarker);
constexpr std::size_t DecodeStackSize = 4096;
constexpr std::size_t InputBlockSize = common::blockSize(32768, 37);
// The bit register may still hold up to eight whole bytes of the block before, which are given
// back when the payload ends: the input block keeps that many in front of a new one.
static_assert(common::InputKeep >= 8);
// The expanded bytes go out in the repeat layer's blocks; behind the block there is room for
// the rest of a string that begins in it (at most DecodeStackSize bytes, which may be more
// than one block in the tiny-block build).
constexpr std::size_t OutputBufferSize = repeat::OutputBlockSize;
static_assert(DecodeStackSize <= repeat::BlockRoom);

// All decoder state of one vimbled file, owned by the caller (one per thread) and brought to
// its start values for each file by resetCodecState.
//
// The code reader's next bit is bit 63 of bitBuffer, and bitsHeld bits from there on are read
// and not yet used (0 to 64). Every bit below them is 0 or the stream's next bit, never
// anything else, so that loading the same byte again at its place changes nothing. Between
// files bitsHeld is 0 to 7: the bits of the last byte that no code used.
//
// inputBlock holds the compressed bytes read ahead; its source is placed by the caller.
struct CodecState {
    StringTable table;
    std::uint64_t bitBuffer;     // bit register of the code reader
    std::int16_t bitsHeld;       // bits of bitBuffer read from the input and not yet used
    std::uint16_t previousCode;  // the code before the current one; RootMark when none
    std::uint16_t currentCode;   // the code being expanded, while the decode loop calls out
    std::uint16_t firstChar;     // first byte of the string expanded last
    bool skipAdd;                // set: no entry is added after the current code
    // The bytes of a string whose table entry does not say how long it is, last byte at the
    // bottom; and the string that the repeat layer takes apart when it holds a marker.
    std::array<std::uint8_t, DecodeStackSize> decodeStack;
    // The output: the repeat layer, its block (which the decode loop writes strings into),
    // the Checksum of what has been handed to the sink and its count.
    repeat::RepeatState repeatState;
    common::InputBlock<InputBlockSize> inputBlock;
    bool streamBroken;  // a malformed code stopped decoding of this file
    bool inputEnded;    // the input ended before EndCode
    // The header of the file being expanded; its name is the name buffer, in which the output
    // name is derived in place.
    common::ContainerHeader containerHeader;
};

// Brings `state` to its start values for a file, its expansion to go to `output`; the
// input block is emptied. Its source is the caller's to place. The 4096 entries of the
// table are not touched: startTable sets up what a payload reads.
void resetCodecState(CodecState& state, common::ByteSink* output = nullptr);

// Why decoding of a payload stopped.
enum class StreamEnd : std::uint8_t { EndCodeRead, InputEnded, InvalidCode };

// Reads the payload from the input block up to its EndCode and writes the expansion to the repeat
// layer's sink, every byte of it handed over (and in the Checksum) before it returns. Prints
// nothing. On return the next byte of the input block is the one right after the byte that
// held the last bit of EndCode; bytes read ahead beyond it stay in the block.
StreamEnd expandStream(CodecState& state);

// The careful expansion, which the decode loop takes for an entry whose length is not known
// (or whose chain is damaged): the chain of `code` is walked onto decodeStack, at most
// DecodeStackSize steps, and each byte goes through the repeat layer; firstChar is set. False,
// with nothing written, when the chain does not reach a root within the stack.
bool expandThroughStack(CodecState& state, std::uint16_t code);

// The next byte of the input, from the input block; EOF (-1) at the end of input.
inline int readInputByte(CodecState& state) {
    return common::nextInputByte(state.inputBlock);
}

// Gives the bytes read ahead back to the source, so that the input stands at the next byte
// readInputByte would give, and empties the block. A source that cannot take them back (a
// pipe) stays where it is.
void returnUnreadInput(CodecState& state);

}  // namespace vimbled
