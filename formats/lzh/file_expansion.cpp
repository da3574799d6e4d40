#include "formats/lzh/file_expansion.h"

#include "formats/lzh/byte_streams.h"
#include "formats/lzh/window.h"

namespace torvex {

RunState runState;

namespace {

constexpr std::uint8_t NameEnd = 0x00;
constexpr std::uint8_t SevenBits = 0x7F;

// Keeps the bytes of the name field for FileResult as they are read: before the first '['
// into recordedName, from it on into stamp.
struct FieldRecorder {
    FileResult* result = nullptr;
    std::size_t nameLength = 0;
    std::size_t stampLength = 0;
    bool inStamp = false;

    void add(std::uint8_t b) {
        if (b == NameEnd) {
            return;
        }
        inStamp = inStamp || b == StampStart;
        std::size_t& length = inStamp ? stampLength : nameLength;
        char* text = inStamp ? result->stamp.data() : result->recordedName.data();
        if (length < RecordedTextLimit) {
            text[length++] = static_cast<char>(b);
            text[length] = '\0';
        }
    }
};

FieldRecorder fieldRecorder;

// The signature and the type byte are read straight from the stream: the end of the input
// there means "not an LZH file", not "Unexpected EOF".
bool nextByteIs(std::uint8_t expected) {
    ByteStreams& s = byteStreams;
    if (s.inputPos == s.inputEnd && !refillInput()) {
        return false;
    }
    return s.inputBuffer[s.inputPos++] == expected;
}

std::uint8_t readFieldByte() {
    const std::uint8_t b = readByte();
    fieldRecorder.add(b);
    return b;
}

// Skips to the next '[' or NUL, and shows the bytes from a '[' up to the NUL.
void showStamp(FileHooks& hooks) {
    // The bytes between the counted ones and a '[' are dropped unseen.
    std::uint8_t b = 0;
    do {
        b = readFieldByte();
    } while (b != NameEnd && b != StampStart);
    // The stamp is shown with all 8 bits of each byte, unlike the name.
    while (b != NameEnd) {
        hooks.stampByte(b);
        b = readFieldByte();
    }
}

void expandPayload(FileHooks& hooks, bool recordFill, FileResult& result) {
    if (!nextByteIs(common::Signature) || !nextByteIs(common::LzhType)) {
        failDecode(Outcome::NotLzh);
    }
    const bool nameEnded = readOutputName();
    const char* const name = runState.outputName.data();
    hooks.nameRead(name);
    if (!nameEnded) {
        showStamp(hooks);
    }
    hooks.nameFieldRead();

    readByte();  // referenceRevision: not used
    const std::uint8_t significantRevision = readByte();
    result.significantRevision = significantRevision;
    if (significantRevision > FiveLowBitsRevision) {
        failDecode(Outcome::NewerRevision);
    }
    slidingWindow.positionCoding =
        significantRevision == FiveLowBitsRevision ? FiveLowBits : SixLowBits;
    runState.errorDetection = readByte();
    readByte();  // spare: not used
    result.headerRead = true;

    // Only now, with the whole header accepted, is an output created or emptied.
    byteStreams.output = hooks.createOutput(name);
    if (byteStreams.output == nullptr) {
        failDecode(Outcome::CannotCreate);
    }

    resetOutputSums();
    decodePayload();

    if (runState.errorDetection == common::ChecksumPresent) {
        // Each byte is tested as soon as it is read: a wrong low byte fails before the high
        // byte is read.
        const common::Checksum sum = byteStreams.checksum;
        if (readByte() != (sum & 0xFF) || readByte() != (sum >> 8)) {
            result.checksum = common::ChecksumState::Bad;
            failDecode(Outcome::ChecksumFailure);
        }
        result.checksum = common::ChecksumState::Ok;
    } else {
        result.checksum = common::ChecksumState::Absent;
    }
    result.expanded = byteStreams.expanded;
    if (recordFill) {
        while (byteStreams.recordCount != 0) {
            emitByte(common::RecordFill, byteStreams.output);
        }
    }
}

}  // namespace

bool readOutputName() {
    char* const name = runState.outputName.data();
    std::size_t length = 0;
    for (unsigned toGo = NameCount; toGo > 0;) {
        const std::uint8_t b = readFieldByte();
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

FileResult expandLzhFile(std::FILE* input, FileHooks& hooks, bool recordFill,
                         std::uint64_t inputSize) {
    FileResult result;
    fieldRecorder = FieldRecorder{.result = &result};
    startInput(input, inputSize);
    byteStreams.output = nullptr;
    byteStreams.expanded = 0;
    runState.outputName[0] = '\0';
    try {
        expandPayload(hooks, recordFill, result);
        result.outcome = Outcome::Expanded;
    } catch (const DecodeFailure& failure) {
        result.outcome = failure.outcome;
        if (result.expanded == 0) {
            result.expanded = byteStreams.expanded;
        }
    }
    fieldRecorder.result = nullptr;
    releaseInput();
    return result;
}

}  // namespace torvex
