#include "devim/code_stream.h"

#include "devim/messages.h"

namespace devim {

CodecState codecState;

void resetCodecState() {
    CodecState& s = codecState;
    s.table.entryCount = 0;
    s.table.codeWidth = MinCodeWidth;
    s.table.codeLimit = (1u << MinCodeWidth) - 1;
    s.table.tableState = Growing;
    s.bitBuffer = 0;
    s.bitsHeld = 0;
    s.skipAdd = true;
    s.repeatPending = false;
    // Every file starts from lastByte 0, so a count before the first literal of a file never
    // depends on the files expanded before it.
    s.lastByte = 0;
    s.checksum = 0;
    s.outputFill = 0;
    s.outputTotal = 0;
    s.streamBroken = false;
    s.inputEnded = false;
}

namespace {

inline void writeByte(std::uint8_t b) {
    CodecState& s = codecState;
    s.outputBuffer[s.outputFill++] = b;
    if (s.outputFill == OutputBufferSize) {
        flushOutput();
    }
    s.checksum = static_cast<common::Checksum>(s.checksum + b);
}

// The repeat layer, kept inline for the expansion loop.
inline void repeatByte(std::uint8_t b) {
    CodecState& s = codecState;
    if (!s.repeatPending) {
        if (b == RepeatMarker) {
            s.repeatPending = true;
            return;
        }
        writeByte(b);
        s.lastByte = b;
        return;
    }
    s.repeatPending = false;
    if (b == 0) {
        writeByte(RepeatMarker);  // a literal 0x90, not remembered as lastByte
        return;
    }
    // The byte before the marker was already written once: n copies in all.
    for (unsigned n = b; n > 1; --n) {
        writeByte(s.lastByte);
    }
}

}  // namespace

void decodeRepeatByte(std::uint8_t b) {
    repeatByte(b);
}

void flushOutput() {
    CodecState& s = codecState;
    if (s.outputFill > 0) {
        std::fwrite(s.outputBuffer.data(), 1, s.outputFill, s.output);
        s.outputTotal += s.outputFill;
        s.outputFill = 0;
    }
}

std::uint16_t readCode() {
    CodecState& s = codecState;
    StringTable& t = s.table;
    for (;;) {
        int byte = std::getc(s.input);
        bool ended = byte == EOF;
        const int shift = t.codeWidth - s.bitsHeld;  // 2 to 12
        s.bitBuffer =
            (s.bitBuffer << t.codeWidth) | (static_cast<std::uint32_t>(byte & 0xFF) << shift);
        s.bitsHeld = static_cast<std::int16_t>(8 - shift);
        if (s.bitsHeld < 0) {
            // The code needs more than 8 new bits: they come from a second byte.
            byte = std::getc(s.input);
            ended = ended || byte == EOF;
            s.bitBuffer |= static_cast<std::uint32_t>(byte & 0xFF) << (shift - 8);
            s.bitsHeld = static_cast<std::int16_t>(s.bitsHeld + 8);
        }
        if (ended) {
            s.inputEnded = true;
            return EndCode;
        }
        const auto code = static_cast<std::uint16_t>((s.bitBuffer >> 8) & t.codeLimit);
        if (code != DiscardedCodeLow && code != DiscardedCodeHigh) {
            return code;
        }
    }
}

bool expandCode(std::uint16_t code) {
    CodecState& s = codecState;
    StringTable& t = s.table;
    if (code >= t.entryCount) {
        // Not yet defined. A well-formed stream sends only code == entryCount, and never as
        // the first code after the start or a reset: the previous string followed by its own
        // first byte, which firstChar still holds.
        if (code > t.entryCount || s.previousCode == RootMark) {
            s.streamBroken = true;
            return s.skipAdd;
        }
        s.skipAdd = true;
        addEntry(t, s.previousCode, static_cast<std::uint8_t>(s.firstChar));
    }
    markReferenced(t, code);

    // Walk the chain down to its root, pushing suffixes; a chain longer than the stack can
    // only come from a damaged table and stops decoding.
    std::size_t depth = 0;
    std::uint16_t e = code;
    while (e >= RootCount) {
        if (depth == DecodeStackSize) {
            s.streamBroken = true;
            return s.skipAdd;
        }
        const TableEntry& entry = t.entries[e];
        s.decodeStack[depth++] = entry.suffix;
        e = entry.predecessor & CodeMask;
    }
    s.firstChar = t.entries[e].suffix;
    repeatByte(static_cast<std::uint8_t>(s.firstChar));
    while (depth > 0) {
        repeatByte(s.decodeStack[--depth]);
    }
    return s.skipAdd;
}

namespace {

// The decode loop; it returns at EndCode, at the end of the input or at a malformed code.
void decodeCodes() {
    CodecState& s = codecState;
    StringTable& t = s.table;
    initTable(t);
    std::uint16_t current = RootMark;
    for (;;) {
        s.previousCode = current;
        current = readCode();
        if (current == EndCode) {
            return;
        }
        if (current == ResetCode) {
            // The code reader, the repeat layer and the Checksum carry on unchanged.
            initTable(t);
            current = RootMark;
            s.skipAdd = true;
            continue;
        }
        // The state is taken before the expansion, which may fill the table by defining
        // the current code itself.
        const bool tableWasFull = t.tableState == Full;
        const bool skip = expandCode(current);
        if (s.streamBroken) {
            return;
        }
        if (tableWasFull) {
            reassignEntry(t, s.previousCode, static_cast<std::uint8_t>(s.firstChar));
        } else if (skip) {
            s.skipAdd = false;  // no previous code, or the code defined its own entry
        } else {
            addEntry(t, s.previousCode, static_cast<std::uint8_t>(s.firstChar));
        }
    }
}

}  // namespace

StreamEnd expandStream() {
    decodeCodes();
    flushOutput();
    const CodecState& s = codecState;
    return s.inputEnded ? StreamEnd::InputEnded
                        : (s.streamBroken ? StreamEnd::InvalidCode : StreamEnd::EndCodeRead);
}

void decodeStream() {
    switch (expandStream()) {
        case StreamEnd::InputEnded:
            reportFailure("***** Unexpected EOF on input file!\n");
            break;
        case StreamEnd::InvalidCode:
            reportFailure("***** Invalid code stream in input file!\n");
            break;
        case StreamEnd::EndCodeRead:
            break;
    }
}

}  // namespace devim
