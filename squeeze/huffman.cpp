#include "squeeze/huffman.h"

#include "devim/code_stream.h"
#include "squeeze/input_buffer.h"

namespace squeeze {

HuffmanDecoder huffmanDecoder;

namespace {

// Tops the bit buffer up to at least 57 bits while the input lasts.
inline void refillBits() {
    HuffmanDecoder& d = huffmanDecoder;
    while (d.bitsHeld <= 56) {
        const int byte = nextByte();
        if (byte < 0) {
            return;
        }
        d.bitBuffer |= static_cast<std::uint64_t>(byte) << d.bitsHeld;
        d.bitsHeld += 8;
    }
}

inline void dropBits(unsigned count) {
    HuffmanDecoder& d = huffmanDecoder;
    d.bitBuffer >>= count;
    d.bitsHeld -= count;
}

// Fills `lookup` by following every bit string of up to LookupBits bits from node 0. A bit
// string is handled once, whatever node it reaches, so a table with cycles costs no more
// than a tree: at most 2 * LookupSize steps.
void buildLookup() {
    HuffmanDecoder& d = huffmanDecoder;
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

}  // namespace

TableRead readNodeTable(std::uint16_t nodeCount) {
    HuffmanDecoder& d = huffmanDecoder;
    d.nodeCount = nodeCount;
    d.bitBuffer = 0;
    d.bitsHeld = 0;
    for (std::size_t node = 0; node < nodeCount; ++node) {
        for (std::size_t bit = 0; bit < 2; ++bit) {
            const int low = nextByte();
            const int high = nextByte();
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
        buildLookup();
    }
    return TableRead::Read;
}

PayloadEnd decodePayload() {
    HuffmanDecoder& d = huffmanDecoder;
    PayloadEnd end = PayloadEnd::EndSymbolRead;
    for (;;) {
        if (d.bitsHeld < LookupBits) {
            refillBits();
        }
        // Past the end of the input the buffer reads as 0 bits; a code that needs them is cut.
        const std::uint16_t entry = d.lookup[d.bitBuffer & LookupMask];
        unsigned symbol;
        if ((entry & LeafFlag) != 0) {
            const unsigned length = (entry >> LengthShift) & 0xF;
            if (length > d.bitsHeld) {
                end = PayloadEnd::InputEnded;
                break;
            }
            dropBits(length);
            symbol = entry & SymbolMask;
            if (symbol == CycleSymbol) {
                end = PayloadEnd::WalkTooLong;
                break;
            }
        } else {
            if (d.bitsHeld < LookupBits) {
                end = PayloadEnd::InputEnded;
                break;
            }
            dropBits(LookupBits);
            // A code longer than LookupBits, one node per bit. A tree of nodeCount nodes has
            // no code longer than nodeCount bits; a longer walk has gone round a cycle.
            unsigned node = entry;
            unsigned steps = LookupBits;
            std::int16_t child = 0;
            for (;;) {
                if (steps >= d.nodeCount) {
                    end = PayloadEnd::WalkTooLong;
                    break;
                }
                if (d.bitsHeld == 0) {
                    refillBits();
                    if (d.bitsHeld == 0) {
                        end = PayloadEnd::InputEnded;
                        break;
                    }
                }
                child = d.children[node][d.bitBuffer & 1];
                dropBits(1);
                ++steps;
                if (child < 0) {
                    break;
                }
                node = static_cast<unsigned>(child);
            }
            if (child >= 0) {
                break;  // the walk stopped without reaching a symbol
            }
            symbol = static_cast<unsigned>(-(child + 1));
        }
        if (symbol == EndSymbol) {
            break;
        }
        devim::decodeRepeatByte(static_cast<std::uint8_t>(symbol));
    }
    devim::flushOutput();
    return end;
}

int nextAlignedByte() {
    HuffmanDecoder& d = huffmanDecoder;
    // The bytes went into the buffer whole, so the bits of a partly used byte are the
    // bitsHeld % 8 lowest.
    dropBits(d.bitsHeld % 8);
    if (d.bitsHeld == 0) {
        return nextByte();
    }
    const auto byte = static_cast<int>(d.bitBuffer & 0xFF);
    dropBits(8);
    return byte;
}

int decodeSymbolBitwise() {
    HuffmanDecoder& d = huffmanDecoder;
    unsigned node = 0;
    for (unsigned steps = 0;; ++steps) {
        if (steps >= d.nodeCount) {
            return -2;
        }
        if (d.bitsHeld == 0) {
            refillBits();
            if (d.bitsHeld == 0) {
                return -1;
            }
        }
        const std::int16_t child = d.children[node][d.bitBuffer & 1];
        dropBits(1);
        if (child < 0) {
            return -(child + 1);
        }
        node = static_cast<unsigned>(child);
    }
}

}  // namespace squeeze
