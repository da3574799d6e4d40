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

void indexInsert(StringTable& table, std::uint16_t pred, std::uint8_t suffix) {
    const HashProbe probe = hashSlot(pred, suffix);
    std::uint16_t slot = probe.firstSlot;
    while (table.hashIndex[slot] != EmptySlot) {
        slot = nextSlot(slot, probe);
    }
    table.hashIndex[slot] = table.entryCount;
}

namespace {

// The entry for the string of `pred` followed by `suffix`; pred is a code below 4096.
TableEntry extendedEntry(const StringTable& table, std::uint16_t pred, std::uint8_t suffix) {
    const TableEntry& base = table.entries[pred & CodeMask];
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

}  // namespace

void addEntry(StringTable& table, std::uint16_t pred, std::uint8_t suffix) {
    indexInsert(table, pred, suffix);
    table.entries[table.entryCount] = extendedEntry(table, pred, suffix);
    if ((pred & ReferencedFlag) == 0) {
        ++table.unreferencedCount;
    }
    ++table.entryCount;
    // The width grows when the count reaches 2^w - 1, one below 2^w: at 511, not 512.
    if (table.entryCount >= table.codeLimit) {
        if (table.codeWidth < MaxCodeWidth) {
            ++table.codeWidth;
            table.codeLimit = static_cast<std::uint16_t>(2 * table.codeLimit + 1);
        } else {
            ++table.tableState;
        }
    }
}

void initTable(StringTable& table) {
    table.entryCount = 0;
    table.codeWidth = MinCodeWidth;
    table.codeLimit = (1u << MinCodeWidth) - 1;
    table.tableState = Growing;
    table.unreferencedCount = 0;
    table.hashIndex.fill(EmptySlot);
    for (unsigned i = 0; i < RootCount; ++i) {
        addEntry(table, RootMark, static_cast<std::uint8_t>(i));
        table.entries[i].holdsMarker = i == StringMarker;
        table.entries[i].length = 1;
        table.entries[i].leadingBytes = i;
    }
    // Entries 256 to 259: EndCode, ResetCode and the two discarded codes, never expanded.
    for (int i = 0; i < 4; ++i) {
        addEntry(table, ReservedMark, 0);
        table.entries[table.entryCount - 1u] = {ReservedMark, 0};
    }
}

void reassignEntry(StringTable& table, std::uint16_t pred, std::uint8_t suffix) {
    if (table.unreferencedCount == 0) {
        return;
    }
    const HashProbe probe = hashSlot(pred, suffix);
    std::uint16_t slot = probe.firstSlot;
    while (table.hashIndex[slot] != EmptySlot) {
        TableEntry& entry = table.entries[table.hashIndex[slot]];
        if ((entry.predecessor & ReferencedFlag) == 0) {
            // The slot that led here now leads to the new string, and lies on its sequence.
            entry = extendedEntry(table, pred, suffix);
            return;
        }
        slot = nextSlot(slot, probe);
    }
}

}  // namespace devim
