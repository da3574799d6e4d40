#include "formats/vimbled/code_stream.h"

#include <cstring>

#include "common/bit_loads.h"
#include "common/leading_bytes.h"

namespace vimbled {

static_assert(LeadingByteCount == common::LeadingByteCount);

void resetCodecState(CodecState& s, common::ByteSink* output) {
    s.table.entryCount = 0;
    s.table.codeWidth = MinCodeWidth;
    s.table.codeLimit = (1u << MinCodeWidth) - 1;
    s.table.tableState = Growing;
    s.bitBuffer = 0;
    s.bitsHeld = 0;
    s.skipAdd = true;
    repeat::startRepeat(s.repeatState, output);
    common::emptyInputBlock(s.inputBlock);
    s.streamBroken = false;
    s.inputEnded = false;
}

// --- Input: the bit register over the input block. ---

namespace {

// The code reader's registers, kept in locals on the hot path and in the state between calls.
struct BitReader {
    std::uint64_t bits;  // next bit at bit 63
    unsigned held;       // bits read and not yet used, 0 to 64
    std::size_t pos;     // next byte of the input block
};

BitReader loadReader(const CodecState& s) {
    return {s.bitBuffer, static_cast<unsigned>(s.bitsHeld), s.inputBlock.next};
}

void storeReader(CodecState& s, const BitReader& r) {
    s.bitBuffer = r.bits;
    s.bitsHeld = static_cast<std::int16_t>(r.held);
    s.inputBlock.next = r.pos;
}

// Near the end of a block: one byte at a time, reading the next block when needed, until the
// register is full or the input ends.
BitReader refillSlowly(CodecState& s, BitReader r) {
    s.inputBlock.next = r.pos;
    common::refillMsbFirst(s.inputBlock, r.bits, r.held);
    r.pos = s.inputBlock.next;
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
    if (s.inputBlock.end - r.pos >= 8) {
        r.pos += common::loadMsbFirst(r.bits, r.held, s.inputBlock.bytes.data() + r.pos);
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

void returnUnreadInput(CodecState& s) {
    common::giveBackUnread(s.inputBlock);
    s.inputBlock.next = 0;
    s.inputBlock.end = 0;
    s.inputBlock.ended = false;
}

// --- Expansion. ---

namespace {

// Writes the string of `code`, which its entry says is `length` bytes long (1 to
// DecodeStackSize), into dst[0] to dst[length - 1], with room for eight bytes at dst: its first
// eight bytes from the entry at once, the rest from walking the chain from the string's last
// byte back, length - 8 steps, which must end at the entry of those first eight bytes. False
// when the walk ends elsewhere, which only a table built or damaged by other means can show;
// nothing outside dst[0] to dst[length - 1] is ever written but the eight bytes at dst.
inline bool writeString(const TableEntry* entries, unsigned code, std::size_t length,
                        std::uint8_t* dst) {
    const unsigned e = common::writeLeadingString(
        entries, code, length, dst,
        [](const TableEntry& entry) { return unsigned{entry.predecessor} & CodeMask; });
    return length <= LeadingByteCount || entries[e].length == LeadingByteCount;
}

}  // namespace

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
