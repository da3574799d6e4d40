#pragma once

// The LZW code stream of an archive's crunched (method 8) and squashed (method 9) members.
//
// Codes are packed least significant bit first, 9 bits wide at the start. Codes 0 to 255
// stand for their byte, ClearCode empties the table, and the first code after the start or a
// clear adds nothing; every later code adds the entry FirstFreeCode, FirstFreeCode + 1, ...:
// the previous string followed by the first byte of the current one. The code equal to the
// next free entry is the previous string followed by its own first byte. The width grows by
// one when the next free entry no longer fits in it, up to the stream's largest width (12
// for method 8, 13 for method 9); once the table is full it stays as it is until a clear.
//
// The writer packs its codes in groups of eight, each group as many bytes as the width has
// bits. When the width changes, and after a clear, the rest of the group in hand is unused:
// the next code starts at the next group boundary counted from where the width began. The
// stream has no end code; it ends with the member's data, its last few bits unused.
//
// Storage is fixed; nothing is allocated. Each entry keeps the length of its string and its
// first eight bytes, so that a string is written straight into the output block: the first
// eight bytes at once, the rest from its last byte back along the predecessors, which always
// ends: an entry's predecessor is a lower code than the entry itself.

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/block_size.h"
#include "common/byte_stream.h"
#include "common/input_block.h"
#include "common/leading_bytes.h"

namespace arc {

constexpr std::uint16_t ClearCode = 256;
constexpr std::uint16_t FirstFreeCode = 257;
constexpr unsigned MinCodeWidth = 9;
constexpr unsigned LargestCodeWidth = 13;
constexpr std::size_t TableSize = std::size_t{1} << LargestCodeWidth;
constexpr std::size_t LzwInputBlockSize = common::blockSize(16384, 79);
constexpr std::size_t LzwOutputBlockSize = common::blockSize(32768, 83);
// The longest string: a root and one byte for every entry after it.
constexpr std::size_t LongestString = TableSize - FirstFreeCode + 1;

// One entry of the table. The roots 0 to 255 have length 1 and their byte as leadingBytes.
struct LzwEntry {
    // Byte i of the string in bits 8i to 8i + 7, for i below min(length, 8); higher bits 0.
    std::uint64_t leadingBytes;
    std::uint16_t predecessor;  // the string less its last byte: a lower code
    std::uint16_t length;       // 1 to LongestString
    std::uint8_t suffix;        // the string's last byte
};
using common::LeadingByteCount;

// The decoder's state for one stream, owned by its caller; expandLzw sets up every field it
// reads.
//
// The code stream, read through the input block every decoder reads through.
using LzwInput = common::InputBlock<LzwInputBlockSize>;

// Entries 0 to 255 and FirstFreeCode to the next free entry - 1 are defined. The output block
// has room behind it for one more string and for the eight leading bytes stored at once.
struct LzwState {
    std::array<LzwEntry, TableSize> entries;
    LzwInput input;
    std::array<std::uint8_t, LzwOutputBlockSize + LongestString + LeadingByteCount> output;
};

enum class LzwEnd : std::uint8_t {
    InputEnded,   // every code of the input was expanded: the normal end
    InvalidCode,  // a code above the next free entry, or no byte code after a start or clear
    WriteFailed,  // the sink took less than it was given
};

struct LzwResult {
    LzwEnd end = LzwEnd::InputEnded;
    std::uint64_t consumed = 0;  // bytes taken from the source
    std::uint64_t expanded = 0;  // bytes handed to the sink
};

// Expands the whole code stream of `source` into `sink`, codes at most `largestWidth` (9 to
// LargestCodeWidth) bits wide.
LzwResult expandLzw(LzwState& state, common::ByteSource& source, common::ByteSink& sink,
                    unsigned largestWidth);

}  // namespace arc
