#include "formats/squeezed/huffman.h"

#include <cstring>

#include "common/bit_loads.h"

namespace squeezed {

namespace {

// Tops the bit buffer up to at least 56 bits (at most 63) while the input lasts.
inline void refillBits(HuffmanDecoder& d, InputBuffer& in) {
    common::refillLsbFirst(in, d.bitBuffer, d.bitsHeld);
}

inline void dropBits(HuffmanDecoder& d, unsigned count) {
    d.bitBuffer >>= count;
    d.bitsHeld -= count;
}

// Fills `lookup` by following every bit string of up to LookupBits bits from node 0. A bit
// string is handled once, whatever node it reaches, so a table with cycles costs no more
// than a tree: at most 2 * LookupSize steps.
void buildLookup(HuffmanDecoder& d) {
    struct Pending {
        std::uint16_t node;
        std::uint16_t depth;  // bits followed to reach it, 0 to LookupBits - 1
        std::uint16_t path;   // those bits, the first one lowest
    };
    // Each step takes one item and puts back at most two, one level deeper: never more than
    // one waiting sibling per level, and the item being followed.
    std::array<Pending, LookupBits + 1> pending;
    std::size_t waiting = 0;
    pending[waiting++] = {0, 0, 0};
    while (waiting > 0) {
        const Pending item = pending[--waiting];
        if (item.depth == d.nodeCount) {
            // A node reached after as many bits as there are nodes: the walk has gone round
            // a cycle, whatever bit follows.
            const auto entry =
                static_cast<std::uint16_t>(LeafFlag | (item.depth << LengthShift) | CycleSymbol);
            for (std::size_t i = item.path; i < LookupSize; i += std::size_t{1} << item.depth) {
                d.lookup[i] = entry;
            }
            continue;
        }
        const auto depth = static_cast<std::uint16_t>(item.depth + 1);
        for (std::uint16_t bit = 0; bit < 2; ++bit) {
            const std::int16_t child = d.children[item.node][bit];
            const auto path = static_cast<std::uint16_t>(item.path | (bit << item.depth));
            if (child < 0) {
                // A code of `depth` bits: every index whose low `depth` bits are the path.
                const auto entry =
                    static_cast<std::uint16_t>(LeafFlag | (depth << LengthShift) | (-(child + 1)));
                for (std::size_t i = path; i < LookupSize; i += std::size_t{1} << depth) {
                    d.lookup[i] = entry;
                }
            } else if (depth == LookupBits) {
                d.lookup[path] = static_cast<std::uint16_t>(child);
            } else {
                pending[waiting++] = {static_cast<std::uint16_t>(child), depth, path};
            }
        }
    }
}

// Fills `runs` from `lookup`: the first code, when it is a byte's, then each next one while
// it is a byte's too and fits in the bits left. Those bits are the index shifted down by the
// codes taken; the bits above them are unknown, so a code is taken only when its length says
// it is decided within them.
void buildRuns(HuffmanDecoder& d) {
    for (std::size_t i = 0; i < LookupSize; ++i) {
        std::uint32_t run = 0;
        unsigned used = 0;
        unsigned taken = 0;
        while (taken < RunLimit) {
            const std::uint16_t entry = d.lookup[i >> used];
            const unsigned length = (entry >> LengthShift) & 0xF;
            if ((entry & LeafFlag) == 0 || (entry & SymbolMask) >= EndSymbol ||
                length > LookupBits - used) {
                break;
            }
            run |= static_cast<std::uint32_t>(entry & 0xFF) << (8 * taken);
            used += length;
            ++taken;
        }
        d.runs[i] = taken == 0 ? 0 : run | (used << RunLengthShift) | (taken << RunCountShift);
    }
}

}  // namespace

TableRead readNodeTable(HuffmanDecoder& d, InputBuffer& in, std::uint16_t nodeCount) {
    d.nodeCount = nodeCount;
    d.bitBuffer = 0;
    d.bitsHeld = 0;
    for (std::size_t node = 0; node < nodeCount; ++node) {
        for (std::size_t bit = 0; bit < 2; ++bit) {
            const int low = nextByte(in);
            const int high = nextByte(in);
            if (high < 0) {
                return TableRead::InputEnded;
            }
            const auto value =
                static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
            if (value < EndChild || value >= static_cast<int>(nodeCount)) {
                return TableRead::InvalidChild;
            }
            d.children[node][bit] = value;
        }
    }
    if (nodeCount > 0) {
        buildLookup(d);
        buildRuns(d);
    }
    return TableRead::Read;
}

namespace {

// A code longer than LookupBits, from the node its first LookupBits bits reach, one node per
// bit. A tree of nodeCount nodes has no code longer than nodeCount bits; a longer walk has gone
// round a cycle. The symbol, or -1 when the input ends inside the code, or -2 for a cycle.
[[gnu::noinline]] int walkLongCode(HuffmanDecoder& d, InputBuffer& in, unsigned node) {
    for (unsigned steps = LookupBits;; ++steps) {
        if (steps >= d.nodeCount) {
            return -2;
        }
        if (d.bitsHeld == 0) {
            refillBits(d, in);
            if (d.bitsHeld == 0) {
                return -1;
            }
        }
        const std::int16_t child = d.children[node][d.bitBuffer & 1];
        dropBits(d, 1);
        if (child < 0) {
            return -(child + 1);
        }
        node = static_cast<unsigned>(child);
    }
}

}  // namespace

PayloadEnd decodePayload(HuffmanDecoder& d, InputBuffer& in, repeat::RepeatState& output) {
    // The bit register lives in locals here and in the decoder around the calls that use it.
    std::uint64_t bits = d.bitBuffer;
    unsigned held = d.bitsHeld;
    // The input's place too: in.next is brought up to date from `next` before anything else
    // reads the input.
    std::size_t next = in.next;
    const auto syncInput = [&in, &next] { in.next = next; };
    std::size_t count = 0;  // decoded bytes waiting in d.symbols
    // Stores the bytes of a run entry (four bytes, the count says how many hold) and takes
    // their bits.
    const auto takeRun = [&d, &count, &bits, &held](std::uint32_t run) {
        std::uint8_t* const at = d.symbols.data() + count;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(at, &run, sizeof run);  // the fourth byte is written over
        } else {
            at[0] = static_cast<std::uint8_t>(run);
            at[1] = static_cast<std::uint8_t>(run >> 8);
            at[2] = static_cast<std::uint8_t>(run >> 16);
        }
        count += run >> RunCountShift;
        const unsigned length = (run >> RunLengthShift) & 0xF;
        bits >>= length;
        held -= length;
    };
    PayloadEnd end = PayloadEnd::EndSymbolRead;
    for (;;) {
        // While eight bytes are left in the buffer: the register is topped up to 56 bits or
        // more, enough for four looks of LookupBits bits, each of up to three bytes. Anything
        // else, a long code, the end symbol, goes to the one-symbol steps below.
        while (in.end - next >= 8) {
            next += common::loadLsbFirst(bits, held, in.bytes.data() + next);
            static_assert(4 * LookupBits <= 56);
            std::uint32_t run = d.runs[bits & LookupMask];
            if ((run >> RunCountShift) == 0) {
                break;
            }
            takeRun(run);
            run = d.runs[bits & LookupMask];
            if ((run >> RunCountShift) == 0) {
                break;
            }
            takeRun(run);
            run = d.runs[bits & LookupMask];
            if ((run >> RunCountShift) == 0) {
                break;
            }
            takeRun(run);
            run = d.runs[bits & LookupMask];
            if ((run >> RunCountShift) == 0) {
                break;
            }
            takeRun(run);
            if (count >= SymbolBlockSize) {
                repeat::decodeRepeatBlock(output, d.symbols.data(), count);
                count = 0;
            }
        }
        if (in.end - next >= 8) {
            next += common::loadLsbFirst(bits, held, in.bytes.data() + next);
        } else if (held < LookupBits) {
            syncInput();
            d.bitBuffer = bits;
            d.bitsHeld = held;
            refillBits(d, in);
            bits = d.bitBuffer;
            held = d.bitsHeld;
            next = in.next;
        }
        if (held >= LookupBits) [[likely]] {
            // Up to three bytes for one look; four are stored, the count says how many hold.
            const std::uint32_t run = d.runs[bits & LookupMask];
            if ((run >> RunCountShift) != 0) [[likely]] {
                takeRun(run);
                if (count >= SymbolBlockSize) {
                    repeat::decodeRepeatBlock(output, d.symbols.data(), count);
                    count = 0;
                }
                continue;
            }
        }
        // Past the end of the input the register reads as 0 bits; a code that needs them is cut.
        const std::uint16_t entry = d.lookup[bits & LookupMask];
        unsigned symbol;
        if ((entry & LeafFlag) != 0) [[likely]] {
            const unsigned length = (entry >> LengthShift) & 0xF;
            if (length > held) {
                end = PayloadEnd::InputEnded;
                break;
            }
            bits >>= length;
            held -= length;
            symbol = entry & SymbolMask;
        } else {
            if (held < LookupBits) {
                end = PayloadEnd::InputEnded;
                break;
            }
            syncInput();
            d.bitBuffer = bits >> LookupBits;
            d.bitsHeld = held - LookupBits;
            const int walked = walkLongCode(d, in, entry);
            bits = d.bitBuffer;
            held = d.bitsHeld;
            next = in.next;
            if (walked < 0) {
                end = walked == -1 ? PayloadEnd::InputEnded : PayloadEnd::WalkTooLong;
                break;
            }
            symbol = static_cast<unsigned>(walked);
        }
        if (symbol >= EndSymbol) [[unlikely]] {
            if (symbol == CycleSymbol) {
                end = PayloadEnd::WalkTooLong;
            }
            break;
        }
        d.symbols[count++] = static_cast<std::uint8_t>(symbol);
        if (count >= SymbolBlockSize) {
            repeat::decodeRepeatBlock(output, d.symbols.data(), count);
            count = 0;
        }
    }
    syncInput();
    d.bitBuffer = bits;
    d.bitsHeld = held;
    repeat::decodeRepeatBlock(output, d.symbols.data(), count);
    repeat::flushOutput(output);
    return end;
}

int nextAlignedByte(HuffmanDecoder& d, InputBuffer& in) {
    // The bytes went into the buffer whole, so the bits of a partly used byte are the
    // bitsHeld % 8 lowest.
    dropBits(d, d.bitsHeld % 8);
    if (d.bitsHeld == 0) {
        return nextByte(in);
    }
    const auto byte = static_cast<int>(d.bitBuffer & 0xFF);
    dropBits(d, 8);
    return byte;
}

}  // namespace squeezed
