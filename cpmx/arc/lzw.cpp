/*
 * Expands an LZW code stream by rebuilding, code by code, the string table the writer had.
 * expandLzw takes each code from a bit buffer that Decoder refills from the source, has
 * writeString put its string into the output block, and adds one entry made of the previous string
 * and one byte. Full blocks go to the sink through flush, and the last partial one after the loop.
 * All working storage is in the caller's LzwState, so one state serves one stream at a time.
 */
#include "cpmx/arc/lzw.h"

#include <cstring>

namespace arc {

namespace {

// What expandLzw keeps between two codes.
struct Decoder {
    LzwState& s;
    common::ByteSource& source;
    common::ByteSink& sink;
    LzwResult result;
    bool sinkBroken = false;

    // Makes `width` bits available; false when the input ends first.
    bool need(unsigned width) {
        // Refilling only while `held` is below `width`, at most 32 here, leaves no more than 39
        // bits held, well inside the 64-bit buffer.
        while (s.held < width) {
            if (s.inputPos == s.inputEnd) {
                if (s.inputEnded) {
                    return false;
                }
                const std::size_t n = source.read(s.input.data(), s.input.size());
                if (n == 0) {
                    s.inputEnded = true;
                    return false;
                }
                result.consumed += n;
                s.inputPos = 0;
                s.inputEnd = n;
            }
            s.bits |= std::uint64_t{s.input[s.inputPos++]} << s.held;
            s.held += 8;
        }
        return true;
    }

    // need(width) must have succeeded first, or `held` would wrap below zero.
    unsigned take(unsigned width) {
        const auto code = static_cast<unsigned>(s.bits & ((std::uint64_t{1} << width) - 1));
        s.bits >>= width;
        s.held -= width;
        return code;
    }

    // Skips `count` bits; false when the input ends first.
    bool skip(std::size_t count) {
        while (count > 0) {
            // Taken in parts because a group's rest can exceed the bit buffer: seven unused codes
            // of 13 bits are 91 bits.
            const unsigned part = count > 32 ? 32u : static_cast<unsigned>(count);
            if (!need(part)) {
                return false;
            }
            take(part);
            count -= part;
        }
        return true;
    }

    void flush() {
        if (s.outputFill > 0 && !sinkBroken) {
            if (sink.write(s.output.data(), s.outputFill)) {
                result.expanded += s.outputFill;
            } else {
                sinkBroken = true;
            }
        }
        // Emptied even when the sink has failed, so that later strings still find room in the
        // buffer.
        s.outputFill = 0;
    }

    // Writes the string of a defined entry at the end of the output, from its last byte back;
    // gives its first byte.
    std::uint8_t writeString(unsigned code) {
        // The fill is below the block size on entry, since a full block is flushed at once, so
        // even the longest string fits behind it.
        std::uint8_t* const start = s.output.data() + s.outputFill;
        std::size_t length = 1;
        if (code >= FirstFreeCode) {
            // The stored length tells where the string ends, which lets the backward walk write
            // each byte straight to its place without a reversal. When the loop stops, `code` is
            // the root, the string's first byte.
            length = s.length[code];
            for (std::uint8_t* p = start + length - 1; p > start; --p) {
                *p = s.suffix[code];
                code = s.predecessor[code];
            }
        }
        *start = static_cast<std::uint8_t>(code);
        s.outputFill += length;
        if (s.outputFill >= LzwOutputBlockSize) {
            flush();
        }
        return static_cast<std::uint8_t>(code);
    }
};

}  // namespace

LzwResult expandLzw(LzwState& state, common::ByteSource& source, common::ByteSink& sink,
                    unsigned largestWidth) {
    // The table arrays need no clearing: a code above the next free entry is refused, so entries
    // left by an earlier stream are never read.
    state.inputPos = 0;
    state.inputEnd = 0;
    state.bits = 0;
    state.held = 0;
    state.inputEnded = false;
    state.outputFill = 0;
    Decoder d{state, source, sink, {}};
    const unsigned tableLimit = 1u << largestWidth;

    unsigned width = MinCodeWidth;
    unsigned freeCode = FirstFreeCode;
    unsigned codesInGroup = 0;  // codes taken since the width began, modulo 8
    bool first = true;          // no previous code: at the start or after a clear
    unsigned previous = 0;
    std::uint8_t previousFirst = 0;  // first byte of the previous string
    LzwEnd end = LzwEnd::InputEnded;

    // The rest of the group of eight codes in hand is unused.
    const auto toGroupBoundary = [&] {
        // With three 9-bit codes taken, 5 * 9 = 45 bits are skipped; together with the 27 used
        // they make the group's 72 bits, or 9 bytes. A finished group skips nothing.
        const std::size_t unused = codesInGroup == 0 ? 0 : (8 - codesInGroup) * std::size_t{width};
        codesInGroup = 0;
        return d.skip(unused);
    };

    for (;;) {
        // Checked before the next code is read, as that code may already name the new entry. When
        // freeCode reaches 512, codes become 10 bits wide. The skip must still use the old width,
        // so it precedes the increment.
        if (freeCode >= (1u << width) && width < largestWidth) {
            if (!toGroupBoundary()) {
                break;
            }
            ++width;
        }
        if (!d.need(width)) {
            // Leaves `end` at InputEnded: too few bits for another code is how a stream normally
            // finishes.
            break;
        }
        const unsigned code = d.take(width);
        codesInGroup = (codesInGroup + 1) % 8;
        if (code == ClearCode) {
            // The rest of the group is measured in the width the clear code was read with, so this
            // too comes before the width is reset.
            if (!toGroupBoundary()) {
                break;
            }
            width = MinCodeWidth;
            freeCode = FirstFreeCode;
            first = true;
            continue;
        }
        if (first) {
            // The table is empty here, so only a plain byte can be expanded. A repeated clear code
            // never gets this far.
            if (code > 0xFF) {
                end = LzwEnd::InvalidCode;
                break;
            }
            previousFirst = d.writeString(code);
            previous = code;
            first = false;
            continue;
        }
        if (code > freeCode || (code == freeCode && freeCode == tableLimit)) {
            end = LzwEnd::InvalidCode;
            break;
        }
        std::uint8_t currentFirst;
        if (code == freeCode) {
            // Not yet defined: the previous string and its own first byte, which is also
            // the new entry's string.
            currentFirst = previousFirst;
            // The entry has to be complete before writeString walks it. After code 65, code 257
            // with freeCode 257 defines 65 followed by byte 65, length 2, and writes "AA".
            state.predecessor[freeCode] = static_cast<std::uint16_t>(previous);
            state.suffix[freeCode] = previousFirst;
            state.length[freeCode] = static_cast<std::uint16_t>(
                (previous >= FirstFreeCode ? state.length[previous] : 1) + 1);
            ++freeCode;
            d.writeString(code);
        } else {
            // Here the order is reversed: the new entry's last byte is the first byte of the
            // current string, known only once that string is written.
            currentFirst = d.writeString(code);
            // A full table takes no more entries, but its codes go on being expanded.
            if (freeCode < tableLimit) {
                state.predecessor[freeCode] = static_cast<std::uint16_t>(previous);
                state.suffix[freeCode] = currentFirst;
                state.length[freeCode] = static_cast<std::uint16_t>(
                    (previous >= FirstFreeCode ? state.length[previous] : 1) + 1);
                ++freeCode;
            }
        }
        previous = code;
        previousFirst = currentFirst;
        if (d.sinkBroken) {
            break;
        }
    }
    d.flush();
    // A failed write, including one in this last flush, takes precedence over how the code stream
    // ended.
    d.result.end = d.sinkBroken ? LzwEnd::WriteFailed : end;
    return d.result;
}

}  // namespace arc
