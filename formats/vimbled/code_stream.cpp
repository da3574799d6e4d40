#include "formats/vimbled/code_stream.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vimbled {

void resetCodecState(CodecState& s, common::ByteSink* output) {
    s.table.entryCount = 0;
    s.table.codeWidth = MinCodeWidth;
    s.table.codeLimit = (1u << MinCodeWidth) - 1;
    s.table.tableState = Growing;
    s.bitBuffer = 0;
    s.bitsHeld = 0;
    s.skipAdd = true;
    repeat::startRepeat(s.repeatState, output);
    s.inputPos = 0;
    s.inputEnd = 0;
    s.inputAtEnd = false;
    s.inputRead = 0;
    s.streamBroken = false;
    s.inputEnded = false;
}

// --- Input: blocks read ahead, and the bit register. ---

namespace {

// Reads the next block once the buffer is used up, keeping its last InputKeep bytes in front.
// False when the input gives no more bytes. Either way inputPos and inputEnd describe the
// buffer as it now stands: the kept bytes have moved to the front, so a reader that held a
// position in the old block takes inputPos again, whether a new block came or not.
bool fillInput(CodecState& s) {
    if (s.inputAtEnd) {
        return false;
    }
    const std::size_t keep = std::min(s.inputEnd, InputKeep);
    std::memmove(s.inputBuffer.data(), s.inputBuffer.data() + s.inputEnd - keep, keep);
    const std::size_t n = s.input->read(s.inputBuffer.data() + keep, InputBlockSize);
    s.inputRead += n;
    s.inputPos = keep;
    s.inputEnd = keep + n;
    // A source gives nothing at the end of the input or after an error; either way no byte
    // follows, as getc would have said. One that knows its length has ended once it says
    // nothing is left: asking again would only be told so.
    s.inputAtEnd = n == 0 || s.input->lengthLeft() == 0;
    return n > 0;
}

// The code reader's registers, kept in locals on the hot path and in the state between calls.
struct BitReader {
    std::uint64_t bits;  // next bit at bit 63
    unsigned held;       // bits read and not yet used, 0 to 64
    std::size_t pos;     // next byte of inputBuffer
};

BitReader loadReader(const CodecState& s) {
    return {s.bitBuffer, static_cast<unsigned>(s.bitsHeld), s.inputPos};
}

void storeReader(CodecState& s, const BitReader& r) {
    s.bitBuffer = r.bits;
    s.bitsHeld = static_cast<std::int16_t>(r.held);
    s.inputPos = r.pos;
}

inline std::uint64_t loadBigEndian(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::little) {
        v = __builtin_bswap64(v);
    }
    return v;
}

// Near the end of a block: one byte at a time, reading the next block when needed, until the
// register is full or the input ends.
[[gnu::noinline]] BitReader refillSlowly(CodecState& s, BitReader r) {
    while (r.held <= 56) {
        if (r.pos == s.inputEnd) {
            s.inputPos = r.pos;
            const bool more = fillInput(s);
            r.pos = s.inputPos;
            if (!more) {
                break;
            }
        }
        r.bits |= static_cast<std::uint64_t>(s.inputBuffer[r.pos++]) << (56 - r.held);
        r.held += 8;
    }
    return r;
}

// Makes `width` bits available in the register; false when the input ends first. A code of
// the stream is whole or not there at all, just as reading its one or two new bytes one at a
// time finds them or finds the end.
//
// While eight bytes are left in the block the register is topped up for every code, whether
// it needs bits or not: a fixed amount of work is cheaper than a branch that goes either way.
//
// A code has just been taken whenever this is called again, so r.held is at most 55 here and
// every shift below stays within the register.
inline bool needBits(CodecState& s, BitReader& r, unsigned width) {
    if (s.inputEnd - r.pos >= 8) {
        // Eight bytes at once; as many whole ones as fit are taken, and the bits of the next
        // one that land below them are the very bits it will bring when it is taken.
        r.bits |= loadBigEndian(s.inputBuffer.data() + r.pos) >> r.held;
        const unsigned n = (63 - r.held) >> 3;
        r.pos += n;
        r.held += 8 * n;
        return true;
    }
    if (r.held >= width) {
        return true;
    }
    r = refillSlowly(s, r);
    return r.held >= width;
}

inline unsigned takeBits(BitReader& r, unsigned width) {
    const auto code = static_cast<unsigned>(r.bits >> (64 - width));
    r.bits <<= width;
    r.held -= width;
    return code;
}

// After EndCode (or a malformed code): the whole bytes still in the register go back to the
// buffer, so that the next byte read is the one after the byte that held the code's last bit.
// Up to eight bytes go back, and the buffer still holds them: they are in the current block or
// among the InputKeep bytes kept in front of it.
void giveBackWholeBytes(BitReader& r) {
    r.pos -= r.held / 8;
    r.held %= 8;
    r.bits &= ~(~std::uint64_t{0} >> r.held);
}

}  // namespace

int readInputByte(CodecState& s) {
    if (s.inputPos == s.inputEnd && !fillInput(s)) {
        return EOF;
    }
    return s.inputBuffer[s.inputPos++];
}

void returnUnreadInput(CodecState& s) {
    const std::size_t ahead = s.inputEnd - s.inputPos;
    if (ahead > 0 && s.input != nullptr && s.input->giveBack(ahead)) {
        s.inputRead -= ahead;  // the bytes given back are the input's again
    }
    s.inputPos = 0;
    s.inputEnd = 0;
    s.inputAtEnd = false;
}

std::uint16_t readCode(CodecState& s) {
    BitReader r = loadReader(s);
    for (;;) {
        if (!needBits(s, r, s.table.codeWidth)) {
            r.held %= 8;
            r.bits &= ~(~std::uint64_t{0} >> r.held);
            storeReader(s, r);
            s.inputEnded = true;
            return EndCode;
        }
        const auto code = static_cast<std::uint16_t>(takeBits(r, s.table.codeWidth));
        if (code != DiscardedCodeLow && code != DiscardedCodeHigh) {
            storeReader(s, r);
            return code;
        }
    }
}

// --- Expansion. ---

namespace {

// The first min(length, 8) bytes of a string, from its entry, in one store of eight bytes;
// the bytes beyond the string's end are written over by whatever comes next.
inline void storeLeadingBytes(std::uint8_t* dst, std::uint64_t leading) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(dst, &leading, sizeof leading);
    } else {
        for (unsigned i = 0; i < LeadingByteCount; ++i) {
            dst[i] = static_cast<std::uint8_t>(leading >> (8 * i));
        }
    }
}

// Writes the string of `code`, which its entry says is `length` bytes long (1 to
// DecodeStackSize), into dst[0] to dst[length - 1], with room for eight bytes at dst. Its
// first eight bytes come from the entry at once; the rest from walking the chain from the
// string's last byte back, length - 8 steps, which must end at the entry of those first eight
// bytes. That gives the same bytes, in the same order, as the walk down to the root pushed onto
// the stack and popped off it again. False when the walk ends elsewhere, which only a table
// built or damaged by other means can show; nothing outside dst[0] to dst[length - 1] is ever
// written but the eight bytes at dst.
inline bool writeString(const TableEntry* entries, unsigned code, std::size_t length,
                        std::uint8_t* dst) {
    storeLeadingBytes(dst, entries[code].leadingBytes);
    if (length <= LeadingByteCount) {
        return true;
    }
    unsigned e = code;
    for (std::uint8_t* p = dst + length - 1; p >= dst + LeadingByteCount; --p) {
        *p = entries[e].suffix;
        e = entries[e].predecessor & CodeMask;
    }
    return entries[e].length == LeadingByteCount;
}

// The careful expansion, for an entry whose length is not known: the chain is walked onto the
// stack, at most DecodeStackSize steps, and each byte goes through the repeat layer. False,
// with nothing written, when the chain does not reach a root within the stack.
bool expandThroughStack(CodecState& s, std::uint16_t code) {
    const StringTable& t = s.table;
    std::size_t depth = 0;
    std::uint16_t e = code;
    while (e >= RootCount) {
        if (depth == DecodeStackSize) {
            return false;
        }
        const TableEntry& entry = t.entries[e];
        s.decodeStack[depth++] = entry.suffix;
        e = entry.predecessor & CodeMask;
    }
    s.firstChar = t.entries[e].suffix;
    repeat::decodeRepeatByte(s.repeatState, static_cast<std::uint8_t>(s.firstChar));
    while (depth > 0) {
        repeat::decodeRepeatByte(s.repeatState, s.decodeStack[--depth]);
    }
    return true;
}

// Writes the string of `code` (a defined code, already marked) through the repeat layer at
// outputBuffer[fill], fill below OutputBufferSize, so that a whole string fits in the room
// behind the block; gives the new fill and sets firstChar. Sets streamBroken when the chain is
// damaged.
inline std::size_t expandDefined(CodecState& s, std::uint16_t code, std::size_t fill) {
    repeat::RepeatState& out = s.repeatState;
    const TableEntry* const entries = s.table.entries.data();
    const TableEntry& entry = entries[code];
    const std::size_t length = entry.length;
    std::uint8_t* const dst = out.outputBuffer.data() + fill;
    if (length - 1 >= DecodeStackSize || !writeString(entries, code, length, dst)) {
        // Length 0 (not known) or a damaged chain.
        out.outputFill = fill;
        if (!expandThroughStack(s, code)) {
            s.streamBroken = true;
        }
        return out.outputFill;
    }
    s.firstChar = dst[0];
    if (!entry.holdsMarker && !out.repeatPending) {
        // No marker in the string and none pending: the repeat layer would write every byte
        // as it is and remember the last one, which is where they already stand.
        out.lastByte = dst[length - 1];
        return fill + length;
    }
    // The repeat layer writes from dst on, over the string: it works from a copy.
    std::memcpy(s.decodeStack.data(), dst, length);
    out.outputFill = fill;
    repeat::decodeRepeatBlock(out, s.decodeStack.data(), length);
    return out.outputFill;
}

// An undefined code: only code == entryCount, and never as the first code after the start or
// a reset, stands for the previous string followed by its own first byte, which firstChar
// still holds. False for any other.
inline bool defineOwnEntry(CodecState& s, std::uint16_t code) {
    StringTable& t = s.table;
    if (code > t.entryCount || s.previousCode == RootMark) {
        s.streamBroken = true;
        return false;
    }
    s.skipAdd = true;
    addEntry(t, s.previousCode, static_cast<std::uint8_t>(s.firstChar));
    return true;
}

}  // namespace

bool expandCode(CodecState& s, std::uint16_t code) {
    StringTable& t = s.table;
    if (code >= t.entryCount && !defineOwnEntry(s, code)) {
        return s.skipAdd;
    }
    markReferenced(t, code);
    repeat::RepeatState& out = s.repeatState;
    out.outputFill = expandDefined(s, code, out.outputFill);
    if (out.outputFill >= OutputBufferSize) {
        repeat::flushBlock(out);
    }
    return s.skipAdd;
}

namespace {

// The decode loop; it returns at EndCode, at the end of the input or at a malformed code.
//
// Everything the loop touches for every code lives in locals here: the code reader's
// registers, the output fill, the table's counters, the previous code, firstChar and skipAdd.
// The bytes it writes could otherwise be any of those fields, as far as the compiler can
// tell, and each would be read again after every string. They go back to the state before
// every call that works on the state itself (the repeat layer, the careful expansion, a full
// block, a reassignment) and come back from it after, and when the loop ends.
void decodeCodes(CodecState& s) {
    StringTable& t = s.table;
    repeat::RepeatState& layer = s.repeatState;
    startTable(t);
    TableEntry* const entries = t.entries.data();
    std::uint8_t* const out = layer.outputBuffer.data();
    BitReader r = loadReader(s);
    std::size_t fill = layer.outputFill;
    TableCounters c{t.entryCount, t.codeWidth, t.codeLimit, t.tableState};
    unsigned unreferenced = t.unreferencedCount;
    std::uint16_t previous = RootMark;
    std::uint16_t current = RootMark;
    auto firstChar = static_cast<std::uint8_t>(s.firstChar);
    bool skipAdd = s.skipAdd;

    const auto save = [&] {
        t.entryCount = static_cast<std::uint16_t>(c.entryCount);
        t.codeWidth = static_cast<std::uint8_t>(c.codeWidth);
        t.codeLimit = static_cast<std::uint16_t>(c.codeLimit);
        t.tableState = static_cast<std::uint8_t>(c.tableState);
        t.unreferencedCount = static_cast<std::uint16_t>(unreferenced);
        s.previousCode = previous;
        s.firstChar = firstChar;
        s.skipAdd = skipAdd;
        layer.outputFill = fill;
    };
    const auto restore = [&] {
        c = {t.entryCount, t.codeWidth, t.codeLimit, t.tableState};
        unreferenced = t.unreferencedCount;
        firstChar = static_cast<std::uint8_t>(s.firstChar);
        skipAdd = s.skipAdd;
        fill = layer.outputFill;
    };
    // addEntry(previous, firstChar) without the index, which reassignEntry fills in when it
    // first needs it. previous is a code that has just been expanded, so its word is the
    // plain code, with ReferencedFlag clear in the new entry.
    const auto add = [&] {
        entries[c.entryCount] = extendedEntry(entries, previous, firstChar);
        ++unreferenced;
        countAddition(c);
    };

    // Marks `current` as expanded and writes its string, the output handed over whenever a
    // block is full; false when its chain is damaged and nothing was written.
    const auto expandCurrent = [&] {
        // markReferenced, counted without a branch: which way it goes cannot be foreseen.
        std::uint16_t& word = entries[current].predecessor;
        unreferenced -= (word & ReferencedFlag) == 0;
        word |= ReferencedFlag;

        const TableEntry& entry = entries[current];
        const std::size_t length = entry.length;
        std::uint8_t* const dst = out + fill;
        if (length - 1 < DecodeStackSize && writeString(entries, current, length, dst)) {
            // The first byte is the lowest of the leading bytes and the last is the suffix,
            // both at hand in the entry: read back from the output, each would wait for the
            // store that has just written it.
            firstChar = static_cast<std::uint8_t>(entry.leadingBytes);
            if (!entry.holdsMarker && !layer.repeatPending) {
                // No marker in the string and none pending: the repeat layer would write
                // every byte as it is and remember the last one, where they already stand.
                layer.lastByte = entry.suffix;
                fill += length;
            } else {
                // The repeat layer writes from dst on, over the string: it works from a copy.
                std::memcpy(s.decodeStack.data(), dst, length);
                layer.outputFill = fill;
                repeat::decodeRepeatBlock(layer, s.decodeStack.data(), length);
                fill = layer.outputFill;
            }
        } else {
            // Length 0 (not known) or a damaged chain: the careful way.
            save();
            const bool whole = expandThroughStack(s, current);
            restore();
            if (!whole) {
                return false;
            }
        }
        if (fill >= OutputBufferSize) {
            layer.outputFill = fill;
            repeat::flushBlock(layer);
            fill = layer.outputFill;
        }
        return true;
    };
    const auto reset = [&] {
        // The code reader, the repeat layer and the Checksum carry on unchanged.
        save();
        startTable(t);
        restore();
        previous = RootMark;
        skipAdd = true;
    };
    // The table stays full until a reset: every code is 12 bits wide and already defined, as
    // none can reach 4096, and each one reassigns an entry instead of adding one. The loop
    // for that state leaves out what cannot happen in it. True after a reset, false when
    // decoding stops.
    const auto decodeOnFullTable = [&] {
        for (;;) {
            if (!needBits(s, r, MaxCodeWidth)) {
                s.inputEnded = true;
                return false;
            }
            current = static_cast<std::uint16_t>(takeBits(r, MaxCodeWidth));
            if (current >= EndCode && current <= DiscardedCodeHigh) {
                if (current == EndCode) {
                    return false;
                }
                if (current == ResetCode) {
                    reset();
                    return true;
                }
                continue;  // 258 and 259 are discarded: nothing changes
            }
            if (!expandCurrent()) {
                s.streamBroken = true;
                return false;
            }
            if (unreferenced != 0) {
                if (t.indexedCount != TableSize) {
                    // The first reassignment since the table filled: the index is filled in
                    // from the counters as they stand.
                    save();
                    updateIndex(t);
                }
                // A reassignment changes no counter (it trades one unreferenced entry for
                // another), so nothing the loop holds in locals goes stale.
                reassignIndexed(t, previous, firstChar);
            }
            previous = current;
        }
    };

    for (;;) {
        if (c.tableState == Full && !decodeOnFullTable()) {
            break;
        }
        if (!needBits(s, r, c.codeWidth)) {
            s.inputEnded = true;
            break;
        }
        current = static_cast<std::uint16_t>(takeBits(r, c.codeWidth));
        if (current >= EndCode && current <= DiscardedCodeHigh) {
            if (current == EndCode) {
                break;
            }
            if (current == ResetCode) {
                reset();
            }
            continue;  // 258 and 259 are discarded: nothing changes
        }
        if (current >= c.entryCount) {
            // Not yet defined. A well-formed stream sends only code == entryCount, and never
            // as the first code after the start or a reset: the previous string followed by
            // its own first byte, which firstChar still holds.
            if (current > c.entryCount || previous == RootMark) {
                s.streamBroken = true;
                break;
            }
            skipAdd = true;
            add();
        }
        if (!expandCurrent()) {
            s.streamBroken = true;
            break;
        }
        if (skipAdd) {
            skipAdd = false;  // no previous code, or the code defined its own entry
        } else {
            add();
        }
        previous = current;
    }
    if (s.inputEnded) {
        // Every byte is used up, as a reader that found the end would leave it; the bits of
        // the last byte that no code took are held as ever.
        r.held %= 8;
        r.bits &= ~(~std::uint64_t{0} >> r.held);
    } else {
        giveBackWholeBytes(r);  // after EndCode, or after the malformed code
    }
    save();
    storeReader(s, r);
}

}  // namespace

StreamEnd expandStream(CodecState& s) {
    decodeCodes(s);
    repeat::flushOutput(s.repeatState);
    return s.inputEnded ? StreamEnd::InputEnded
                        : (s.streamBroken ? StreamEnd::InvalidCode : StreamEnd::EndCodeRead);
}

}  // namespace vimbled
