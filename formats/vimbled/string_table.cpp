#include "formats/vimbled/string_table.h"

#include <bit>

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

// Slots looked at together by a probe walk.
constexpr unsigned ProbeGroup = 4;

// The slots `slot` and the ProbeGroup - 1 after it on the sequence of `probe`.
inline std::array<std::uint16_t, ProbeGroup> probeGroup(std::uint16_t slot, HashProbe probe) {
    std::array<std::uint16_t, ProbeGroup> slots{};
    slots[0] = slot;
    for (unsigned i = 1; i < ProbeGroup; ++i) {
        slots[i] = nextSlot(slots[i - 1], probe);
    }
    return slots;
}

// The first empty slot of the pair's probe sequence takes the entry. How far along the
// sequence it lies follows no pattern, so a walk that tests each slot in turn mispredicts its
// end on nearly every entry. The slots are looked at in groups instead: one bit for each
// empty slot of a group, and the lowest bit set names the first of them. Only whether a group
// holds an empty slot at all is a branch, and it nearly always does. Slots read past the first
// empty one change nothing, so it is the slot a walk one at a time would find.
void insertIntoIndex(StringTable& table, std::uint16_t pred, std::uint8_t suffix,
                     std::uint16_t entry) {
    const HashProbe probe = hashSlot(pred, suffix);
    std::uint16_t slot = probe.firstSlot;
    for (;;) {
        const std::array<std::uint16_t, ProbeGroup> slots = probeGroup(slot, probe);
        unsigned empty = 0;
        for (unsigned i = 0; i < ProbeGroup; ++i) {
            empty |= static_cast<unsigned>(table.hashIndex[slots[i]] == EmptySlot) << i;
        }
        if (empty != 0) {
            table.hashIndex[slots[static_cast<unsigned>(std::countr_zero(empty))]] = entry;
            return;
        }
        slot = nextSlot(slots[ProbeGroup - 1], probe);
    }
}

}  // namespace

void indexInsert(StringTable& table, std::uint16_t pred, std::uint8_t suffix) {
    insertIntoIndex(table, pred, suffix, table.entryCount);
}

void updateIndex(StringTable& table) {
    if (table.indexedCount == 0) {
        table.hashIndex.fill(EmptySlot);
    }
    // In number order, which is the order the entries were added in. Until the table is full
    // no entry changes but for its ReferencedFlag, which the hash does not see, so every entry
    // lands in the very slot it would have taken when it was added.
    for (unsigned e = table.indexedCount; e < table.entryCount; ++e) {
        const TableEntry& entry = table.entries[e];
        insertIntoIndex(table, entry.predecessor, entry.suffix, static_cast<std::uint16_t>(e));
    }
    table.indexedCount = table.entryCount;
}

void addEntry(StringTable& table, std::uint16_t pred, std::uint8_t suffix) {
    if (table.indexedCount == table.entryCount) {
        indexInsert(table, pred, suffix);
        ++table.indexedCount;
    }
    table.entries[table.entryCount] = extendedEntry(table.entries.data(), pred, suffix);
    if ((pred & ReferencedFlag) == 0) {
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
    for (unsigned i = 0; i < RootCount; ++i) {
        table.entries[i] = {RootMark, static_cast<std::uint8_t>(i), i == StringMarker, 1, i};
    }
    // Entries 256 to 259: EndCode, ResetCode and the two discarded codes, never expanded.
    for (unsigned i = RootCount; i < FirstFreeCode; ++i) {
        table.entries[i] = {ReservedMark, 0};
    }
    table.entryCount = FirstFreeCode;
    table.codeWidth = MinCodeWidth;
    table.codeLimit = (1u << MinCodeWidth) - 1;
    table.tableState = Growing;
    table.unreferencedCount = 0;  // both marks carry ReferencedFlag
    table.indexedCount = 0;
}

void initTable(StringTable& table) {
    startTable(table);
    updateIndex(table);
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
    // for an insertion, the slots are looked at in groups, one bit for each slot that stops
    // it. An empty slot holds EmptySlot, whose low twelve bits name root 0, which is
    // referenced: it stops the walk by being empty, not by its entry.
    const HashProbe probe = hashSlot(pred, suffix);
    std::uint16_t slot = probe.firstSlot;
    for (;;) {
        const std::array<std::uint16_t, ProbeGroup> slots = probeGroup(slot, probe);
        unsigned stops = 0;
        for (unsigned i = 0; i < ProbeGroup; ++i) {
            const std::uint16_t held = table.hashIndex[slots[i]];
            const bool unreferenced =
                (table.entries[held & CodeMask].predecessor & ReferencedFlag) == 0;
            stops |= static_cast<unsigned>(held == EmptySlot || unreferenced) << i;
        }
        if (stops != 0) {
            const std::uint16_t held =
                table.hashIndex[slots[static_cast<unsigned>(std::countr_zero(stops))]];
            if (held != EmptySlot) {
                // The slot that led here now leads to the new string, and lies on its sequence.
                table.entries[held] = extendedEntry(table.entries.data(), pred, suffix);
            }
            return;
        }
        slot = nextSlot(slots[ProbeGroup - 1], probe);
    }
}

}  // namespace vimbled
