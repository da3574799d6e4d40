#pragma once

// The code stream of a vimbled payload: codes of 9 to 12 bits packed most significant bit
// first with no byte alignment, run through the LZW loop over the string table, each code
// expanded into its bytes, and every expanded byte passed through the repeat layer (0x90
// marks a run) before it is written and added to the Checksum.
//
// Bytes move in blocks: the compressed file is read ahead into inputBuffer, and the code
// reader draws its bits from a 64-bit register filled from there; a string is written straight
// into outputBuffer from its last byte back, and the Checksum is summed over each block as it
// is handed to the output stream. What is read ahead is given back to the input stream when
// the file is done, so that the stream stands where a byte-at-a-time reader would leave it.

#include <array>
#include <cstdint>
#include <cstdio>

#include "common/block_size.h"
#include "common/byte_stream.h"
#include "common/container.h"
#include "common/file_identity.h"
#include "devim/string_table.h"

namespace devim {

constexpr std::uint16_t EndCode = 256;
constexpr std::uint16_t ResetCode = 257;
constexpr std::uint16_t DiscardedCodeLow = 258;
constexpr std::uint16_t DiscardedCodeHigh = 259;
constexpr std::uint8_t RepeatMarker = StringMarker;
constexpr std::size_t DecodeStackSize = 4096;
constexpr std::size_t InputBlockSize = common::blockSize(32768, 37);
// Bytes of the block before kept in front of a new one: the bit register may still hold up to
// eight whole bytes read from there, which are given back when the payload ends.
constexpr std::size_t InputKeep = 8;
// The expanded bytes go out in blocks of OutputBufferSize; behind the block there is room for
// the rest of a string that begins in it (at most DecodeStackSize bytes, which may be more than
// one block in the tiny-block build).
constexpr std::size_t OutputBufferSize = common::blockSize(65536, 43);

// All decoder state of devim, one instance for the run, brought to its start values for each
// file by resetCodecState.
//
// The code reader's next bit is bit 63 of bitBuffer, and bitsHeld bits from there on are read
// and not yet used (0 to 64). Every bit below them is 0 or the stream's next bit, never
// anything else, so that loading the same byte again at its place changes nothing. Between
// files bitsHeld is 0 to 7: the bits of the last byte that no code used.
//
// inputBuffer holds the compressed bytes read ahead: inputPos (0 to inputEnd) is the next one,
// and the InputKeep bytes before a new block are the last ones of the block before.
struct CodecState {
    StringTable table;
    std::uint64_t bitBuffer;     // bit register of the code reader
    std::int16_t bitsHeld;       // bits of bitBuffer read from the input and not yet used
    std::uint16_t previousCode;  // the code before the current one; RootMark when none
    std::uint16_t firstChar;     // first byte of the string expanded last
    bool skipAdd;                // set: no entry is added after the current code
    // The bytes of a string whose table entry does not say how long it is, last byte at the
    // bottom; and the string that the repeat layer takes apart when it holds a marker.
    std::array<std::uint8_t, DecodeStackSize> decodeStack;
    bool repeatPending;         // a RepeatMarker was taken, its count byte is awaited
    std::uint8_t lastByte;      // last literal byte written, copied by a repeat count
    common::Checksum checksum;  // sum of every byte handed to the output; see flushOutput
    std::array<std::uint8_t, InputKeep + InputBlockSize> inputBuffer;
    std::size_t inputPos;
    std::size_t inputEnd;
    bool inputAtEnd;  // the input stream gave no more bytes
    // The most bytes the input may still give: what is left of a regular file of known size,
    // so that its last block is known as the last without asking for one more, or
    // common::UnknownSize.
    std::uint64_t inputLeft;
    // Expanded bytes not yet handed to the output stream: writing them one at a time through
    // the C library costs more than the whole expansion.
    std::array<std::uint8_t, OutputBufferSize + DecodeStackSize> outputBuffer;
    std::size_t outputFill;
    std::uint64_t outputTotal;  // bytes handed to the output stream for this file
    bool streamBroken;          // a malformed code stopped decoding of this file
    bool inputEnded;            // the input ended before EndCode
    std::FILE* input;           // placed and closed by the driver
    std::FILE* output;
    // When set, the expanded bytes go here instead of to `output`: the repeat layer of a
    // decoder that hands its bytes to a sink (an archive's members of methods 3 and 8).
    common::ByteSink* sink;
};

extern CodecState codecState;

// Brings codecState to its start values for a file; the read-ahead buffer is emptied.
void resetCodecState();

// Why decoding of a payload stopped.
enum class StreamEnd : std::uint8_t { EndCodeRead, InputEnded, InvalidCode };

// Reads the payload from codecState.input up to its EndCode and writes the expansion to
// codecState.output, every byte of it handed over (and in the Checksum) before it returns.
// Prints nothing. On return the next byte that readInputByte gives is the one right after the
// byte that held the last bit of EndCode; bytes read ahead beyond it stay in inputBuffer.
StreamEnd expandStream();

// expandStream, reporting an unexpected end of input and a malformed code stream itself; the
// input stream then stands right after the byte that held the last bit of EndCode.
void decodeStream();

// The next byte of codecState.input, from the read-ahead buffer; EOF at the end of input.
int readInputByte();

// Gives the bytes read ahead back to codecState.input, so that the stream stands at the next
// byte readInputByte would give. A stream that cannot seek (a pipe) stays where it is.
void returnUnreadInput();

// The next code, never 258 or 259; EndCode, with inputEnded set, at an early end of input.
std::uint16_t readCode();

// Writes the string of `code` through the repeat layer; gives skipAdd.
bool expandCode(std::uint16_t code);

// The repeat layer for one byte, for a decoder that produces its bytes one at a time: takes
// one expanded byte and writes no, one or several bytes to the output buffer.
void decodeRepeatByte(std::uint8_t b);

// The repeat layer for `count` expanded bytes at once, for a decoder that collects its bytes
// in blocks: the same bytes reach the output as decodeRepeatByte would write for each in turn.
void decodeRepeatBlock(const std::uint8_t* bytes, std::size_t count);

// Hands the buffered expanded bytes to the output stream (or codecState.sink when set) and
// adds them to the Checksum:
// codecState.checksum and codecState.outputTotal cover what has been flushed.
// expandStream flushes before it returns. A failed write leaves the stream's error indicator
// set.
void flushOutput();

}  // namespace devim
