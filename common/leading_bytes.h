#pragma once

// The strings of an LZW table, written straight into an output block. Each entry of such a
// table keeps its string's last byte, its predecessor (the string less that byte) and the
// first LeadingByteCount bytes of the string in one word, byte i in bits 8i to 8i + 7. A
// string goes out as its first eight bytes in one store, then the rest from its last byte
// back along the predecessors: the same bytes, in the same order, as walking the chain down to
// the root onto a stack and popping them off again.

#include <cstddef>
#include <cstdint>

#include "common/bit_loads.h"

namespace common {

constexpr std::size_t LeadingByteCount = 8;

// Writes the string of `code`, `length` bytes long (1 or more), into dst[0] to dst[length -
// 1], with room for eight bytes at dst (the bytes beyond the string's end are written over by
// whatever comes next). `predecessorOf(entry)` gives the code before an entry. Gives the code
// the walk back ended at: the entry of the string's first eight bytes when the chain is sound
// and the string longer than eight bytes; `code` itself for a string of eight bytes or fewer.
template <typename Entry, typename Predecessor>
inline unsigned writeLeadingString(const Entry* entries, unsigned code, std::size_t length,
                                   std::uint8_t* dst, Predecessor predecessorOf) {
    storeLittleEndian(dst, entries[code].leadingBytes);
    unsigned e = code;
    if (length > LeadingByteCount) {
        for (std::uint8_t* p = dst + length - 1; p >= dst + LeadingByteCount; --p) {
            *p = entries[e].suffix;
            e = predecessorOf(entries[e]);
        }
    }
    return e;
}

}  // namespace common
