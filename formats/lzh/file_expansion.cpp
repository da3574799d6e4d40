#include "formats/lzh/file_expansion.h"

#include <cstring>

#include "formats/lzh/outcome.h"

namespace lzh {

namespace {

constexpr std::uint8_t NameEnd = 0x00;
constexpr std::uint8_t SevenBits = 0x7F;

// RecordSize - 1 bytes of RecordFill: the most a fill writes.
constexpr std::array<std::uint8_t, common::RecordSize - 1> fillBytes = [] {
    std::array<std::uint8_t, common::RecordSize - 1> bytes{};
    bytes.fill(common::RecordFill);
    return bytes;
}();

// Keeps the bytes of the name field for the FileResult as they are read: before the first '['
// into recordedName, from it on into stamp.
struct FieldRecorder {
    common::FileResult& result;
    std::size_t nameLength = 0;
    std::size_t stampLength = 0;
    bool inStamp = false;

    void add(std::uint8_t b) {
        if (b == NameEnd) {
            return;
        }
        inStamp = inStamp || b == StampStart;
        std::size_t& length = inStamp ? stampLength : nameLength;
        char* text = inStamp ? result.stamp.data() : result.recordedName.data();
        if (length < common::RecordedTextLimit) {
            text[length++] = static_cast<char>(b);
            text[length] = '\0';
        }
    }
};

// The signature and the type byte are read straight from the block: the end of the input
// there means "not an LZH file", not "Unexpected EOF".
bool nextByteIs(ByteStreams& byteStreams, std::uint8_t expected) {
    ByteStreams& s = byteStreams;
    if (s.inputPos == s.inputEnd && !refillInput(s)) {
        return false;
    }
    return s.inputBuffer[s.inputPos++] == expected;
}

std::uint8_t readFieldByte(ByteStreams& byteStreams, FieldRecorder& recorder) {
    const std::uint8_t b = readByte(byteStreams);
    recorder.add(b);
    return b;
}

// Reads the name field by the count rule into state.outputName. True when the field's own
// NUL ended it.
bool readOutputName(LzhState& state, FieldRecorder& recorder) {
    char* const name = state.outputName.data();
    std::size_t length = 0;
    for (unsigned toGo = NameCount; toGo > 0;) {
        const std::uint8_t b = readFieldByte(state.byteStreams, recorder);
        if (b == NameEnd) {
            // The field's own NUL ends it: it is not stored and the count stops. (Bit 7 is
            // tested first, so a 0x80 is stored as NUL and the count goes on.)
            name[length] = '\0';
            return true;
        }
        const auto c = static_cast<char>(b & SevenBits);
        if (length < OutputNameLimit) {
            name[length++] = c;  // bytes the count asks for past 13 are consumed, not kept
        }
        toGo = c == '.' ? ExtensionCount : toGo - 1;
    }
    name[length] = '\0';
    return false;
}

// Skips to the next '[' or NUL, and shows the bytes from a '[' up to the NUL.
void showStamp(ByteStreams& byteStreams, FieldRecorder& recorder, common::FileSteps& steps) {
    // The bytes between the counted ones and a '[' are dropped unseen.
    std::uint8_t b = 0;
    do {
        b = readFieldByte(byteStreams, recorder);
    } while (b != NameEnd && b != StampStart);
    // The stamp is shown with all 8 bits of each byte, unlike the name.
    while (b != NameEnd) {
        steps.stampByte(b);
        b = readFieldByte(byteStreams, recorder);
    }
}

void expandPayload(LzhState& state, common::FileSteps& steps, FieldRecorder& recorder,
                   common::FileResult& result) {
    ByteStreams& streams = state.byteStreams;
    if (!nextByteIs(streams, common::Signature) || !nextByteIs(streams, common::LzhType)) {
        failDecode(common::Outcome::NotRecognised);
    }
    const bool nameEnded = readOutputName(state, recorder);
    const char* const name = state.outputName.data();
    std::memcpy(result.outputName.data(), name, std::strlen(name) + 1);
    steps.nameRead(name, false);
    if (!nameEnded) {
        showStamp(streams, recorder, steps);
    }
    result.nameRead = true;
    steps.nameRead(name, true);

    readByte(streams);  // referenceRevision: not used
    const std::uint8_t significantRevision = readByte(streams);
    result.significantRevision = significantRevision;
    if (significantRevision > FiveLowBitsRevision) {
        result.revisionRead = true;
        failDecode(common::Outcome::UnsupportedRevision);
    }
    state.slidingWindow.positionCoding =
        significantRevision == FiveLowBitsRevision ? FiveLowBits : SixLowBits;
    state.errorDetection = readByte(streams);
    readByte(streams);  // spare: not used
    result.revisionRead = true;

    // Only now, with the whole header accepted, is an output created or emptied.
    streams.output = steps.createOutput(name);
    if (streams.output == nullptr) {
        failDecode(common::Outcome::CannotCreate);
    }

    resetOutputSums(streams);
    decodePayload(state.slidingWindow, state.huffmanModel, streams);
    result.expanded = streams.expanded;

    if (state.errorDetection == common::ChecksumPresent) {
        // Each byte is tested as soon as it is read: a wrong low byte fails before the high
        // byte is read. Nothing is filled after a wrong one.
        const common::Checksum sum = streams.checksum;
        if (readByte(streams) != (sum & 0xFF) || readByte(streams) != (sum >> 8)) {
            result.checksum = common::ChecksumState::Bad;
            return;
        }
        result.checksum = common::ChecksumState::Ok;
    } else {
        result.checksum = common::ChecksumState::Absent;
    }
    if (state.recordFill && streams.recordCount != 0) {
        emitBlock(streams, fillBytes.data(), common::RecordSize - streams.recordCount);
    }
}

}  // namespace

common::FileResult expandLzhFile(LzhState& state, common::ByteSource& input,
                                 common::FileSteps& steps) {
    common::FileResult result;
    FieldRecorder recorder{.result = result};
    ByteStreams& streams = state.byteStreams;
    startInput(streams, input);
    streams.output = nullptr;
    streams.expanded = 0;
    state.outputName[0] = '\0';
    try {
        expandPayload(state, steps, recorder, result);
        result.outcome = common::Outcome::Expanded;
    } catch (const DecodeFailure& failure) {
        result.outcome = failure.outcome;
        if (result.expanded == 0) {
            result.expanded = streams.expanded;
        }
    }
    releaseInput(streams);
    result.consumed = inputUsed(streams);
    streams.input = nullptr;
    streams.output = nullptr;
    return result;
}

}  // namespace lzh
