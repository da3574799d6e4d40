#pragma once

// The LZSS layer of an LZH payload. A literal symbol stands for one byte; a length symbol
// stands for a copy of 3 to 60 bytes from the last 2048 expanded bytes, kept in a ring, at a
// position that follows the symbol in the stream; EndSymbol ends the payload. Other formats
// use the same layer with their own symbols and ring (LzssParameters). A position is a
// prefix code for its upper six bits, looked up in two 256-entry tables indexed by the next
// 8 bits, followed by five or six raw low bits, as the payload revision says. The window
// starts as 1988 spaces and 60 zeros with windowPos at 1988, so the first match may copy from
// either. Fixed storage; nothing allocated.

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/block_size.h"
#include "formats/lzh/byte_streams.h"
#include "formats/lzh/huffman.h"

namespace lzh {

// What sets one format's LZSS layer apart: its symbols, its ring and how the ring starts.
// Symbols 0 to 255 are literals; with endSymbol, 256 ends the payload and the lengths follow
// it, otherwise they begin at 256 and the payload ends with its input. The length symbols
// stand for the longest lengths up to maxMatch, one each, from the shortest up. The ring holds
// windowFill at places 0 to windowStart - 1 and zeros from windowStart on, where writing begins.
struct LzssParameters {
    std::uint16_t symbolCount;
    bool endSymbol;
    std::uint16_t windowSize;  // a power of two
    std::uint16_t windowStart;
    std::uint8_t windowFill;
    std::uint16_t maxMatch;

    constexpr std::uint16_t firstLength() const { return endSymbol ? 257 : 256; }
    constexpr std::uint16_t minMatch() const {
        return static_cast<std::uint16_t>(maxMatch + 1 - (symbolCount - firstLength()));
    }
    // A length symbol s copies s - lengthOffset bytes.
    constexpr std::uint16_t lengthOffset() const {
        return static_cast<std::uint16_t>(firstLength() - minMatch());
    }
};

// The LZH payload: 315 symbols with the end mark, lengths 3 to 60, a ring of 2048 that starts
// as 1988 spaces and 60 zeros, written from 1988 on: the window size less the longest match.
constexpr LzssParameters LzhLzss{.symbolCount = 315,
                                 .endSymbol = true,
                                 .windowSize = 2048,
                                 .windowStart = 2048 - 60,
                                 .windowFill = 0x20,
                                 .maxMatch = 60};

constexpr std::uint16_t WindowSize = LzhLzss.windowSize;
constexpr std::uint16_t WindowMask = WindowSize - 1;  // every window index is reduced by it
constexpr std::uint16_t MaxMatch = LzhLzss.maxMatch;
constexpr std::uint16_t WindowStart = LzhLzss.windowStart;  // 1988
constexpr std::uint8_t WindowFill = LzhLzss.windowFill;     // the initial spaces
// A length symbol s copies s - LengthOffset bytes: 257 gives 3, 314 gives MaxMatch.
constexpr std::uint16_t LengthOffset = LzhLzss.lengthOffset();
static_assert(LengthOffset == 254 && LzhLzss.minMatch() == 3);
static_assert(LzhLzss.symbolCount == SymbolCount && EndSymbol == 256);

// The revision-dependent parameters of a position: the upper value u from the tables is
// shifted left by lowBits, and the low bits come from the accumulated bits under lowMask;
// lengthBias is what the code length L exceeds the further bits to read by. In both sets
// lowBits == 8 - lengthBias.
struct PositionCoding {
    std::uint8_t lowBits;
    std::uint16_t lowMask;  // 2^lowBits - 1
    std::uint8_t lengthBias;
};

// Significant revision 0x20: positions 0 to 2047.
constexpr PositionCoding FiveLowBits{.lowBits = 5, .lowMask = 0x1F, .lengthBias = 3};
// Significant revisions below 0x20: positions 0 to 4095; 2048 to 4095 reach the same bytes
// as 0 to 2047.
constexpr PositionCoding SixLowBits{.lowBits = 6, .lowMask = 0x3F, .lengthBias = 2};

// The canonical prefix code of the upper position values: each row gives a run of values u
// and the length L of their codes. Taken in order, each value fills the next 2^(8 - L)
// entries of both tables, so the code of u is the top L bits of the first index it fills.
struct PositionCodeRow {
    std::uint8_t firstUpper;
    std::uint8_t lastUpper;
    std::uint8_t codeLength;
};

constexpr std::size_t PositionTableSize = 256;
constexpr std::array<PositionCodeRow, 6> PositionCodeRows{{
    {.firstUpper = 0, .lastUpper = 0, .codeLength = 3},
    {.firstUpper = 1, .lastUpper = 3, .codeLength = 4},
    {.firstUpper = 4, .lastUpper = 11, .codeLength = 5},
    {.firstUpper = 12, .lastUpper = 23, .codeLength = 6},
    {.firstUpper = 24, .lastUpper = 47, .codeLength = 7},
    {.firstUpper = 48, .lastUpper = 63, .codeLength = 8},
}};

constexpr std::size_t positionEntriesFilled() {
    std::size_t entries = 0;
    for (const auto& row : PositionCodeRows) {
        entries += std::size_t{row.lastUpper - row.firstUpper + 1u} << (8 - row.codeLength);
    }
    return entries;
}
static_assert(positionEntriesFilled() == PositionTableSize,
              "the 64 upper values must fill exactly 256 entries");

enum class PositionField { Upper, CodeLength };

constexpr std::array<std::uint8_t, PositionTableSize> buildPositionTable(PositionField field) {
    std::array<std::uint8_t, PositionTableSize> table{};
    std::size_t index = 0;
    for (const auto& row : PositionCodeRows) {
        for (unsigned u = row.firstUpper; u <= row.lastUpper; ++u) {
            for (unsigned n = 0; n < (1u << (8 - row.codeLength)); ++n) {
                table[index++] =
                    field == PositionField::Upper ? static_cast<std::uint8_t>(u) : row.codeLength;
            }
        }
    }
    return table;
}

// The upper value u (0 to 63) of a position, indexed by the next 8 bits of the stream.
inline constexpr std::array<std::uint8_t, PositionTableSize> positionUpper =
    buildPositionTable(PositionField::Upper);
// The length L (3 to 8) of the prefix code of u, indexed the same way.
inline constexpr std::array<std::uint8_t, PositionTableSize> positionCodeLength =
    buildPositionTable(PositionField::CodeLength);

// Expanded bytes wait in the window until this many have come, then go to the output as one
// block; a symbol adds at most maxMatch, so none is overwritten before it has gone out.
constexpr auto OutputBlockSize = static_cast<std::uint16_t>(common::blockSize(1024, 31));

// The window and the position parameters, one per file being decoded (in LzhState). windowPos
// and outputPos are always 0 to windowSize - 1: the place of the next expanded byte, and of
// the first one that has not gone to the output yet (they are equal when none waits).
template <LzssParameters P>
struct LzssWindow {
    static_assert((P.windowSize & (P.windowSize - 1)) == 0, "the ring is a power of two");
    static_assert(P.windowStart < P.windowSize && P.minMatch() >= 1 && P.maxMatch <= P.windowSize);
    static_assert(OutputBlockSize + P.maxMatch <= P.windowSize,
                  "a waiting byte would be overwritten");
    static constexpr LzssParameters Parameters = P;
    static constexpr std::uint16_t Mask = P.windowSize - 1;
    using Model = AdaptiveModel<P.symbolCount>;

    std::array<std::uint8_t, P.windowSize> window;
    std::uint16_t windowPos;
    std::uint16_t outputPos;
    PositionCoding positionCoding;  // set before decodePayload, then unchanged
};

using SlidingWindow = LzssWindow<LzhLzss>;

// The operations below are defined in window_model.h, which only the files that make a
// format's code include: window.cpp makes that of the LZH payload.

// One match position, laid out as slidingWindow.positionCoding says: 0 to 2047 with five low
// bits, 0 to 4095 with six.
template <LzssParameters P>
std::uint16_t decodePosition(const LzssWindow<P>& slidingWindow,
                             AdaptiveModel<P.symbolCount>& huffmanModel, ByteStreams& byteStreams);

// Expands the payload from the input of byteStreams, which stands at its first byte, up to
// and including EndSymbol, to its output in blocks. On return the input stands just after the
// byte that holds the last bit of EndSymbol. Whatever ends decoding early, every byte expanded
// before it has been handed to the output; a write that fails on the way ends it with
// WriteError. Without an end symbol, decoding goes on until the input ends: it returns when
// the bits left form no whole code, or no whole position after a length symbol.
template <LzssParameters P>
void decodePayload(LzssWindow<P>& slidingWindow, AdaptiveModel<P.symbolCount>& huffmanModel,
                   ByteStreams& byteStreams);

// Hands the bytes waiting in the window, from outputPos up to windowPos, to the output
// through emitBlock.
template <LzssParameters P>
void writeWaitingBytes(LzssWindow<P>& slidingWindow, ByteStreams& byteStreams);

// The LZH payload's code is made once, in window.cpp.
extern template std::uint16_t decodePosition(const SlidingWindow&, HuffmanModel&, ByteStreams&);
extern template void decodePayload(SlidingWindow&, HuffmanModel&, ByteStreams&);
extern template void writeWaitingBytes(SlidingWindow&, ByteStreams&);

}  // namespace lzh
