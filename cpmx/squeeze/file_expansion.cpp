#include "cpmx/squeeze/file_expansion.h"

#include <cstring>

#include "cpmx/squeeze/huffman.h"
#include "cpmx/squeeze/input_buffer.h"
#include "devim/code_stream.h"

namespace squeeze {

namespace {

// A 16-bit word, low byte first; -1 when the input ends inside it.
long readWord() {
    const int low = nextByte();
    const int high = nextByte();
    return high < 0 ? -1 : static_cast<long>(low | (high << 8));
}

// The name field up to its NUL. False when the input ends first or the field, its NUL
// included, would be longer than NameFieldLimit; `name` then holds what was read.
bool readNameField(char* name) {
    for (std::size_t length = 0;; ++length) {
        const int byte = nextByte();
        if (byte < 0 || (byte != 0 && length == NameFieldLimit - 1)) {
            name[length] = '\0';
            return false;
        }
        name[length] = static_cast<char>(byte);
        if (byte == 0) {
            return true;
        }
    }
}

// The 8 bytes after the payload, when they are a stamp with its signature and sum right.
void readStamp(FileResult& result) {
    std::uint8_t stamp[8];
    for (std::uint8_t& b : stamp) {
        const int byte = nextAlignedByte();
        if (byte < 0) {
            return;
        }
        b = static_cast<std::uint8_t>(byte);
    }
    const auto word = [&stamp](int at) {
        return static_cast<std::uint16_t>(stamp[at] | (stamp[at + 1] << 8));
    };
    const auto sum = static_cast<std::uint16_t>(StampSignature + word(2) + word(4));
    if (word(0) == StampSignature && word(6) == sum) {
        result.stampFound = true;
        result.stampDate = word(2);
        result.stampTime = word(4);
    }
}

}  // namespace

bool deriveOutputName(const char* recorded, char* output) {
    std::size_t length = 0;
    for (const char* c = recorded; *c != '\0'; ++c) {
        auto byte = static_cast<unsigned char>(*c & 0x7F);
        if (byte == ':' || byte == '/' || byte == '\\') {
            length = 0;  // a drive or a directory so far: start again after it
            continue;
        }
        if (byte >= 'A' && byte <= 'Z') {
            byte = static_cast<unsigned char>(byte + ('a' - 'A'));
        } else if (byte == '\0') {
            byte = '_';  // 0x80, which would end the name once bit 7 is cleared
        }
        output[length++] = static_cast<char>(byte);
    }
    output[length] = '\0';
    return length > 0 && std::strcmp(output, ".") != 0 && std::strcmp(output, "..") != 0;
}

FileResult expandSqueezedFile(std::FILE* input, std::uint64_t inputLimit, FileHooks& hooks) {
    FileResult result;
    devim::resetCodecState();
    devim::codecState.output = nullptr;
    startInput(input, inputLimit);

    if (nextByte() != common::Signature || nextByte() != SqueezedType) {
        return result;
    }
    const long checksum = readWord();
    if (checksum < 0) {
        result.outcome = Outcome::UnexpectedEof;
        return result;
    }
    result.storedChecksum = static_cast<std::uint16_t>(checksum);
    if (!readNameField(result.recordedName.data())) {
        return result;  // NotSqueezed
    }
    result.headerRead = true;
    const long nodeCount = readWord();
    if (nodeCount < 0) {
        result.outcome = Outcome::UnexpectedEof;
        return result;
    }
    if (nodeCount > static_cast<long>(NodeLimit)) {
        result.outcome = Outcome::InvalidNodeCount;
        return result;
    }
    result.nodeCount = static_cast<std::uint16_t>(nodeCount);
    switch (readNodeTable(result.nodeCount)) {
        case TableRead::Read:
            break;
        case TableRead::InputEnded:
            result.outcome = Outcome::UnexpectedEof;
            return result;
        case TableRead::InvalidChild:
            result.outcome = Outcome::InvalidChild;
            return result;
    }
    if (!deriveOutputName(result.recordedName.data(), result.outputName.data())) {
        result.outcome = Outcome::UnusableName;
        return result;
    }
    devim::codecState.output = hooks.createOutput(result.outputName.data());
    if (devim::codecState.output == nullptr) {
        result.outcome = Outcome::CannotCreate;
        return result;
    }

    // No nodes: nothing is expanded, and no payload bit is read.
    const PayloadEnd end = result.nodeCount == 0 ? PayloadEnd::EndSymbolRead : decodePayload();
    result.expanded = devim::codecState.outputTotal;
    switch (end) {
        case PayloadEnd::EndSymbolRead:
            result.outcome = Outcome::Expanded;
            result.checksum = devim::codecState.checksum == result.storedChecksum
                                  ? common::ChecksumState::Ok
                                  : common::ChecksumState::Bad;
            readStamp(result);
            break;
        case PayloadEnd::InputEnded:
            result.outcome = Outcome::UnexpectedEof;
            break;
        case PayloadEnd::WalkTooLong:
            result.outcome = Outcome::WalkTooLong;
            break;
    }
    return result;
}

}  // namespace squeeze
