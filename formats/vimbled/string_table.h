#pragma once

// The string table is the dictionary of the code stream: 4096 entries, each a predecessor
// code and one suffix byte, so that the string of a code is the string of its predecessor
// followed by its suffix. A 5003-slot hash index finds an entry by its (predecessor, suffix)
// pair. The index is read only when the table is full and an unreferenced entry is
// overwritten, so the hash, the probe order and the order of insertion are all part of the
// format. The table also owns the code width, which grows with the number of entries.
// Each entry also keeps the length of its string, its first bytes and whether the string
// holds the repeat marker, so that a string can be written out in one pass from its end and
// passed by the repeat layer only when it has to be. Storage is fixed; nothing is allocated.
//
// What the decoder reads for every code is kept small, so that a table and its index stay in
// the first-level cache together: an entry's chain is 4 bytes, its string's shape 8 and its
// referenced flag 1, in three arrays, since each is read on a path of its own (the chain walk,
// the expansion of a code, the reassignment's probe walk).

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace vimbled {

constexpr std::uint16_t TableSize = 4096;
constexpr std::uint16_t HashSize = 5003;  // prime, so a probe sequence visits every slot
constexpr std::uint16_t EmptySlot = 0x8000;

constexpr std::uint16_t CodeMask = 0x0FFF;        // predecessor code within the word
constexpr std::uint16_t ReferencedFlag = 0x2000;  // in a mark: its entry counts as referenced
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

// predecessor: bits 0 to 11 the predecessor code; the roots and the reserved entries hold
// RootMark and ReservedMark whole. An entry written with a real predecessor holds that code.
// The word is stored whole, as given; a walk masks it with CodeMask.
struct TableEntry {
    std::uint16_t predecessor;
    std::uint8_t suffix;
    std::uint8_t unused = 0;
};
static_assert(sizeof(TableEntry) == 4);

// Writes the chain of an entry in one store where the layout allows.
inline void setChain(TableEntry& entry, unsigned pred, unsigned suffix) {
    if constexpr (std::endian::native == std::endian::little) {
        const std::uint32_t word = (pred & 0xFFFFu) | (suffix & 0xFFu) << 16;
        std::memcpy(static_cast<void*>(&entry), &word, sizeof word);
    } else {
        entry = {static_cast<std::uint16_t>(pred), static_cast<std::uint8_t>(suffix)};
    }
}

// The shape of an entry's string, one word: bits 0 to 47 its first six bytes (all of it when
// shorter, byte i in bits 8i to 8i + 7, the bytes past its end 0), bit 48 set when it holds
// StringMarker, bits 52 to 63 its length. The length is on top, so that the shape of a string
// one byte longer is the shape plus one there.
//
// The shape describes the string as it was when the entry was written: the predecessor's
// length plus one, whether the predecessor's string or the suffix holds 0x90, and its first
// bytes. It stays true for as long as the entry can be reached, because an entry only ever
// gets a predecessor whose code has just been expanded, and an expanded entry is never
// overwritten before the table starts again: no string changes under an entry built on it.
// That also bounds every length by the 3 837 bytes of the longest chain a table can hold. An
// entry written by other means (a test that builds a table by hand, through defineEntry) has
// length 0, which the expansion takes as "not known" and walks the careful way; so do the
// entries built on it.
constexpr std::uint16_t LeadingByteCount = 6;
constexpr std::uint64_t MarkerBit = std::uint64_t{1} << 48;
constexpr unsigned LengthShift = 52;
constexpr std::uint64_t LengthOne = std::uint64_t{1} << LengthShift;

inline unsigned shapeLength(std::uint64_t shape) {
    return static_cast<unsigned>(shape >> LengthShift);
}

// The shape of a root: the byte itself, length 1.
constexpr std::uint64_t rootShape(unsigned byte) {
    return byte | std::uint64_t{1} << LengthShift | (byte == StringMarker ? MarkerBit : 0);
}

// Invariants: entryCount never exceeds 4096; every entry below indexedCount sits in exactly one
// index slot, and reassignEntry moves no slot; at most 4096 of the 5003 slots are in use, so
// every probe sequence reaches an empty slot. Entries from entryCount up keep whatever they
// held before. unreferencedCount is the number of entries below entryCount whose referenced
// flag is clear, on a full table and whenever the decoder has handed the table back.
struct StringTable {
    std::array<TableEntry, TableSize> entries;       // the chains
    std::array<std::uint64_t, TableSize> shapes;     // the strings' shapes
    std::array<std::uint8_t, TableSize> referenced;  // 1: reassignEntry leaves the entry alone
    std::uint16_t entryCount;  // number of entries defined, and so the next code to define
    std::uint8_t codeWidth;    // width of the next code read: 9 to 12
    std::uint16_t codeLimit;   // 2^codeWidth - 1: the code reader's mask and the growth threshold
    std::uint8_t tableState;   // Growing, AlmostFull or Full
    // Entries below entryCount whose referenced flag is clear. A reassignment trades one such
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

// The shape of the string of `pred` followed by `suffix`; pred is a code below 4096, or a
// mark, whose low twelve bits are taken.
inline std::uint64_t extendedShape(const std::uint64_t* shapes, unsigned pred, unsigned suffix) {
    const std::uint64_t base = shapes[pred & CodeMask];
    const unsigned length = shapeLength(base);
    if (length == 0) {
        return 0;  // built on an entry whose string is not known
    }
    // The suffix goes in at byte `length` when that is one of the leading six. A length of
    // 4095 would come back as 0, not known; no chain is that long.
    const std::uint64_t leading =
        length < LeadingByteCount ? std::uint64_t{suffix} << (8 * length) : 0;
    const std::uint64_t marker = suffix == StringMarker ? MarkerBit : 0;
    return (base + LengthOne) | leading | marker;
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
// is otherwise left for updateIndex. A predecessor word with ReferencedFlag set (a mark) gives
// an entry that counts as referenced, as the whole word is its predecessor.
void addEntry(StringTable& table, std::uint16_t pred, std::uint8_t suffix);

// Sets entry `code` by hand, its string not known (length 0), and unreferenced: for tests
// and tools that build a table of their own. No counter changes.
inline void defineEntry(StringTable& table, std::uint16_t code, std::uint16_t pred,
                        std::uint8_t suffix) {
    table.entries[code] = {pred, suffix};
    table.shapes[code] = 0;
    table.referenced[code] = 0;
}

inline bool isReferenced(const StringTable& table, unsigned code) {
    return table.referenced[code] != 0;
}

// Counts the entry out of unreferencedCount when its flag was clear, without a branch: which
// way it goes depends on the data and cannot be foreseen.
inline void markReferenced(StringTable& table, std::uint16_t code) {
    std::uint8_t& flag = table.referenced[code];
    table.unreferencedCount = static_cast<std::uint16_t>(table.unreferencedCount - (1u - flag));
    flag = 1;
}

// The entries from FirstFreeCode up to entryCount whose referenced flag is clear.
unsigned countUnreferenced(const StringTable& table);

// On a full table: overwrite the first unreferenced entry on the pair's probe sequence, if
// one comes before an empty slot; otherwise record nothing.
void reassignEntry(StringTable& table, std::uint16_t pred, std::uint8_t suffix);

// reassignEntry's walk alone, for a caller that knows the index to be up to date and an
// unreferenced entry to exist: it reads only the referenced flags and the index, and writes
// the entry it overwrites.
void reassignIndexed(StringTable& table, std::uint16_t pred, std::uint8_t suffix);

}  // namespace vimbled
