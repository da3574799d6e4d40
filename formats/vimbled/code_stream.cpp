#include "formats/vimbled/code_stream.h"

#include <cstring>

#include "common/bit_loads.h"
#include "common/leading_bytes.h"

namespace vimbled {

static_assert(LeadingByteCount <= common::LeadingByteCount);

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

// The position of the next bit of the register in the input block, counted in bits from the
// block's first byte.
inline std::size_t bitPosition(const CodecState& s) {
    return 8 * s.inputBlock.next - static_cast<std::size_t>(s.bitsHeld);
}

// The register that stands at bit position bp: its byte position the byte after the one that
// holds bit bp (or bp / 8 itself when bp is at a byte's start), holding the rest of that byte.
inline BitReader registerAt(const CodecState& s, std::size_t bp) {
    const std::size_t pos = (bp + 7) >> 3;
    const auto held = static_cast<unsigned>(8 * pos - bp);
    const std::uint64_t bits =
        held == 0 ? 0 : std::uint64_t{s.inputBlock.bytes[pos - 1]} << (64 - held);
    return {bits, held, pos};
}

inline unsigned takeBits(BitReader& r, unsigned width) {
    const auto code = static_cast<unsigned>(r.bits >> (64 - width));
    r.bits <<= width;
    r.held -= width;
    return code;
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

// Writes the string of `code`, which its shape says is `length` bytes long (1 to
// DecodeStackSize), into dst[0] to dst[length - 1], with room for eight bytes at dst: its first
// six bytes from the shape at once, the rest from walking the chain from the string's last byte
// back, length - 6 steps, which must end at the entry of those first six bytes. False when the
// walk ends elsewhere, which only a table built or damaged by other means can show; nothing
// outside dst[0] to dst[length - 1] is ever written but the eight bytes at dst.
inline bool writeString(const TableEntry* entries, const std::uint64_t* shapes, unsigned code,
                        std::uint64_t shape, std::size_t length, std::uint8_t* dst) {
    const unsigned e = common::writeLeadingBytes<LeadingByteCount>(
        shape, code, length, dst, [entries](unsigned at, std::uint8_t& byte) {
            const TableEntry entry = entries[at];
            byte = entry.suffix;
            return unsigned{entry.predecessor} & CodeMask;
        });
    return length <= LeadingByteCount || shapeLength(shapes[e]) == LeadingByteCount;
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
// registers, the output fill, the table's count and width, the previous code, firstChar, the
// repeat layer's pending marker and last byte. The bytes it writes could otherwise be any of
// those fields, as far as the compiler can tell, and each would be read again after every
// string. They go back to the state before every call that works on the state itself (the
// repeat layer, the careful expansion, a full block, the filling in of the index) and come back
// from it after, and when the loop ends.
//
// The loop runs in three stages, each of which leaves out what cannot happen in it: the first
// code after a start or a reset, which adds no entry; the growing table, on which every other
// code adds one; and the full table, on which every code is 12 bits wide and already defined,
// as none can reach 4096, and reassigns an entry instead of adding one. Only the full table
// counts its unreferenced entries, which it first counts from the flags: the growing table has
// no use for the count.
void decodeCodes(CodecState& s) {
    StringTable& t = s.table;
    repeat::RepeatState& layer = s.repeatState;
    startTable(t);
    // The arrays are reached through the state, at fixed places in it, which keeps registers
    // free for the loop's own values.
    // The code reader, as the position of the next bit in the input block: bit 7 - bp % 8 of
    // byte bp / 8. The state keeps it as its bit register; the bits the register holds are
    // the last ones before its byte position, and the block keeps at least eight taken bytes in
    // front of that position, so that either form gives the other.
    std::size_t bp = bitPosition(s);
    std::size_t inEnd = s.inputBlock.end;
    std::size_t fill = layer.outputFill;
    unsigned count = t.entryCount;
    unsigned width = t.codeWidth;
    unsigned limit = t.codeLimit;
    unsigned previous = RootMark;
    unsigned current = RootMark;
    // Kept as wide as the registers, as is every value here that the loop may have to set
    // aside on the stack: a narrow store read back wide cannot be forwarded, and stalls.
    unsigned firstChar = s.firstChar & 0xFFu;
    bool pending = layer.repeatPending;
    // Set: the last byte written is the repeat layer's lastByte, at fill - 1, where the loop
    // leaves it until the layer itself is called or the block goes out.
    bool lastInOutput = false;

    // Every value of the loop goes to the state before a call and comes back from it after,
    // so that none is live across a call: the calls are all on rare paths, and the loop keeps
    // its values in registers that a call would otherwise make it set aside on every code.
    const auto save = [&] {
        t.entryCount = static_cast<std::uint16_t>(count);
        t.codeWidth = static_cast<std::uint8_t>(width);
        t.codeLimit = static_cast<std::uint16_t>(limit);
        t.tableState = count == TableSize ? Full : (count == TableSize - 1 ? AlmostFull : Growing);
        s.previousCode = static_cast<std::uint16_t>(previous);
        s.currentCode = static_cast<std::uint16_t>(current);
        s.firstChar = static_cast<std::uint16_t>(firstChar);
        s.skipAdd = previous == RootMark;
        layer.outputFill = fill;
        layer.repeatPending = pending;
        if (lastInOutput) {
            layer.lastByte = layer.outputBuffer[fill - 1];
        }
        storeReader(s, registerAt(s, bp));
    };
    const auto restore = [&] {
        count = t.entryCount;
        width = t.codeWidth;
        limit = t.codeLimit;
        previous = s.previousCode;
        current = s.currentCode;
        firstChar = s.firstChar & 0xFFu;
        fill = layer.outputFill;
        pending = layer.repeatPending;
        bp = bitPosition(s);
        inEnd = s.inputBlock.end;
    };

    // The next code, `bits` wide; false when the input ends first. A code of the stream is
    // whole or not there at all, just as reading its one or two new bytes one at a time finds
    // them or finds the end. While four bytes are left in the block from the code's first
    // byte, the code is taken from them at its bit position, the same work for every code;
    // nearer the end, the bit register takes the bytes one at a time, reading the next block
    // when it has to. A code has just been taken whenever the register is filled again, so it
    // holds at most 55 bits then and every shift stays within it.
    const auto readCode = [&](unsigned bits) __attribute__((always_inline)) {
        if (inEnd - (bp >> 3) >= 4) {
            // A code begins at most 7 bits into its first byte and is at most 12 bits wide:
            // four bytes hold it.
            const std::uint32_t word =
                common::loadBigEndian32(s.inputBlock.bytes.data() + (bp >> 3)) << (bp & 7);
            current = word >> (32 - bits);
            bp += bits;
            return true;
        }
        // Near the end of the block: the bit register, one byte at a time.
        save();
        BitReader r = loadReader(s);
        if (r.held < bits) {
            r = refillSlowly(s, r);
            if (r.held < bits) {
                // Every byte is used up, as a reader that found the end would leave it; the
                // bits of the last byte that no code took are held as ever.
                r.held %= 8;
                r.bits &= ~(~std::uint64_t{0} >> r.held);
                storeReader(s, r);
                s.inputEnded = true;
                return false;
            }
        }
        s.currentCode = static_cast<std::uint16_t>(takeBits(r, bits));
        storeReader(s, r);
        restore();
        return true;
    };

    // addEntry(previous, firstChar) without the index, which is filled in when the table
    // fills. previous is a code that has just been expanded, so its word is the plain code,
    // and the new entry is unreferenced. The width grows as countAddition has it. True at the
    // 4096th entry: the table is full.
    const auto add = [&]() __attribute__((always_inline)) {
        t.shapes[count] = extendedShape(t.shapes.data(), previous, firstChar);
        setChain(t.entries[count], previous, firstChar);
        t.referenced[count] = 0;
        if (++count >= limit) {
            if (width < MaxCodeWidth) {
                ++width;
                limit = 2 * limit + 1;
            } else if (count == TableSize) {
                return true;
            }
        }
        return false;
    };

    // Marks `current` as expanded and writes its string, the output handed over whenever a
    // block is full; false when its chain is damaged and nothing was written.
    const auto expandCurrent = [&]() __attribute__((always_inline)) {
        t.referenced[current] = 1;
        const std::uint64_t shape = t.shapes[current];
        const std::size_t length = shapeLength(shape);
        std::uint8_t* const dst = layer.outputBuffer.data() + fill;
        if (length - 1 < DecodeStackSize &&
            writeString(t.entries.data(), t.shapes.data(), current, shape, length, dst)) {
            // The first byte is the lowest of the leading bytes, at hand in the shape: read
            // back from the output, it would wait for the store that has just written it.
            firstChar = static_cast<unsigned>(shape) & 0xFFu;
            if ((shape & MarkerBit) == 0 && !pending) {
                // No marker in the string and none pending: the repeat layer would write
                // every byte as it is and remember the last one, where they already stand.
                fill += length;
                lastInOutput = true;
            } else {
                // The repeat layer writes from dst on, over the string: it works from a copy.
                std::memcpy(s.decodeStack.data(), dst, length);
                save();
                repeat::decodeRepeatBlock(layer, s.decodeStack.data(), length);
                restore();
                lastInOutput = false;
            }
        } else {
            // Length 0 (not known) or a damaged chain: the careful way.
            save();
            const bool whole = expandThroughStack(s, static_cast<std::uint16_t>(current));
            restore();
            lastInOutput = false;
            if (!whole) {
                return false;
            }
        }
        if (fill >= OutputBufferSize) {
            save();
            repeat::flushBlock(layer);
            restore();
            lastInOutput = false;  // lastByte is in the layer; the block may now be empty
        }
        return true;
    };

    for (;;) {
        // The first code after the start or a reset: no previous code, so no entry is added,
        // and a code not yet defined is malformed.
        previous = RootMark;
        if (!readCode(width)) {
            break;
        }
        if (current - EndCode < 4) {
            if (current == EndCode) {
                break;
            }
            if (current == ResetCode) {
                startTable(t);
                count = FirstFreeCode;
                width = MinCodeWidth;
                limit = t.codeLimit;
            }
            continue;  // 258 and 259 are discarded: nothing changes
        }
        if (current >= count) {
            s.streamBroken = true;
            break;
        }
        if (!expandCurrent()) {
            s.streamBroken = true;
            break;
        }
        previous = current;

        // The growing table: every code adds an entry.
        bool reset = false;
        for (;;) {
            if (!readCode(width)) {
                goto done;
            }
            if (current - EndCode < 4) {
                if (current == EndCode) {
                    goto done;
                }
                if (current == ResetCode) {
                    reset = true;
                    break;
                }
                continue;
            }
            if (current >= count) {
                // Not yet defined. A well-formed stream sends only code == entryCount: the
                // previous string followed by its own first byte, which firstChar still holds.
                // Its entry is added before it is expanded, and none after.
                if (current > count) {
                    s.streamBroken = true;
                    goto done;
                }
                const bool full = add();
                if (!expandCurrent()) {
                    s.streamBroken = true;
                    goto done;
                }
                previous = current;
                if (full) {
                    break;
                }
            } else {
                if (!expandCurrent()) {
                    s.streamBroken = true;
                    goto done;
                }
                const bool full = add();
                previous = current;
                if (full) {
                    break;
                }
            }
        }

        if (!reset) {
            // The full table, until a reset. The index is filled in when a reassignment
            // first needs it.
            t.entryCount = static_cast<std::uint16_t>(count);
            // The count of unreferenced entries lives in the table: the full loop is short of
            // registers, and the count is not on the path that each code waits for.
            t.unreferencedCount = static_cast<std::uint16_t>(countUnreferenced(t));
            for (;;) {
                if (!readCode(MaxCodeWidth)) {
                    goto done;
                }
                if (current - EndCode < 4) {
                    if (current == EndCode) {
                        goto done;
                    }
                    if (current == ResetCode) {
                        break;
                    }
                    continue;
                }
                // markReferenced, counted without a branch: which way it goes cannot be
                // foreseen.
                t.unreferencedCount =
                    static_cast<std::uint16_t>(t.unreferencedCount - (1u - t.referenced[current]));
                if (!expandCurrent()) {
                    s.streamBroken = true;
                    goto done;
                }
                if (t.unreferencedCount != 0) {
                    if (t.indexedCount != TableSize) {
                        save();
                        updateIndex(t);
                    }
                    // A reassignment trades one unreferenced entry for another, so nothing the
                    // loop holds in locals goes stale.
                    reassignIndexed(t, static_cast<std::uint16_t>(previous),
                                    static_cast<std::uint8_t>(firstChar));
                }
                previous = current;
            }
        }
        // ResetCode: the code reader, the repeat layer and the Checksum carry on unchanged.
        startTable(t);
        count = FirstFreeCode;
        width = MinCodeWidth;
        limit = t.codeLimit;
    }
done:
    if (s.inputEnded) {
        // The reader stands as readCode left it in the state.
        const BitReader ended = loadReader(s);
        save();
        storeReader(s, ended);
    } else {
        // After EndCode, or after the malformed code: the next byte read is the one after the
        // byte that held the code's last bit, which is what the register form gives.
        save();
    }
    if (count != TableSize) {
        t.unreferencedCount = static_cast<std::uint16_t>(countUnreferenced(t));
    }
}

}  // namespace

StreamEnd expandStream(CodecState& s) {
    decodeCodes(s);
    repeat::flushOutput(s.repeatState);
    return s.inputEnded ? StreamEnd::InputEnded
                        : (s.streamBroken ? StreamEnd::InvalidCode : StreamEnd::EndCodeRead);
}

}  // namespace vimbled
