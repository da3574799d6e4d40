#pragma once

// The strings of an LZW table, written straight into an output block. Each entry of such a
// table keeps its string's last byte and its predecessor (the string less that byte), and
// beside them the first few bytes of the string in one word, byte i in bits 8i to 8i + 7. A
// string goes out as that word in one store of eight bytes, then the rest from its last byte
// back along the predecessors: the same bytes, in the same order, as walking the chain down to
// the root onto a stack and popping them off again.

#include <cstddef>
#include <cstdint>

#include "common/bit_loads.h"

namespace common {

constexpr std::size_t LeadingByteCount = 8;

// Writes a string `length` bytes long (1 or more) into dst[0] to dst[length - 1], with room
// for eight bytes at dst (the bytes beyond the string's end are written over by whatever comes
// next). `leading` holds its first `Leading` bytes (all of it when shorter) in its low bytes;
// whatever its other bytes hold lands in dst[Leading] to dst[7], where the walk writes over it.
// `step(e, byte)` gives the code before entry e and puts e's last byte into `byte`. The walk
// starts at `code`; gives the code it ended at: the entry of the string's first `Leading` bytes
// when the chain is sound and the string longer than that; `code` itself otherwise.
template <std::size_t Leading, typename Step>
inline unsigned writeLeadingBytes(std::uint64_t leading, unsigned code, std::size_t length,
                                  std::uint8_t* dst, Step step) {
    static_assert(Leading >= 1 && Leading <= 8);
    storeLittleEndian(dst, leading);
    unsigned e = code;
    if (length > Leading) {
        for (std::uint8_t* p = dst + length - 1; p >= dst + Leading; --p) {
            e = step(e, *p);
        }
    }
    return e;
}

// The same for a table whose entries hold all eight leading bytes as `leadingBytes` beside
// their `suffix`; `predecessorOf(entry)` gives the code before an entry.
template <typename Entry, typename Predecessor>
inline unsigned writeLeadingString(const Entry* entries, unsigned code, std::size_t length,
                                   std::uint8_t* dst, Predecessor predecessorOf) {
    return writeLeadingBytes<LeadingByteCount>(
        entries[code].leadingBytes, code, length, dst,
        [entries, predecessorOf](unsigned e, std::uint8_t& byte) {
            byte = entries[e].suffix;
            return static_cast<unsigned>(predecessorOf(entries[e]));
        });
}

}  // namespace common
