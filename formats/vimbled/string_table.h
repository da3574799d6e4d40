#pragma once

// The string table is the dictionary of the code stream: 4096 entries, each a predecessor
// code and one suffix byte, so that the string of a code is the string of its predecessor
// followed by its suffix. A 5003-slot hash index finds an entry by its (predecessor, suffix)
// pair. The index is read only when the table is full and an unreferenced entry is
// overwritten, so the hash, the probe order and the order of insertion are all part of the
// format. The table also owns the code width, which grows with the number of entries.
// Each entry also keeps the length of its string and whether the string holds the repeat
// marker, so that a string can be written out in one pass from its end and passed by the
// repeat layer only when it has to be. Storage is fixed; nothing is allocated.

#include <array>
#include <cstdint>

namespace vimbled {

constexpr std::uint16_t TableSize = 4096;
constexpr std::uint16_t HashSize = 5003;  // prime, so a probe sequence visits every slot
constexpr std::uint16_t EmptySlot = 0x8000;

constexpr std::uint16_t CodeMask = 0x0FFF;        // predecessor code within the word
constexpr std::uint16_t ReferencedFlag = 0x2000;  // set: reassignEntry leaves the entry alone
constexpr std::uint16_t RootMark = 0x6FFF;        // predecessor word of the roots 0 to 255
constexpr std::uint16_t ReservedMark = 0x7FFF;    // predecessor word of entries 256 to 259

constexpr std::uint16_t RootCount = 256;
constexpr std::uint16_t FirstFreeCode = 260;  // codes 256 to 259 are reserved
constexpr std::uint8_t MinCodeWidth = 9;
constexpr std::uint8_t MaxCodeWidth = 12;

// tableState values.
constexpr std::uint8_t Growing = 0;
constexpr std::uint8_t AlmostFull = 1;  // entryCount has reached 4095
constexpr std::uint8_t Full = 2;        // entryCount is 4096: entries only change by reassignment

constexpr std::uint8_t StringMarker = 0x90;  // the repeat layer's marker byte

// predecessor: bits 0 to 11 the predecessor code, bit 13 ReferencedFlag; the roots and the
// reserved entries hold RootMark and ReservedMark whole. An entry written with a real
// predecessor holds that code with every other bit clear.
//
// length, holdsMarker and leadingBytes describe the string as it was when the entry was
// written: the predecessor's length plus one, whether the predecessor's string or the suffix
// holds 0x90, and its first eight bytes (all of it when shorter). They stay true for as long as the
// entry can be reached, because an entry only ever gets a predecessor whose code has just been
// expanded, and an expanded entry is never overwritten before the table starts again: no string
// changes under an entry built on it. That also bounds every length by the 3 837 bytes of the
// longest chain a table can hold. An entry written by other means (a test that builds a table by
// hand) has length 0, which the expansion takes as "not known" and walks the careful way; so do the
// entries built on it.
struct TableEntry {
    std::uint16_t predecessor;
    std::uint8_t suffix;
    bool holdsMarker = false;  // the string holds StringMarker
    std::uint16_t length = 0;  // bytes of the string: 1 for the roots, 0 when not known
    // Byte i of the string in bits 8i to 8i + 7, for i below min(length, 8); higher bits 0.
    std::uint64_t leadingBytes = 0;
};
constexpr std::uint16_t LeadingByteCount = 8;

// Invariants: entryCount never exceeds 4096; unreferencedCount is the number of entries below
// entryCount without ReferencedFlag; every entry below indexedCount sits in exactly one index
// slot, and reassignEntry moves no slot; at most 4096 of the 5003 slots
// are in use, so every probe sequence reaches an empty slot. Entries from entryCount up keep
// whatever they held before.
struct StringTable {
    std::array<TableEntry, TableSize> entries;
    std::uint16_t entryCount;  // number of entries defined, and so the next code to define
    std::uint8_t codeWidth;    // width of the next code read: 9 to 12
    std::uint16_t codeLimit;   // 2^codeWidth - 1: the code reader's mask and the growth threshold
    std::uint8_t tableState;   // Growing, AlmostFull or Full
    // Entries below entryCount whose ReferencedFlag is clear. A reassignment trades one such
    // entry for another, so the count is all reassignEntry needs to know that its probe walk
    // would find nothing: on a full table that is nearly every call.
    std::uint16_t unreferencedCount;
    // Entries 0 to indexedCount - 1 are in hashIndex, each in its slot; the slots of the others
    // are not yet filled in. The index is read only on a full table, by reassignEntry, which
    // brings it up to date first: a file whose table never fills never pays for it.
    std::uint16_t indexedCount;
    std::array<std::uint16_t, HashSize> hashIndex;  // entry number, or EmptySlot
};

struct HashProbe {
    std::uint16_t firstSlot;    // 1 to 4096
    std::int16_t displacement;  // firstSlot - 5003: -5002 to -907
};

// Start the table: the 256 roots and the four reserved entries added, the index left to be
// filled in when it is first read.
void startTable(StringTable& table);

// startTable, with the index filled in at once: every slot empty but those of the 260 entries.
void initTable(StringTable& table);

// Puts the entries that are not yet in the index into it, in number order.
void updateIndex(StringTable& table);

HashProbe hashSlot(std::uint16_t pred, std::uint8_t suffix);

// The slot after `slot` on the probe sequence of `probe`. Whether the step wraps follows no
// pattern, so it is a selection, not a branch.
inline std::uint16_t nextSlot(std::uint16_t slot, HashProbe probe) {
    const int next = slot + probe.displacement;
    return static_cast<std::uint16_t>(next < 0 ? next + HashSize : next);
}

// The entry for the string of `pred` followed by `suffix`; pred is a code below 4096, or a
// mark, whose low twelve bits are taken.
inline TableEntry extendedEntry(const TableEntry* entries, std::uint16_t pred,
                                std::uint8_t suffix) {
    const TableEntry& base = entries[pred & CodeMask];
    if (base.length == 0) {
        return {pred, suffix};  // built on an entry whose string is not known
    }
    std::uint64_t leading = base.leadingBytes;
    if (base.length < LeadingByteCount) {
        leading |= std::uint64_t{suffix} << (8 * base.length);
    }
    return {pred, suffix, base.holdsMarker || suffix == StringMarker,
            static_cast<std::uint16_t>(base.length + 1), leading};
}

// The counters an addition changes, as the decode loop keeps them in registers.
struct TableCounters {
    unsigned entryCount;
    unsigned codeWidth;
    unsigned codeLimit;
    unsigned tableState;
};

// One more entry: the width grows when the count reaches 2^w - 1, one below 2^w (at 511, not
// 512); at 4095 and 4096 entries the state advances instead.
inline void countAddition(TableCounters& c) {
    ++c.entryCount;
    if (c.entryCount >= c.codeLimit) {
        if (c.codeWidth < MaxCodeWidth) {
            ++c.codeWidth;
            c.codeLimit = 2 * c.codeLimit + 1;
        } else {
            ++c.tableState;
        }
    }
}

void indexInsert(StringTable& table, std::uint16_t pred, std::uint8_t suffix);

// Defines entry entryCount; it goes into the index too when the index is up to date, and
// is otherwise left for updateIndex.
void addEntry(StringTable& table, std::uint16_t pred, std::uint8_t suffix);

// Counts the entry out of unreferencedCount when its flag was clear, without a branch: which
// way it goes depends on the data and cannot be foreseen.
inline void markReferenced(StringTable& table, std::uint16_t code) {
    std::uint16_t& p = table.entries[code].predecessor;
    const unsigned wasClear = (p & ReferencedFlag) == 0;
    table.unreferencedCount = static_cast<std::uint16_t>(table.unreferencedCount - wasClear);
    p |= ReferencedFlag;
}

// On a full table: overwrite the first unreferenced entry on the pair's probe sequence, if
// one comes before an empty slot; otherwise record nothing.
void reassignEntry(StringTable& table, std::uint16_t pred, std::uint8_t suffix);

// reassignEntry's walk alone, for a caller that knows the index to be up to date and an
// unreferenced entry to exist: it reads only the entries and the index.
void reassignIndexed(StringTable& table, std::uint16_t pred, std::uint8_t suffix);

}  // namespace vimbled
