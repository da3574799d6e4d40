#include "formats/arc/lzw.h"

#include <bit>
#include <climits>
#include <cstring>

namespace arc {

namespace {

// The code reader's registers, kept in locals by the decode loop.
struct Reader {
    std::uint64_t bits;  // next bit at bit 0
    unsigned held;       // bits in `bits` not yet used, 0 to 64
    std::size_t pos;     // next byte of the input block
    std::size_t end;     // end of the bytes read into the input block
};

inline std::uint64_t loadLittleEndian(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) {
        v = __builtin_bswap64(v);
    }
    return v;
}

// Eight bytes at once, while the block has them: as many whole ones as fit are taken, and the
// bits of the next one that land above them are the very bits it brings when it is taken. A
// code has just been taken whenever this runs again, so r.held is at most 55 here.
inline void loadEightBytes(Reader& r, const std::uint8_t* input) {
    r.bits |= loadLittleEndian(input + r.pos) << r.held;
    const unsigned n = (63 - r.held) >> 3;
    r.pos += n;
    r.held += 8 * n;
}

// Reads more of the source behind the bytes not yet taken, which move to the front of the
// block, until eight bytes are there or the source ends.
void readBlock(Reader& r, LzwState& s, common::ByteSource& source, LzwResult& result) {
    const std::size_t keep = r.end - r.pos;
    std::memmove(s.input.data(), s.input.data() + r.pos, keep);
    r.pos = 0;
    r.end = keep;
    while (!s.inputEnded && r.end < LeadingByteCount) {
        const std::size_t n = source.read(s.input.data() + r.end, LzwInputBlockSize - r.end);
        if (n == 0) {
            s.inputEnded = true;
        }
        result.consumed += n;
        r.end += n;
    }
}

// Near the end of the block: the next block read, then eight bytes at once or, at the end of
// the input, one at a time while there are any.
[[gnu::noinline]] Reader refill(Reader r, LzwState& s, common::ByteSource& source,
                                LzwResult& result) {
    readBlock(r, s, source, result);
    if (r.end - r.pos >= LeadingByteCount) {
        loadEightBytes(r, s.input.data());
        return r;
    }
    while (r.held <= 56 && r.pos < r.end) {
        r.bits |= std::uint64_t{s.input[r.pos++]} << r.held;
        r.held += 8;
    }
    return r;
}

// Passes over `count` bits, which end on a byte boundary; false when the input ends first.
[[gnu::noinline]] bool skipBits(Reader& r, std::size_t count, LzwState& s,
                                common::ByteSource& source, LzwResult& result) {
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
        const std::size_t step = std::min(bytes, r.end - r.pos);
        r.pos += step;
        bytes -= step;
        if (bytes == 0) {
            return true;
        }
        readBlock(r, s, source, result);
        if (r.pos == r.end) {
            return false;
        }
    }
}

// Writes the string of `code` at dst, with room for eight bytes there: its leading bytes at
// once, the rest from its last byte back, length - 8 steps along the predecessors.
inline void writeString(const LzwEntry* entries, unsigned code, std::uint8_t* dst) {
    const LzwEntry& entry = entries[code];
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(dst, &entry.leadingBytes, sizeof entry.leadingBytes);
    } else {
        for (std::size_t i = 0; i < LeadingByteCount; ++i) {
            dst[i] = static_cast<std::uint8_t>(entry.leadingBytes >> (8 * i));
        }
    }
    const std::size_t length = entry.length;
    if (length > LeadingByteCount) {
        unsigned e = code;
        for (std::uint8_t* p = dst + length - 1; p >= dst + LeadingByteCount; --p) {
            *p = entries[e].suffix;
            e = entries[e].predecessor;
        }
    }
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
    state.inputEnded = false;
    LzwEntry* const entries = state.entries.data();
    for (unsigned b = 0; b < 256; ++b) {
        entries[b] = {b, 0, 1, static_cast<std::uint8_t>(b)};
    }
    const std::uint8_t* const input = state.input.data();
    std::uint8_t* const out = state.output.data();
    std::size_t fill = 0;
    bool sinkBroken = false;
    Reader r{0, 0, 0, 0};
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
        if (r.end - r.pos >= LeadingByteCount) {
            loadEightBytes(r, input);
        } else if (r.held < width) {
            r = refill(r, state, source, result);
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
        return unused == 0 || skipBits(r, unused, state, source, result);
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
    result.end = sinkBroken ? LzwEnd::WriteFailed : end;
    return result;
}

}  // namespace arc
