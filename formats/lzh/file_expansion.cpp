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

// The header and the trailer are read a byte at a time, and the end of the input there is a
// byte of -1: only the payload's loop ends by throwing.
int nextByte(ByteStreams& byteStreams) {
    return common::nextInputByte(byteStreams.inputBlock);
}

int readFieldByte(ByteStreams& byteStreams, FieldRecorder& recorder) {
    const int b = nextByte(byteStreams);
    if (b >= 0) {
        recorder.add(static_cast<std::uint8_t>(b));
    }
    return b;
}

// How the name field's counted characters ended.
enum class NameField : std::uint8_t { Counted, FieldEnded, InputEnded };

// Reads the name field by the count rule into state.outputName. FieldEnded when the field's own
// NUL ended it.
NameField readOutputName(LzhState& state, FieldRecorder& recorder) {
    char* const name = state.outputName.data();
    std::size_t length = 0;
    for (unsigned toGo = NameCount; toGo > 0;) {
        const int b = readFieldByte(state.byteStreams, recorder);
        if (b < 0) {
            name[length] = '\0';
            return NameField::InputEnded;
        }
        if (b == NameEnd) {
            // The field's own NUL ends it: it is not stored and the count stops. (Bit 7 is
            // tested first, so a 0x80 is stored as NUL and the count goes on.)
            name[length] = '\0';
            return NameField::FieldEnded;
        }
        const auto c = static_cast<char>(b & SevenBits);
        if (length < OutputNameLimit) {
            name[length++] = c;  // bytes the count asks for past 13 are consumed, not kept
        }
        toGo = c == '.' ? ExtensionCount : toGo - 1;
    }
    name[length] = '\0';
    return NameField::Counted;
}

// Skips to the next '[' or NUL, and shows the bytes from a '[' up to the NUL. False when the
// input ends first.
bool showStamp(ByteStreams& byteStreams, FieldRecorder& recorder, common::FileSteps& steps) {
    // The bytes between the counted ones and a '[' are dropped unseen.
    int b = 0;
    do {
        b = readFieldByte(byteStreams, recorder);
    } while (b > NameEnd && b != StampStart);
    // The stamp is shown with all 8 bits of each byte, unlike the name.
    while (b > NameEnd) {
        steps.stampByte(static_cast<std::uint8_t>(b));
        b = readFieldByte(byteStreams, recorder);
    }
    return b == NameEnd;
}

common::Outcome expandPayload(LzhState& state, common::FileSteps& steps, FieldRecorder& recorder,
                              common::FileResult& result) {
    using common::Outcome;
    ByteStreams& streams = state.byteStreams;
    // The end of the input in the signature or the type byte means "not an LZH file", not
    // "Unexpected EOF".
    if (nextByte(streams) != common::Signature || nextByte(streams) != common::LzhType) {
        return Outcome::NotRecognised;
    }
    const NameField nameField = readOutputName(state, recorder);
    if (nameField == NameField::InputEnded) {
        return Outcome::UnexpectedEof;
    }
    const char* const name = state.outputName.data();
    std::memcpy(result.outputName.data(), name, std::strlen(name) + 1);
    steps.nameRead(name, false);
    if (nameField == NameField::Counted && !showStamp(streams, recorder, steps)) {
        return Outcome::UnexpectedEof;
    }
    result.nameRead = true;
    steps.nameRead(name, true);

    nextByte(streams);  // referenceRevision: not used; at the end, the next byte is missing too
    const int significantRevision = nextByte(streams);
    if (significantRevision < 0) {
        return Outcome::UnexpectedEof;
    }
    result.significantRevision = static_cast<std::uint8_t>(significantRevision);
    if (significantRevision > FiveLowBitsRevision) {
        result.revisionRead = true;
        return Outcome::UnsupportedRevision;
    }
    state.slidingWindow.positionCoding =
        significantRevision == FiveLowBitsRevision ? FiveLowBits : SixLowBits;
    const int errorDetection = nextByte(streams);
    if (errorDetection < 0 || nextByte(streams) < 0) {  // the last is spare: not used
        return Outcome::UnexpectedEof;
    }
    state.errorDetection = static_cast<std::uint8_t>(errorDetection);
    result.revisionRead = true;

    // Only now, with the whole header accepted, is an output created or emptied.
    streams.output = steps.createOutput(name);
    if (streams.output == nullptr) {
        return Outcome::CannotCreate;
    }

    resetOutputSums(streams);
    decodePayload(state.slidingWindow, state.huffmanModel, streams);
    result.expanded = streams.expanded;

    if (state.errorDetection == common::ChecksumPresent) {
        // Each byte is tested as soon as it is read: a wrong low byte fails before the high
        // byte is read. Nothing is filled after a wrong one.
        const common::Checksum sum = streams.checksum;
        const int low = nextByte(streams);
        if (low < 0) {
            return Outcome::UnexpectedEof;
        }
        if (low == (sum & 0xFF)) {
            const int high = nextByte(streams);
            if (high < 0) {
                return Outcome::UnexpectedEof;
            }
            if (high != (sum >> 8)) {
                result.checksum = common::ChecksumState::Bad;
                return Outcome::Expanded;
            }
        } else {
            result.checksum = common::ChecksumState::Bad;
            return Outcome::Expanded;
        }
        result.checksum = common::ChecksumState::Ok;
    } else {
        result.checksum = common::ChecksumState::Absent;
    }
    if (state.recordFill && streams.recordCount != 0) {
        emitBlock(streams, fillBytes.data(), common::RecordSize - streams.recordCount);
    }
    return Outcome::Expanded;
}

}  // namespace

common::FileResult expandLzhFile(LzhState& state, common::ByteSource& input,
                                 common::FileSteps& steps) {
    common::FileResult result;
    FieldRecorder recorder{.result = result};
    ByteStreams& streams = state.byteStreams;
    common::startInputBlock(streams.inputBlock, input);
    streams.output = nullptr;
    streams.expanded = 0;
    state.outputName[0] = '\0';
    try {
        result.outcome = expandPayload(state, steps, recorder, result);
    } catch (const DecodeFailure& failure) {
        result.outcome = failure.outcome;
        if (result.expanded == 0) {
            result.expanded = streams.expanded;
        }
    }
    common::giveBackUnread(streams.inputBlock);
    result.consumed = common::inputConsumed(streams.inputBlock);
    streams.inputBlock.source = nullptr;
    streams.output = nullptr;
    return result;
}

}  // namespace lzh
