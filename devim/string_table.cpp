#include "devim/string_table.h"

namespace devim {

HashProbe hashSlot(std::uint16_t pred, std::uint8_t suffix) {
    // The low four bits of the predecessor become bits 8 to 11; bits 4 to 11, exclusive-or'ed
    // with the suffix, become bits 0 to 7. Slot 0 and slots above 4096 are reached only by
    // probing.
    const unsigned h = ((pred & 0x0Fu) << 8) | (((pred >> 4) & 0xFFu) ^ suffix);
    const auto firstSlot = static_cast<std::uint16_t>(h + 1);
    return {firstSlot, static_cast<std::int16_t>(firstSlot - HashSize)};
}

namespace {

void insertIntoIndex(StringTable& table, std::uint16_t pred, std::uint8_t suffix,
                     std::uint16_t entry) {
    const HashProbe probe = hashSlot(pred, suffix);
    std::uint16_t slot = probe.firstSlot;
    while (table.hashIndex[slot] != EmptySlot) {
        slot = nextSlot(slot, probe);
    }
    table.hashIndex[slot] = entry;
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
    const HashProbe probe = hashSlot(pred, suffix);
    std::uint16_t slot = probe.firstSlot;
    while (table.hashIndex[slot] != EmptySlot) {
        TableEntry& entry = table.entries[table.hashIndex[slot]];
        if ((entry.predecessor & ReferencedFlag) == 0) {
            // The slot that led here now leads to the new string, and lies on its sequence.
            entry = extendedEntry(table.entries.data(), pred, suffix);
            return;
        }
        slot = nextSlot(slot, probe);
    }
}

}  // namespace devim
