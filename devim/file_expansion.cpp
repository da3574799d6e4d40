#include "devim/file_expansion.h"

#include "devim/code_stream.h"

namespace devim {

common::ContainerHeader containerHeader;

namespace {

constexpr std::uint8_t LowestRevision = 0x20;
constexpr std::uint8_t HighestRevision = 0x2F;
constexpr std::size_t NameLimit = common::NameBufferSize - 1;  // characters, without the NUL

// Every byte of the file comes through the decoder's read-ahead buffer, header and trailer
// included, so that the trailer is taken from the same buffer right after the payload.

// A byte missing at the end of the input reads as 0xFF.
std::uint8_t readByteOrFF() {
    const int byte = readInputByte();
    return byte == EOF ? std::uint8_t{0xFF} : static_cast<std::uint8_t>(byte);
}

// Reads the name field up to its NUL into the name buffer, lower-casing 'A' to 'Z', and
// keeps the bytes as read in `recorded`. False when the input ends inside the field or its
// text is longer than the buffer holds; both then hold the characters read so far, at most
// NameLimit of them.
bool readNameField(char* name, char* recorded) {
    for (std::size_t length = 0;; ++length) {
        const int byte = readInputByte();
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

// The steps of expandVimbledFile; the input read ahead is given back after them.
FileResult expandSteps(FileHooks& hooks) {
    FileResult result;
    common::ContainerHeader& h = containerHeader;
    h.signature = readByteOrFF();
    if (h.signature != common::Signature) {
        return result;
    }
    h.typeByte = readByteOrFF();
    if (h.typeByte != common::VimbledType) {
        return result;
    }
    char* name = h.name.data();
    const bool nameComplete = readNameField(name, result.recordedName.data());
    hooks.nameRead(name, nameComplete);
    if (!nameComplete) {
        return result;
    }
    deriveOutputName(name);

    h.referenceRevision = readByteOrFF();
    h.significantRevision = readByteOrFF();
    h.errorDetection = readByteOrFF();
    h.spare = readByteOrFF();
    result.significantRevision = h.significantRevision;
    result.headerRead = true;
    if (h.significantRevision < LowestRevision || h.significantRevision > HighestRevision) {
        result.outcome = Outcome::UnsupportedRevision;
        return result;
    }

    codecState.output = hooks.createOutput(name);
    if (codecState.output == nullptr) {
        result.outcome = Outcome::CannotCreate;
        return result;
    }

    switch (expandStream()) {
        case StreamEnd::EndCodeRead:
            result.outcome = Outcome::Expanded;
            break;
        case StreamEnd::InputEnded:
            result.outcome = Outcome::UnexpectedEof;
            break;
        case StreamEnd::InvalidCode:
            result.outcome = Outcome::InvalidCode;
            break;
    }
    result.expanded = codecState.outputTotal;

    if (h.errorDetection == common::ChecksumPresent) {
        // A missing trailer byte reads as 0xFF, so a missing trailer reads as 0xFFFF.
        const unsigned low = readByteOrFF();
        const unsigned high = readByteOrFF();
        result.checksum = (low | (high << 8)) == codecState.checksum ? common::ChecksumState::Ok
                                                                     : common::ChecksumState::Bad;
    } else {
        result.checksum = common::ChecksumState::Absent;
    }
    return result;
}

}  // namespace

FileResult expandVimbledFile(std::FILE* input, FileHooks& hooks, std::uint64_t inputSize) {
    resetCodecState();
    codecState.input = input;
    codecState.inputLeft = inputSize;
    codecState.output = nullptr;
    const FileResult result = expandSteps(hooks);
    returnUnreadInput();
    return result;
}

}  // namespace devim
