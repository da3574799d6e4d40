#include "torvex/window.h"

#include <algorithm>

#include "torvex/byte_streams.h"
#include "torvex/huffman.h"
#include "torvex/outcome.h"

namespace torvex {

SlidingWindow slidingWindow;

std::uint16_t decodePosition() {
    HuffmanModel& m = huffmanModel;
    const PositionCoding& coding = slidingWindow.positionCoding;
    // The first L bits are the code of u; the lowBits bits after them are the low part of the
    // position. The stream ends inside the position exactly when reading its L + lowBits bits
    // one at a time would fail: the first 8 are needed to know L, then the rest.
    if (!haveBits(8)) {
        failDecode(Outcome::UnexpectedEof);
    }
    const auto x = static_cast<unsigned>(m.bitRegister >> (BitRegisterSize - 8));
    const unsigned bits = positionCodeLength[x] + coding.lowBits;  // 8 to 14
    if (!haveBits(bits)) {
        failDecode(Outcome::UnexpectedEof);
    }
    const auto low =
        static_cast<unsigned>(m.bitRegister >> (BitRegisterSize - bits)) & coding.lowMask;
    m.bitRegister <<= bits;
    m.bitCount -= bits;
    return static_cast<std::uint16_t>((positionUpper[x] << coding.lowBits) | low);
}

void decodePayload() {
    SlidingWindow& s = slidingWindow;
    resetBitInput();
    initModel();
    std::fill(s.window.begin(), s.window.begin() + WindowStart, WindowFill);
    // The last 60 places hold zeros, as at process start; they are written here too, so that
    // a second payload in the same process (a test, a fuzzer) starts from the same window.
    std::fill(s.window.begin() + WindowStart, s.window.end(), std::uint8_t{0});
    s.windowPos = WindowStart;
    std::FILE* const output = byteStreams.output;
    for (;;) {
        const std::uint16_t symbol = decodeSymbol();
        if (symbol == EndSymbol) {
            giveBackBits();
            return;
        }
        if (symbol < EndSymbol) {
            const auto b = static_cast<std::uint8_t>(symbol);
            emitByte(b, output);
            s.window[s.windowPos] = b;
            s.windowPos = (s.windowPos + 1) & WindowMask;
            continue;
        }
        const unsigned length = symbol - LengthOffset;
        const unsigned position = decodePosition();
        // Position p names the byte p + 1 places before the first byte of the match.
        // The copy goes one byte at a time, each byte stored before the next is read, so a
        // source that overlaps the bytes being written repeats them (p = 0 repeats the last
        // byte); a block copy would get that wrong.
        unsigned from = (s.windowPos - position - 1u) & WindowMask;
        for (unsigned k = 0; k < length; ++k) {
            const std::uint8_t b = s.window[from];
            from = (from + 1) & WindowMask;
            emitByte(b, output);
            s.window[s.windowPos] = b;
            s.windowPos = (s.windowPos + 1) & WindowMask;
        }
    }
}

}  // namespace torvex
