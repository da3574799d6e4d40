/*
 * Decodes a whole payload one code at a time, as a plain model to check another decoder against.
 * decode reads a code, expands it over a stack and through the repeat layer into the output, then
 * extends the table or, once that is full, looks for an entry not yet expanded to replace. Every
 * call works on the same static State, so calls must not overlap.
 */
#include "tests/vimbled/reference_decoder.h"

#include <array>

namespace devimreference {
namespace {

constexpr std::uint16_t TableSize = 4096;
constexpr std::uint16_t HashSize = 5003;
constexpr std::uint16_t EmptySlot = 0x8000;
constexpr std::uint16_t CodeMask = 0x0FFF;
constexpr std::uint16_t ReferencedFlag = 0x2000;
// This mark and ReservedMark both contain the ReferencedFlag bit, so reassignEntry can never
// replace a root or a reserved entry.
constexpr std::uint16_t RootMark = 0x6FFF;
constexpr std::uint16_t ReservedMark = 0x7FFF;
constexpr std::uint16_t EndCode = 256;
constexpr std::uint16_t ResetCode = 257;
constexpr std::uint8_t RepeatMarker = 0x90;
constexpr std::size_t StackSize = 4096;

struct Entry {
    std::uint16_t predecessor;
    std::uint8_t suffix;
};

// The whole decoder state, one instance per decode call.
struct State {
    std::array<Entry, TableSize> entries;
    std::array<std::uint16_t, HashSize> hashIndex;
    std::uint16_t entryCount;
    unsigned codeWidth;
    std::uint16_t codeLimit;
    unsigned tableState;
    const Bytes* input;
    std::size_t inputPos;
    std::uint32_t bitBuffer;
    int bitsHeld;
    bool inputEnded;
    bool broken;
    std::uint16_t previousCode;
    std::uint16_t firstChar;
    bool skipAdd;
    std::array<std::uint8_t, StackSize> stack;
    bool repeatPending;
    std::uint8_t lastByte;
    std::uint16_t checksum;
    Bytes* out;
};

// The result runs from 1 to 4096. It must not be 0, since nextSlotOf uses it as the step and would
// stand still.
unsigned firstSlotOf(std::uint16_t pred, std::uint8_t suffix) {
    return (((pred & 0x0Fu) << 8) | (((pred >> 4) & 0xFFu) ^ suffix)) + 1;
}

// Steps by firstSlot modulo 5003, so slot 4000 with step 1500 leads to 497. As 5003 is prime, the
// probe visits every slot before repeating, and 4096 entries cannot fill them all.
unsigned nextSlotOf(unsigned slot, unsigned firstSlot) {
    const int next = static_cast<int>(slot) + static_cast<int>(firstSlot) - HashSize;
    return static_cast<unsigned>(next < 0 ? next + HashSize : next);
}

void addEntry(State& s, std::uint16_t pred, std::uint8_t suffix) {
    const unsigned first = firstSlotOf(pred, suffix);
    unsigned slot = first;
    while (s.hashIndex[slot] != EmptySlot) {
        slot = nextSlotOf(slot, first);
    }
    s.hashIndex[slot] = s.entryCount;
    s.entries[s.entryCount] = {pred, suffix};
    ++s.entryCount;
    if (s.entryCount >= s.codeLimit) {
        if (s.codeWidth < 12) {
            ++s.codeWidth;
            s.codeLimit = static_cast<std::uint16_t>(2 * s.codeLimit + 1);
        } else {
            ++s.tableState;
        }
    }
}

// Roots take codes 0 to 255 and reserved entries 256 to 259, so the first new string gets 260.
void initTable(State& s) {
    s.entryCount = 0;
    s.codeWidth = 9;
    s.codeLimit = 511;
    s.tableState = 0;
    s.hashIndex.fill(EmptySlot);
    for (unsigned i = 0; i < 256; ++i) {
        addEntry(s, RootMark, static_cast<std::uint8_t>(i));
    }
    for (int i = 0; i < 4; ++i) {
        addEntry(s, ReservedMark, 0);
    }
}

// Replaces the first unreferenced entry on the new pair's probe path, leaving the hash slot as it
// is; if an empty slot comes first, nothing changes. An entry with successors was once the
// previous code, hence expanded and flagged, so no chain loses a link.
void reassignEntry(State& s, std::uint16_t pred, std::uint8_t suffix) {
    const unsigned first = firstSlotOf(pred, suffix);
    unsigned slot = first;
    while (s.hashIndex[slot] != EmptySlot) {
        Entry& entry = s.entries[s.hashIndex[slot]];
        if ((entry.predecessor & ReferencedFlag) == 0) {
            entry = {pred, suffix};
            return;
        }
        slot = nextSlotOf(slot, first);
    }
}

int readByte(State& s) {
    if (s.inputPos == s.input->size()) {
        return -1;
    }
    return (*s.input)[s.inputPos++];
}

// The code ends at bit 8 of bitBuffer, with the bitsHeld unused bits at the top of the byte below.
// At 9 bits, bytes 0x20 0x80 give 0x40 | 1 = 65 and leave 7 bits. Input that ends inside a code
// yields EndCode with inputEnded set.
std::uint16_t readCode(State& s) {
    for (;;) {
        int byte = readByte(s);
        bool ended = byte < 0;
        const int shift = static_cast<int>(s.codeWidth) - s.bitsHeld;
        s.bitBuffer =
            (s.bitBuffer << s.codeWidth) | (static_cast<std::uint32_t>(byte & 0xFF) << shift);
        s.bitsHeld = 8 - shift;
        if (s.bitsHeld < 0) {
            byte = readByte(s);
            ended = ended || byte < 0;
            s.bitBuffer |= static_cast<std::uint32_t>(byte & 0xFF) << (shift - 8);
            s.bitsHeld += 8;
        }
        if (ended) {
            s.inputEnded = true;
            return EndCode;
        }
        const auto code = static_cast<std::uint16_t>((s.bitBuffer >> 8) & s.codeLimit);
        if (code != 258 && code != 259) {
            return code;
        }
    }
}

void writeByte(State& s, std::uint8_t b) {
    s.out->push_back(b);
    s.checksum = static_cast<std::uint16_t>(s.checksum + b);
}

// A count includes the byte already written: 'A', 0x90, 4 comes out as four 'A's. A count of 0
// stands for the marker itself, which does not become lastByte.
void repeatByte(State& s, std::uint8_t b) {
    if (!s.repeatPending) {
        if (b == RepeatMarker) {
            s.repeatPending = true;
            return;
        }
        writeByte(s, b);
        s.lastByte = b;
        return;
    }
    s.repeatPending = false;
    if (b == 0) {
        writeByte(s, RepeatMarker);
        return;
    }
    for (unsigned n = b; n > 1; --n) {
        writeByte(s, s.lastByte);
    }
}

bool expandCode(State& s, std::uint16_t code) {
    if (code >= s.entryCount) {
        if (code > s.entryCount || s.previousCode == RootMark) {
            s.broken = true;
            return s.skipAdd;
        }
        // The code defines itself as the previous string plus that string's first character: 'A'
        // then 260 gives "AA". The entry must exist before the walk below, and true tells decode
        // not to add it again.
        s.skipAdd = true;
        addEntry(s, s.previousCode, static_cast<std::uint8_t>(s.firstChar));
    }
    s.entries[code].predecessor |= ReferencedFlag;
    std::size_t depth = 0;
    std::uint16_t e = code;
    while (e >= 256) {
        if (depth == StackSize) {
            s.broken = true;
            return s.skipAdd;
        }
        s.stack[depth++] = s.entries[e].suffix;
        e = s.entries[e].predecessor & CodeMask;
    }
    s.firstChar = s.entries[e].suffix;
    repeatByte(s, static_cast<std::uint8_t>(s.firstChar));
    while (depth > 0) {
        repeatByte(s, s.stack[--depth]);
    }
    return s.skipAdd;
}

State state;

}  // namespace

Decoded decode(const Bytes& payload) {
    State& s = state;
    Decoded result{};
    s.input = &payload;
    s.inputPos = 0;
    s.bitBuffer = 0;
    s.bitsHeld = 0;
    s.inputEnded = false;
    s.broken = false;
    s.firstChar = 0;
    s.skipAdd = true;
    s.repeatPending = false;
    s.lastByte = 0;
    s.checksum = 0;
    s.out = &result.out;
    initTable(s);
    std::uint16_t current = RootMark;
    for (;;) {
        s.previousCode = current;
        current = readCode(s);
        if (current == EndCode) {
            break;
        }
        if (current == ResetCode) {
            initTable(s);
            current = RootMark;
            s.skipAdd = true;
            continue;
        }
        // Taken before expandCode, which may itself add the 4096th entry; tested afterwards, that
        // string would go to reassignEntry as well.
        const bool wasFull = s.tableState == 2;
        const bool skip = expandCode(s, current);
        if (s.broken) {
            break;
        }
        if (wasFull) {
            reassignEntry(s, s.previousCode, static_cast<std::uint8_t>(s.firstChar));
        } else if (skip) {
            s.skipAdd = false;
        } else {
            addEntry(s, s.previousCode, static_cast<std::uint8_t>(s.firstChar));
        }
    }
    result.checksum = s.checksum;
    result.end = s.inputEnded ? End::InputEnded : (s.broken ? End::InvalidCode : End::EndCodeRead);
    result.consumed = s.inputPos;
    result.entryCount = s.entryCount;
    result.tableState = static_cast<std::uint8_t>(s.tableState);
    return result;
}

}  // namespace devimreference
