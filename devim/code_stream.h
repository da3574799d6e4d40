#pragma once

// The code stream of a vimbled payload: codes of 9 to 12 bits packed most significant bit
// first with no byte alignment, run through the LZW loop over the string table, each code
// expanded through an explicit stack, and every expanded byte passed through the repeat
// layer (0x90 marks a run) before it is written and added to the Checksum.

#include <array>
#include <cstdint>
#include <cstdio>

#include "common/container.h"
#include "devim/string_table.h"

namespace devim {

constexpr std::uint16_t EndCode = 256;
constexpr std::uint16_t ResetCode = 257;
constexpr std::uint16_t DiscardedCodeLow = 258;
constexpr std::uint16_t DiscardedCodeHigh = 259;
constexpr std::uint8_t RepeatMarker = 0x90;
constexpr std::size_t DecodeStackSize = 4096;
constexpr std::size_t OutputBufferSize = 16384;

// All decoder state of devim, one instance for the run, brought to its start values for each
// file by resetCodecState. Between codes bitsHeld is 0 to 7 and the held bits sit in bits
// 8 - bitsHeld to 7 of bitBuffer, every lower bit 0.
struct CodecState {
    StringTable table;
    std::uint32_t bitBuffer;     // bit accumulator of the code reader
    std::int16_t bitsHeld;       // bits of the last byte read that no code has used yet
    std::uint16_t previousCode;  // the code before the current one; RootMark when none
    std::uint16_t firstChar;     // first byte of the string expanded last
    bool skipAdd;                // set: no entry is added after the current code
    std::array<std::uint8_t, DecodeStackSize> decodeStack;  // one string, last byte at bottom
    bool repeatPending;         // a RepeatMarker was taken, its count byte is awaited
    std::uint8_t lastByte;      // last literal byte written, copied by a repeat count
    common::Checksum checksum;  // sum of every byte written to the output
    // Expanded bytes not yet handed to the output stream: writing them one at a time through
    // the C library costs more than the whole expansion.
    std::array<std::uint8_t, OutputBufferSize> outputBuffer;
    std::size_t outputFill;
    std::uint64_t outputTotal;  // bytes handed to the output stream for this file
    bool streamBroken;          // a malformed code stopped decoding of this file
    bool inputEnded;            // the input ended before EndCode
    std::FILE* input;           // placed and closed by the driver
    std::FILE* output;
};

extern CodecState codecState;

void resetCodecState();

// Why decoding of a payload stopped.
enum class StreamEnd : std::uint8_t { EndCodeRead, InputEnded, InvalidCode };

// Reads the payload from codecState.input up to its EndCode and writes the expansion to
// codecState.output, every byte of it handed over before it returns. Prints nothing. On
// return the input stands right after the byte that held the last bit of EndCode.
StreamEnd expandStream();

// expandStream, reporting an unexpected end of input and a malformed code stream itself.
void decodeStream();

// The next code, never 258 or 259; EndCode, with inputEnded set, at an early end of input.
std::uint16_t readCode();

// Writes the string of `code` through the repeat layer; gives skipAdd.
bool expandCode(std::uint16_t code);

void decodeRepeatByte(std::uint8_t b);

// Hands the buffered expanded bytes to the output stream; decodeStream does so before it
// returns. A failed write leaves the stream's error indicator set.
void flushOutput();

}  // namespace devim
