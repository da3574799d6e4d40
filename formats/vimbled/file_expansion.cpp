#include "formats/vimbled/file_expansion.h"

#include <cstring>

namespace vimbled {

namespace {

constexpr std::uint8_t LowestRevision = 0x20;
constexpr std::uint8_t HighestRevision = 0x2F;
constexpr std::size_t NameLimit = common::NameBufferSize - 1;  // characters, without the NUL

// Every byte of the file comes through the decoder's read-ahead buffer, header and trailer
// included, so that the trailer is taken from the same buffer right after the payload.

// A byte missing at the end of the input reads as 0xFF.
std::uint8_t readByteOrFF(CodecState& state) {
    const int byte = readInputByte(state);
    return byte == EOF ? std::uint8_t{0xFF} : static_cast<std::uint8_t>(byte);
}

// Reads the name field up to its NUL into the name buffer, lower-casing 'A' to 'Z', and
// keeps the bytes as read in `recorded`. False when the input ends inside the field or its
// text is longer than the buffer holds; both then hold the characters read so far, at most
// NameLimit of them.
bool readNameField(CodecState& state, char* name, char* recorded) {
    for (std::size_t length = 0;; ++length) {
        const int byte = readInputByte(state);
        if (byte == EOF || (byte != 0 && length == NameLimit)) {
            name[length] = '\0';
            recorded[length] = '\0';
            return false;
        }
        const int stored = byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte;
        name[length] = static_cast<char>(stored);
        recorded[length] = static_cast<char>(byte);
        if (byte == 0) {
            return true;
        }
    }
}

}  // namespace

void deriveOutputName(char* name) {
    for (char* c = name; *c != '\0'; ++c) {
        if (*c == '.') {
            // Characters are counted, not name parts, so the cut may fall inside a stamp.
            for (int kept = 0; kept < 3 && c[1] != '\0'; ++kept) {
                ++c;
            }
            c[1] = '\0';
            return;
        }
    }
}

namespace {

// The recorded name field split where the container puts its stamp: at its first '['.
void splitNameField(common::FileResult& result, const char* field) {
    const char* stamp = std::strchr(field, '[');
    const std::size_t nameLength =
        stamp == nullptr ? std::strlen(field) : static_cast<std::size_t>(stamp - field);
    // The field holds at most NameBufferSize - 1 characters, so both parts fit whole.
    static_assert(common::NameBufferSize <= common::RecordedTextLimit + 1);
    std::memcpy(result.recordedName.data(), field, nameLength);
    result.recordedName[nameLength] = '\0';
    if (stamp != nullptr) {
        std::strcpy(result.stamp.data(), stamp);
    }
}

// The steps of expandVimbledFile; the input read ahead is given back after them.
common::FileResult expandSteps(CodecState& state, common::FileSteps& steps) {
    using common::Outcome;
    common::FileResult result;
    common::ContainerHeader& h = state.containerHeader;
    h.signature = readByteOrFF(state);
    if (h.signature != common::Signature) {
        return result;
    }
    h.typeByte = readByteOrFF(state);
    if (h.typeByte != common::VimbledType) {
        return result;
    }
    char* name = h.name.data();
    std::array<char, common::NameBufferSize> recorded;
    const bool nameComplete = readNameField(state, name, recorded.data());
    steps.nameRead(name, nameComplete);
    if (!nameComplete) {
        return result;
    }
    splitNameField(result, recorded.data());
    result.nameRead = true;
    deriveOutputName(name);
    std::strcpy(result.outputName.data(), name);

    h.referenceRevision = readByteOrFF(state);
    h.significantRevision = readByteOrFF(state);
    h.errorDetection = readByteOrFF(state);
    h.spare = readByteOrFF(state);
    result.significantRevision = h.significantRevision;
    result.revisionRead = true;
    if (h.significantRevision < LowestRevision || h.significantRevision > HighestRevision) {
        result.outcome = Outcome::UnsupportedRevision;
        return result;
    }

    common::ByteSink* const output = steps.createOutput(name);
    if (output == nullptr) {
        result.outcome = Outcome::CannotCreate;
        return result;
    }
    state.repeatState.sink = output;

    switch (expandStream(state)) {
        case StreamEnd::EndCodeRead:
            // A refused write is told only when nothing else went wrong; the decoding went on
            // all the same, so the Checksum is tested as ever.
            result.outcome =
                state.repeatState.writeRefused ? Outcome::WriteError : Outcome::Expanded;
            break;
        case StreamEnd::InputEnded:
            result.outcome = Outcome::UnexpectedEof;
            break;
        case StreamEnd::InvalidCode:
            result.outcome = Outcome::InvalidCodeStream;
            break;
    }
    result.expanded = state.repeatState.outputTotal;

    if (h.errorDetection == common::ChecksumPresent) {
        // A missing trailer byte reads as 0xFF, so a missing trailer reads as 0xFFFF.
        const unsigned low = readByteOrFF(state);
        const unsigned high = readByteOrFF(state);
        result.checksum = (low | (high << 8)) == state.repeatState.checksum
                              ? common::ChecksumState::Ok
                              : common::ChecksumState::Bad;
    } else {
        result.checksum = common::ChecksumState::Absent;
    }
    return result;
}

}  // namespace

common::FileResult expandVimbledFile(CodecState& state, common::ByteSource& input,
                                     common::FileSteps& steps) {
    resetCodecState(state);
    state.inputBlock.source = &input;
    common::FileResult result = expandSteps(state, steps);
    result.consumed = common::inputConsumed(state.inputBlock);
    returnUnreadInput(state);
    return result;
}

}  // namespace vimbled
