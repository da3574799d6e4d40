#pragma once

// The Huffman code of a squeezed file: a table of up to 256 nodes, each with a child for a 0
// bit and a child for a 1 bit, and the payload's bits taken from the least significant bit
// of each byte first. A child value 0 to nodeCount - 1 is the next node; -1 to -256 is the
// byte -(value + 1); EndChild ends the payload. Decoding a symbol starts at node 0.
//
// The node table is checked as a whole before any bit is decoded, so the decode loop meets
// only values that name a node or a symbol. It may still hold a cycle: a walk of more steps
// than there are nodes can only go round one, and is refused, so no table loops for ever.
//
// Symbols are decoded LookupBits at a time through `lookup`, built from the table for each
// file by following every bit string of up to LookupBits bits from node 0: an entry holds
// the symbol and its code length when the code is that short, else the node reached after
// LookupBits bits, from which the walk goes on one bit at a time. `runs`, built from
// `lookup`, gives up to three bytes for one look when their codes fit in LookupBits bits
// together, as the common bytes of text and code do. A bit string that walks
// more steps than there are nodes is marked as such. Storage is fixed; nothing is allocated.

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/block_size.h"
#include "formats/repeat/repeat_layer.h"
#include "formats/squeezed/input_buffer.h"

namespace squeezed {

constexpr std::size_t NodeLimit = 256;
constexpr std::int16_t EndChild = -257;
constexpr std::uint16_t EndSymbol = 256;  // -(EndChild + 1)
constexpr unsigned LookupBits = 12;
constexpr std::size_t LookupSize = std::size_t{1} << LookupBits;
constexpr std::uint64_t LookupMask = LookupSize - 1;

// A lookup entry: LeafFlag, the code length in bits LengthShift up, the symbol (0 to
// EndSymbol) below; or, without LeafFlag, the node reached after LookupBits bits.
constexpr std::uint16_t LeafFlag = 0x8000;
constexpr unsigned LengthShift = 9;
constexpr std::uint16_t SymbolMask = 0x01FF;
// In place of a symbol: the bits so far have walked as many steps as there are nodes, and
// the next one would go round a cycle.
constexpr std::uint16_t CycleSymbol = SymbolMask;

// A run entry: up to three bytes, the first in bits 0 to 7, the next in 8 to 15 and 16 to 23,
// the bits their codes take RunLengthShift up, and how many bytes it holds (0 to 3)
// RunCountShift up; 0 when the first code is not that of a byte in LookupBits bits.
constexpr unsigned RunLengthShift = 24;
constexpr unsigned RunCountShift = 28;
constexpr unsigned RunLimit = 3;

// Decoded bytes are handed to the repeat layer in blocks of this many.
constexpr std::size_t SymbolBlockSize = common::blockSize(4096, 47);

// nodeCount is 0 to NodeLimit; every child of nodes 0 to nodeCount - 1 lies in EndChild to
// nodeCount - 1. bitsHeld is 0 to 63: the low bitsHeld bits of bitBuffer are the next bits
// of the payload, first bit lowest; every higher bit is 0, or the bit that the next byte of
// the input puts there when it is taken.
struct HuffmanDecoder {
    std::uint16_t nodeCount;
    std::array<std::array<std::int16_t, 2>, NodeLimit> children;
    std::array<std::uint16_t, LookupSize> lookup;
    // The same bit strings decoded up to RunLimit bytes at once, while their codes fit.
    std::array<std::uint32_t, LookupSize> runs;
    std::uint64_t bitBuffer;
    unsigned bitsHeld;
    // Decoded, not yet through the layer; room beyond the block, as a run is stored whole.
    std::array<std::uint8_t, SymbolBlockSize + 4 * RunLimit + 1> symbols;
};

enum class TableRead : std::uint8_t { Read, InputEnded, InvalidChild };

// Reads `nodeCount` nodes (at most NodeLimit) from `input`, four bytes each, and checks
// every child value; then builds the lookup and empties the bit input.
TableRead readNodeTable(HuffmanDecoder& decoder, InputBuffer& input, std::uint16_t nodeCount);

// Why decoding of the payload stopped.
enum class PayloadEnd : std::uint8_t { EndSymbolRead, InputEnded, WalkTooLong };

// Decodes symbols from `input` up to EndSymbol and hands the bytes, in blocks, to the repeat
// layer `output`, which writes them to its sink and adds them to the Checksum; every byte is
// handed over before it returns. The node table must hold at least one node.
PayloadEnd decodePayload(HuffmanDecoder& decoder, InputBuffer& input, repeat::RepeatState& output);

// After EndSymbol: the bytes that follow the payload, from the first byte boundary after
// the end symbol's last bit; -1 at the end of the input.
int nextAlignedByte(HuffmanDecoder& decoder, InputBuffer& input);

}  // namespace squeezed
