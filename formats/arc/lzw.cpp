#include "formats/arc/lzw.h"

#include <algorithm>
#include <climits>

#include "common/bit_loads.h"
#include "common/leading_bytes.h"

namespace arc {

namespace {

// The code reader's registers, kept in locals by the decode loop; the input block's own place
// is brought up to date from `pos` around the calls that read the block.
struct Reader {
    std::uint64_t bits;  // next bit at bit 0
    unsigned held;       // bits in `bits` not yet used, 0 to 63
    std::size_t pos;     // next byte of the input block
};

// Near the end of the block: one byte at a time, reading the next block when this one is used
// up, until the register holds 56 bits or more, or the input ends.
Reader refill(Reader r, LzwInput& block) {
    block.next = r.pos;
    common::refillLsbFirst(block, r.bits, r.held);
    r.pos = block.next;
    return r;
}

// Passes over `count` bits, which end on a byte boundary; false when the input ends first.
[[gnu::noinline]] bool skipBits(Reader& r, std::size_t count, LzwInput& block) {
    if (count < r.held) {
        r.bits >>= count;
        r.held -= static_cast<unsigned>(count);
        return true;
    }
    // The whole bytes after those held: the group boundary is a byte boundary, and so is the
    // end of the bits held.
    std::size_t bytes = (count - r.held) / 8;
    r.bits = 0;
    r.held = 0;
    for (;;) {
        const std::size_t step = std::min(bytes, block.end - r.pos);
        r.pos += step;
        bytes -= step;
        if (bytes == 0) {
            return true;
        }
        block.next = r.pos;
        const bool more = common::refillInputBlock(block);
        r.pos = block.next;
        if (!more) {
            return false;
        }
    }
}

// Writes the string of `code` at dst, with room for eight bytes there: its leading bytes at
// once, the rest from its last byte back, length - 8 steps along the predecessors.
inline void writeString(const LzwEntry* entries, unsigned code, std::uint8_t* dst) {
    common::writeLeadingString(entries, code, entries[code].length, dst,
                               [](const LzwEntry& entry) { return unsigned{entry.predecessor}; });
}

// The entry for the string of `previous` followed by `suffix`.
inline void defineEntry(LzwEntry* entries, unsigned code, unsigned previous, std::uint8_t suffix) {
    const LzwEntry& base = entries[previous];
    LzwEntry& entry = entries[code];
    entry.predecessor = static_cast<std::uint16_t>(previous);
    entry.suffix = suffix;
    entry.length = static_cast<std::uint16_t>(base.length + 1);
    const unsigned shift = 8 * (base.length & 7);
    entry.leadingBytes = base.length < LeadingByteCount
                             ? base.leadingBytes | std::uint64_t{suffix} << shift
                             : base.leadingBytes;
}

}  // namespace

LzwResult expandLzw(LzwState& state, common::ByteSource& source, common::ByteSink& sink,
                    unsigned largestWidth) {
    LzwResult result;
    LzwInput& block = state.input;
    common::startInputBlock(block, source);
    LzwEntry* const entries = state.entries.data();
    for (unsigned b = 0; b < 256; ++b) {
        entries[b] = {b, 0, 1, static_cast<std::uint8_t>(b)};
    }
    const std::uint8_t* const input = block.bytes.data();
    std::uint8_t* const out = state.output.data();
    std::size_t fill = 0;
    bool sinkBroken = false;
    Reader r{0, 0, block.next};
    const unsigned tableLimit = 1u << largestWidth;

    unsigned width = MinCodeWidth;
    std::uint64_t mask = (1u << width) - 1;
    // The next free entry at which the width grows; never reached at the largest width.
    const auto growthPoint = [&] { return width < largestWidth ? 1u << width : UINT_MAX; };
    unsigned growAt = growthPoint();
    unsigned freeCode = FirstFreeCode;
    unsigned codesInGroup = 0;  // codes taken since the width began, modulo 8
    LzwEnd end = LzwEnd::InputEnded;

    // The next code into `code`; false when the input ends first.
    const auto readCode = [&](unsigned& code) {
        if (block.end - r.pos >= 8) {
            r.pos += common::loadLsbFirst(r.bits, r.held, input + r.pos);
        } else if (r.held < width) {
            r = refill(r, block);
            if (r.held < width) {
                return false;
            }
        }
        code = static_cast<unsigned>(r.bits & mask);
        r.bits >>= width;
        r.held -= width;
        codesInGroup = (codesInGroup + 1) & 7;
        return true;
    };
    // The rest of the group of eight codes in hand is unused.
    const auto toGroupBoundary = [&] {
        const std::size_t unused = codesInGroup == 0 ? 0 : (8 - codesInGroup) * std::size_t{width};
        codesInGroup = 0;
        return unused == 0 || skipBits(r, unused, block);
    };
    // Hands the output over once the block is full; false when the sink has failed.
    const auto flush = [&] {
        if (fill > 0 && !sinkBroken) {
            if (sink.write(out, fill)) {
                result.expanded += fill;
            } else {
                sinkBroken = true;
            }
        }
        fill = 0;
        return !sinkBroken;
    };

    for (;;) {
        // At the start or after a clear: no previous code, and the first adds nothing.
        unsigned code;
        if (!readCode(code)) {
            break;
        }
        if (code == ClearCode) {
            if (!toGroupBoundary()) {
                break;
            }
            continue;
        }
        if (code > 0xFF) {
            end = LzwEnd::InvalidCode;
            break;
        }
        out[fill++] = static_cast<std::uint8_t>(code);
        unsigned previous = code;
        auto previousFirst = static_cast<std::uint8_t>(code);  // first byte of its string
        bool cleared = false;
        for (;;) {
            if (fill >= LzwOutputBlockSize && !flush()) {
                break;
            }
            if (freeCode >= growAt) {
                if (!toGroupBoundary()) {
                    break;
                }
                ++width;
                mask = (std::uint64_t{1} << width) - 1;
                growAt = growthPoint();
            }
            if (!readCode(code)) {
                break;
            }
            std::uint8_t first;
            if (code < freeCode) {
                if (code == ClearCode) {
                    cleared = true;
                    break;
                }
                writeString(entries, code, out + fill);
                fill += entries[code].length;
                first = static_cast<std::uint8_t>(entries[code].leadingBytes);
                if (freeCode < tableLimit) {
                    defineEntry(entries, freeCode, previous, first);
                    ++freeCode;
                }
            } else if (code == freeCode && freeCode < tableLimit) {
                // Not yet defined: the previous string and its own first byte, which is also
                // the new entry's string.
                first = previousFirst;
                defineEntry(entries, freeCode, previous, first);
                ++freeCode;
                writeString(entries, code, out + fill);
                fill += entries[code].length;
            } else {
                end = LzwEnd::InvalidCode;
                break;
            }
            previous = code;
            previousFirst = first;
        }
        if (!cleared || !toGroupBoundary()) {
            break;
        }
        width = MinCodeWidth;
        mask = (1u << width) - 1;
        growAt = growthPoint();
        freeCode = FirstFreeCode;
    }
    flush();
    result.consumed = block.sourceGave;
    result.end = sinkBroken ? LzwEnd::WriteFailed : end;
    return result;
}

}  // namespace arc
