#include "formats/vimbled/string_table.h"

#include <bit>
#include <cstring>

namespace vimbled {

HashProbe hashSlot(std::uint16_t pred, std::uint8_t suffix) {
    // The low four bits of the predecessor become bits 8 to 11; bits 4 to 11, exclusive-or'ed
    // with the suffix, become bits 0 to 7. Slot 0 and slots above 4096 are reached only by
    // probing.
    const unsigned h = ((pred & 0x0Fu) << 8) | (((pred >> 4) & 0xFFu) ^ suffix);
    const auto firstSlot = static_cast<std::uint16_t>(h + 1);
    return {firstSlot, static_cast<std::int16_t>(firstSlot - HashSize)};
}

namespace {

// The first slot of the pair's sequence, as a plain number, and the step to the next.
struct Probe {
    int slot;
    int displacement;
};

inline Probe firstProbe(unsigned pred, unsigned suffix) {
    const int slot =
        static_cast<int>((((pred & 0x0Fu) << 8) | (((pred >> 4) & 0xFFu) ^ suffix)) + 1);
    return {slot, slot - HashSize};
}

// The slot after `slot`: one step on, wrapped without a branch.
inline int stepSlot(int slot, int displacement) {
    const int next = slot + displacement;
    return next + (HashSize & -static_cast<int>(static_cast<unsigned>(next) >> 31));
}

// v0 when c0, else v1 when c1, else v2 when c2, else v3: by masks, as a branch on which of
// four slots comes first would go either way.
// c0 to c2 are 0 or 1.
inline int pickFirst(unsigned c0, unsigned c1, unsigned c2, int v0, int v1, int v2, int v3) {
    int v = v3;
    v ^= (v ^ v2) & -static_cast<int>(c2);
    v ^= (v ^ v1) & -static_cast<int>(c1);
    v ^= (v ^ v0) & -static_cast<int>(c0);
    return v;
}

// The first empty slot of the pair's probe sequence takes the entry. How far along the
// sequence it lies follows no pattern, so a walk that tests each slot in turn mispredicts its
// end on nearly every entry. The slots are looked at in groups instead, and the first empty
// one of a group is picked by selection; only whether a group holds an empty slot at all is a
// branch, and it nearly always does. Slots read past the first empty one change nothing, so it
// is the slot a walk one at a time would find.
inline void insertIntoIndex(std::uint16_t* index, unsigned pred, unsigned suffix,
                            std::uint16_t entry) {
    static_assert(EmptySlot == 0x8000 && TableSize <= 0x8000);  // bit 15: the slot is empty
    Probe p = firstProbe(pred, suffix);
    for (;;) {
        const int s0 = p.slot;
        const int s1 = stepSlot(s0, p.displacement);
        const int s2 = stepSlot(s1, p.displacement);
        const int s3 = stepSlot(s2, p.displacement);
        const unsigned h0 = index[s0];
        const unsigned h1 = index[s1];
        const unsigned h2 = index[s2];
        const unsigned h3 = index[s3];
        if (((h0 | h1 | h2 | h3) & EmptySlot) != 0) {
            index[pickFirst(h0 >> 15, h1 >> 15, h2 >> 15, s0, s1, s2, s3)] = entry;
            return;
        }
        p.slot = stepSlot(s3, p.displacement);
    }
}

// The index of a table just started: every slot empty but those of the 260 fixed entries,
// which always land in the same slots. Made once, at compile time, and copied in whole.
struct StartIndex {
    std::array<std::uint16_t, HashSize> slots;
};

constexpr StartIndex makeStartIndex() {
    StartIndex start{};
    for (auto& slot : start.slots) {
        slot = EmptySlot;
    }
    for (unsigned e = 0; e < FirstFreeCode; ++e) {
        const unsigned pred = e < RootCount ? RootMark : ReservedMark;
        const unsigned suffix = e < RootCount ? e : 0;
        int slot = static_cast<int>((((pred & 0x0Fu) << 8) | (((pred >> 4) & 0xFFu) ^ suffix)) + 1);
        const int displacement = slot - HashSize;
        while (start.slots[static_cast<unsigned>(slot)] != EmptySlot) {
            slot += displacement;
            if (slot < 0) {
                slot += HashSize;
            }
        }
        start.slots[static_cast<unsigned>(slot)] = static_cast<std::uint16_t>(e);
    }
    return start;
}

constexpr StartIndex startIndex = makeStartIndex();

}  // namespace

void indexInsert(StringTable& table, std::uint16_t pred, std::uint8_t suffix) {
    insertIntoIndex(table.hashIndex.data(), pred, suffix, table.entryCount);
}

void updateIndex(StringTable& table) {
    unsigned e = table.indexedCount;
    if (e < FirstFreeCode) {
        // Nothing of this table is in the index yet, or no more than the fixed entries, whose
        // slots never change.
        std::memcpy(table.hashIndex.data(), startIndex.slots.data(), sizeof table.hashIndex);
        e = FirstFreeCode;
    }
    // In number order, which is the order the entries were added in. Until the table is full
    // no entry changes, so every entry lands in the very slot it would have taken when it was
    // added.
    std::uint16_t* const index = table.hashIndex.data();
    const TableEntry* const entries = table.entries.data();
    const unsigned count = table.entryCount;
    for (; e < count; ++e) {
        insertIntoIndex(index, entries[e].predecessor, entries[e].suffix,
                        static_cast<std::uint16_t>(e));
    }
    table.indexedCount = static_cast<std::uint16_t>(count);
}

void addEntry(StringTable& table, std::uint16_t pred, std::uint8_t suffix) {
    if (table.indexedCount == table.entryCount) {
        indexInsert(table, pred, suffix);
        ++table.indexedCount;
    }
    const unsigned n = table.entryCount;
    table.shapes[n] = extendedShape(table.shapes.data(), pred, suffix);
    table.entries[n] = {pred, suffix};
    const bool referenced = (pred & ReferencedFlag) != 0;
    table.referenced[n] = referenced ? 1 : 0;
    if (!referenced) {
        ++table.unreferencedCount;
    }
    TableCounters counters{table.entryCount, table.codeWidth, table.codeLimit, table.tableState};
    countAddition(counters);
    table.entryCount = static_cast<std::uint16_t>(counters.entryCount);
    table.codeWidth = static_cast<std::uint8_t>(counters.codeWidth);
    table.codeLimit = static_cast<std::uint16_t>(counters.codeLimit);
    table.tableState = static_cast<std::uint8_t>(counters.tableState);
}

void startTable(StringTable& table) {
    // Written by a loop rather than copied from a table of constants, which would be one more
    // part of the program to bring into memory for every run.
    for (unsigned i = 0; i < RootCount; ++i) {
        table.entries[i] = {RootMark, static_cast<std::uint8_t>(i)};
        table.shapes[i] = rootShape(i);
    }
    // EndCode, ResetCode and the two discarded codes, never expanded.
    for (unsigned i = RootCount; i < FirstFreeCode; ++i) {
        table.entries[i] = {ReservedMark, 0};
        table.shapes[i] = 0;
    }
    // Both marks carry ReferencedFlag: the fixed entries are never overwritten.
    std::memset(table.referenced.data(), 1, FirstFreeCode);
    table.entryCount = FirstFreeCode;
    table.codeWidth = MinCodeWidth;
    table.codeLimit = (1u << MinCodeWidth) - 1;
    table.tableState = Growing;
    table.unreferencedCount = 0;
    table.indexedCount = 0;
}

void initTable(StringTable& table) {
    startTable(table);
    updateIndex(table);
}

unsigned countUnreferenced(const StringTable& table) {
    unsigned referenced = 0;
    for (unsigned e = FirstFreeCode; e < table.entryCount; ++e) {
        referenced += table.referenced[e];
    }
    return table.entryCount > FirstFreeCode ? table.entryCount - FirstFreeCode - referenced : 0;
}

void reassignEntry(StringTable& table, std::uint16_t pred, std::uint8_t suffix) {
    if (table.unreferencedCount == 0) {
        return;
    }
    if (table.indexedCount != table.entryCount) {
        updateIndex(table);
    }
    reassignIndexed(table, pred, suffix);
}

void reassignIndexed(StringTable& table, std::uint16_t pred, std::uint8_t suffix) {
    // The walk stops at an empty slot or at an unreferenced entry, whichever comes first; as
    // for an insertion, the slots are looked at in groups. An empty slot holds EmptySlot,
    // whose low twelve bits name root 0, which is referenced: it stops the walk by being
    // empty, not by its entry.
    const std::uint16_t* const index = table.hashIndex.data();
    const std::uint8_t* const referenced = table.referenced.data();
    Probe p = firstProbe(pred, suffix);
    for (;;) {
        const int s0 = p.slot;
        const int s1 = stepSlot(s0, p.displacement);
        const int s2 = stepSlot(s1, p.displacement);
        const int s3 = stepSlot(s2, p.displacement);
        const unsigned h0 = index[s0];
        const unsigned h1 = index[s1];
        const unsigned h2 = index[s2];
        const unsigned h3 = index[s3];
        // 1: the walk stops at the slot.
        const unsigned t0 = (h0 >> 15) | (referenced[h0 & CodeMask] ^ 1u);
        const unsigned t1 = (h1 >> 15) | (referenced[h1 & CodeMask] ^ 1u);
        const unsigned t2 = (h2 >> 15) | (referenced[h2 & CodeMask] ^ 1u);
        const unsigned t3 = (h3 >> 15) | (referenced[h3 & CodeMask] ^ 1u);
        if ((t0 | t1 | t2 | t3) != 0) {
            const auto held = static_cast<unsigned>(
                pickFirst(t0, t1, t2, static_cast<int>(h0), static_cast<int>(h1),
                          static_cast<int>(h2), static_cast<int>(h3)));
            if (held != EmptySlot) {
                // The slot that led here now leads to the new string, and lies on its sequence.
                table.shapes[held] = extendedShape(table.shapes.data(), pred, suffix);
                setChain(table.entries[held], pred, suffix);
                // An overwritten entry was unreferenced; so is the new one unless its
                // predecessor word is a mark.
                const bool mark = (pred & ReferencedFlag) != 0;
                table.referenced[held] = mark ? 1 : 0;
                if (mark) {
                    --table.unreferencedCount;
                }
            }
            return;
        }
        p.slot = stepSlot(s3, p.displacement);
    }
}

}  // namespace vimbled
