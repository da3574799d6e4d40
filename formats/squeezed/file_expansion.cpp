#include "formats/squeezed/file_expansion.h"

#include <cstring>

namespace squeezed {

namespace {

// A 16-bit word, low byte first; -1 when the input ends inside it.
long readWord(InputBuffer& in) {
    const int low = nextByte(in);
    const int high = nextByte(in);
    return high < 0 ? -1 : static_cast<long>(low | (high << 8));
}

// The name field up to its NUL. False when the input ends first or the field, its NUL
// included, would be longer than NameFieldLimit; `name` then holds what was read.
bool readNameField(InputBuffer& in, char* name) {
    for (std::size_t length = 0;; ++length) {
        const int byte = nextByte(in);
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
void readStamp(SqueezedState& state, common::FileResult& result) {
    std::uint8_t stamp[8];
    for (std::uint8_t& b : stamp) {
        const int byte = nextAlignedByte(state.huffmanDecoder, state.inputBuffer);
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
        result.dateRead = true;
        result.date = word(2);
        result.time = word(4);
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

common::FileResult expandSqueezedFile(SqueezedState& state, common::ByteSource& input,
                                      common::FileSteps& steps) {
    using common::Outcome;
    common::FileResult result;
    InputBuffer& in = state.inputBuffer;
    startInput(in, input);
    repeat::startRepeat(state.repeatState, nullptr);
    // Bytes taken from the input: those handed out, less the whole ones still in the bit
    // register.
    const auto consumed = [&state, &in] {
        return common::inputConsumed(in) - state.huffmanDecoder.bitsHeld / 8;
    };

    if (nextByte(in) != common::Signature || nextByte(in) != SqueezedType) {
        result.consumed = common::inputConsumed(in);
        return result;
    }
    const long checksum = readWord(in);
    if (checksum < 0) {
        result.outcome = Outcome::UnexpectedEof;
        result.consumed = common::inputConsumed(in);
        return result;
    }
    const auto storedChecksum = static_cast<std::uint16_t>(checksum);
    // The recorded name is kept whole: the field holds at most NameFieldLimit - 1 characters.
    static_assert(NameFieldLimit <= common::RecordedTextLimit + 1);
    const bool nameComplete = readNameField(in, result.recordedName.data());
    steps.nameRead(result.recordedName.data(), nameComplete);
    if (!nameComplete) {
        result.consumed = common::inputConsumed(in);
        return result;  // NotRecognised
    }
    result.nameRead = true;
    const long nodeCount = readWord(in);
    result.consumed = common::inputConsumed(in);
    if (nodeCount < 0) {
        result.outcome = Outcome::UnexpectedEof;
        return result;
    }
    if (nodeCount > static_cast<long>(NodeLimit)) {
        result.outcome = Outcome::InvalidNodeCount;
        return result;
    }
    const TableRead table =
        readNodeTable(state.huffmanDecoder, in, static_cast<std::uint16_t>(nodeCount));
    result.consumed = common::inputConsumed(in);
    switch (table) {
        case TableRead::Read:
            break;
        case TableRead::InputEnded:
            result.outcome = Outcome::UnexpectedEof;
            return result;
        case TableRead::InvalidChild:
            result.outcome = Outcome::InvalidNodeTable;
            return result;
    }
    // A name that leaves no file name is the caller's to refuse or to replace: only writing a
    // file needs one.
    deriveOutputName(result.recordedName.data(), result.outputName.data());
    common::ByteSink* const sink = steps.createOutput(result.outputName.data());
    if (sink == nullptr) {
        result.outcome = Outcome::CannotCreate;
        return result;
    }
    state.repeatState.sink = sink;

    // No nodes: nothing is expanded, and no payload bit is read.
    const PayloadEnd end = nodeCount == 0
                               ? PayloadEnd::EndSymbolRead
                               : decodePayload(state.huffmanDecoder, in, state.repeatState);
    result.expanded = state.repeatState.outputTotal;
    switch (end) {
        case PayloadEnd::EndSymbolRead:
            // A refused write is told only when nothing else went wrong; the decoding went on
            // all the same, so the Checksum is tested as ever.
            result.outcome =
                state.repeatState.writeRefused ? Outcome::WriteError : Outcome::Expanded;
            result.checksum = state.repeatState.checksum == storedChecksum
                                  ? common::ChecksumState::Ok
                                  : common::ChecksumState::Bad;
            readStamp(state, result);
            break;
        case PayloadEnd::InputEnded:
            result.outcome = Outcome::UnexpectedEof;
            break;
        case PayloadEnd::WalkTooLong:
            result.outcome = Outcome::InvalidCodeStream;
            break;
    }
    result.consumed = consumed();
    return result;
}

}  // namespace squeezed
