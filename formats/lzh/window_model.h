#pragma once

// The code of the LZSS layer of window.h, for any LzssParameters. Only the files that make a
// format's code include it, with an explicit instantiation for their parameters: window.cpp
// for the LZH payload, and each other format for its own.

#include <algorithm>
#include <cstring>

#include "formats/lzh/huffman.h"
#include "formats/lzh/outcome.h"
#include "formats/lzh/window.h"

namespace lzh {

template <LzssParameters P>
std::uint16_t decodePosition(const LzssWindow<P>& slidingWindow,
                             AdaptiveModel<P.symbolCount>& huffmanModel, ByteStreams& byteStreams) {
    auto& m = huffmanModel;
    const PositionCoding& coding = slidingWindow.positionCoding;
    // The first L bits are the code of u; the lowBits bits after them are the low part of the
    // position. The stream ends inside the position exactly when reading its L + lowBits bits
    // one at a time would fail: the first 8 are needed to know L, then the rest.
    if (!haveBits(m, byteStreams, 8)) {
        failDecode(common::Outcome::UnexpectedEof);
    }
    const auto x = static_cast<unsigned>(m.bitRegister >> (BitRegisterSize - 8));
    const unsigned bits = positionCodeLength[x] + coding.lowBits;  // 8 to 14
    if (!haveBits(m, byteStreams, bits)) {
        failDecode(common::Outcome::UnexpectedEof);
    }
    const auto low =
        static_cast<unsigned>(m.bitRegister >> (BitRegisterSize - bits)) & coding.lowMask;
    m.bitRegister <<= bits;
    m.bitCount -= bits;
    return static_cast<std::uint16_t>((static_cast<unsigned>(positionUpper[x]) << coding.lowBits) |
                                      low);
}

template <LzssParameters P>
void writeWaitingBytes(LzssWindow<P>& slidingWindow, ByteStreams& byteStreams) {
    constexpr unsigned Mask = LzssWindow<P>::Mask;
    auto& s = slidingWindow;
    // The waiting bytes run to the end of the ring and on from its start at most once.
    while (s.outputPos != s.windowPos) {
        const unsigned end = s.windowPos > s.outputPos ? s.windowPos : P.windowSize;
        const unsigned count = end - s.outputPos;
        const unsigned from = s.outputPos;
        s.outputPos = static_cast<std::uint16_t>(end & Mask);
        emitBlock(byteStreams, &s.window[from], count);
    }
}

namespace detail {

// Internal to the file that makes the code, as the helpers of one decoder are, so that the
// compiler may fold each into its one caller.

// Copies the `length` bytes that start `distance` places back (1 to WindowSize) to windowPos.
template <LzssParameters P>
static void copyMatch(LzssWindow<P>& slidingWindow, unsigned distance, unsigned length) {
    constexpr unsigned Mask = LzssWindow<P>::Mask;
    auto& s = slidingWindow;
    const unsigned to = s.windowPos;
    const unsigned from = (to - distance) & Mask;
    s.windowPos = static_cast<std::uint16_t>((to + length) & Mask);
    if (distance >= length && from + length <= P.windowSize && to + length <= P.windowSize) {
        // The source ends before the first byte written and neither wraps round the ring: no
        // byte is read after it has been written, so one block copy gives the bytes of the copy
        // byte by byte. (A distance of WindowSize copies a place onto itself.)
        std::memmove(&s.window[to], &s.window[from], length);
        return;
    }
    // Byte by byte, each byte stored before the next is read, a source that overlaps the bytes
    // being written repeats them: the copy is the `distance` bytes from `from` over and over
    // (distance 1 repeats the last byte). A single block copy would get that wrong; copying
    // one byte at a time waits for each byte to be stored before it can be read again. So,
    // where nothing wraps: distance 1 is a fill with that byte, and otherwise blocks that
    // double, each read from `from` and written where the bytes so far end. After `copied`
    // bytes, a whole number of repeats, the bytes from `from` on are the repeats, distance +
    // copied of them, so the next block (at most that long) reads only bytes already final,
    // none of those it writes, and continues the repeats at the right place.
    if (from + length <= P.windowSize && to + length <= P.windowSize) {
        if (distance == 1) {
            std::memset(&s.window[to], s.window[from], length);
            return;
        }
        for (unsigned copied = 0; copied < length;) {
            const unsigned block = std::min(length - copied, distance + copied);
            std::memcpy(&s.window[to + copied], &s.window[from], block);
            copied += block;
        }
        return;
    }
    // Across the end of the ring, one byte at a time.
    for (unsigned k = 0; k < length; ++k) {
        s.window[(to + k) & Mask] = s.window[(from + k) & Mask];
    }
}

// Without an end symbol the stream ends with its input. True when the input has ended and the
// bits left, all of them in the register, form no whole code: the few bits that fill its last
// byte. Seen before the symbol is asked for, the end needs no failure to be thrown.
template <std::uint16_t Symbols>
static bool endsInsideCode(AdaptiveModel<Symbols>& huffmanModel, ByteStreams& byteStreams) {
    using Model = AdaptiveModel<Symbols>;
    auto& m = huffmanModel;
    haveBits(m, byteStreams, WalkLimit);  // as decodeSymbol does first
    const auto& block = byteStreams.inputBlock;
    if (m.bitCount >= WalkLimit || !block.ended || block.next != block.end) {
        return false;
    }
    std::uint64_t bits = m.bitRegister;
    unsigned n = m.child[Model::RootNode];
    for (unsigned count = m.bitCount; n < Model::LeafMark; --count) {
        if (count == 0) {
            return true;
        }
        n = m.child[n + static_cast<unsigned>(bits >> (BitRegisterSize - 1))];
        bits <<= 1;
    }
    return false;
}

// Without an end symbol: true when the input ends inside the position that follows a length
// symbol, which the bits that pad the last byte may stand for.
template <LzssParameters P>
static bool endsInsidePosition(const LzssWindow<P>& slidingWindow,
                               AdaptiveModel<P.symbolCount>& huffmanModel,
                               ByteStreams& byteStreams) {
    auto& m = huffmanModel;
    if (!haveBits(m, byteStreams, 8)) {
        return true;
    }
    const auto x = static_cast<unsigned>(m.bitRegister >> (BitRegisterSize - 8));
    return !haveBits(m, byteStreams, positionCodeLength[x] + slidingWindow.positionCoding.lowBits);
}

template <LzssParameters P>
static void expandSymbols(LzssWindow<P>& slidingWindow, AdaptiveModel<P.symbolCount>& huffmanModel,
                          ByteStreams& byteStreams) {
    constexpr unsigned Mask = LzssWindow<P>::Mask;
    auto& s = slidingWindow;
    for (;;) {
        if constexpr (!P.endSymbol) {
            if (endsInsideCode(huffmanModel, byteStreams)) {
                return;
            }
        }
        const std::uint16_t symbol = decodeSymbol(huffmanModel, byteStreams);
        if constexpr (P.endSymbol) {
            if (symbol == EndSymbol) {
                return;
            }
        }
        if (symbol < 256) {  // a literal
            s.window[s.windowPos] = static_cast<std::uint8_t>(symbol);
            s.windowPos = (s.windowPos + 1) & Mask;
        } else {
            // Position p names the byte p + 1 places before the first byte of the match; with
            // six low bits p may reach 4095, which in a ring of 2048 wraps to the same places as
            // p - 2048.
            const unsigned length = symbol - P.lengthOffset();
            if constexpr (!P.endSymbol) {
                if (endsInsidePosition(s, huffmanModel, byteStreams)) {
                    return;
                }
            }
            const unsigned distance = ((decodePosition(s, huffmanModel, byteStreams) & Mask) + 1u);
            detail::copyMatch(s, distance, length);
        }
        if (((s.windowPos - s.outputPos) & Mask) >= OutputBlockSize) {
            writeWaitingBytes(s, byteStreams);
        }
    }
}

}  // namespace detail

template <LzssParameters P>
void decodePayload(LzssWindow<P>& slidingWindow, AdaptiveModel<P.symbolCount>& huffmanModel,
                   ByteStreams& byteStreams) {
    auto& s = slidingWindow;
    resetBitInput(huffmanModel);
    initModel(huffmanModel);
    std::fill(s.window.begin(), s.window.begin() + P.windowStart, P.windowFill);
    // The places from windowStart on hold zeros; they are written for every payload, so that a
    // state used before starts from the same window as a fresh one.
    std::fill(s.window.begin() + P.windowStart, s.window.end(), std::uint8_t{0});
    s.windowPos = P.windowStart;
    s.outputPos = P.windowStart;
    try {
        detail::expandSymbols(s, huffmanModel, byteStreams);
    } catch (const DecodeFailure& failure) {
        // The bytes expanded before the end of the input still go out. A write that failed
        // has already ended the output.
        if (failure.outcome != common::Outcome::WriteError) {
            writeWaitingBytes(s, byteStreams);
        }
        throw;
    }
    writeWaitingBytes(s, byteStreams);
    giveBackBits(huffmanModel, byteStreams);
}

}  // namespace lzh
