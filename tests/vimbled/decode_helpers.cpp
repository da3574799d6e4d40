#include "tests/vimbled/decode_helpers.h"

#include "formats/repeat/repeat_layer.h"

namespace devimtest {

constinit vimbled::CodecState testState{};
common::MemorySink testOutput;

void startTestState() {
    testOutput.bytes.clear();
    vimbled::resetCodecState(testState, &testOutput);
}

Bytes expandedSoFar() {
    repeat::flushOutput(testState.repeatState);
    return testOutput.bytes;
}

std::string decodeStream(vimbled::CodecState& state) {
    const vimbled::StreamEnd end = vimbled::expandStream(state);
    vimbled::returnUnreadInput(state);
    switch (end) {
        case vimbled::StreamEnd::InputEnded:
            return "***** Unexpected EOF on input file!\n";
        case vimbled::StreamEnd::InvalidCode:
            return "***** Invalid code stream in input file!\n";
        case vimbled::StreamEnd::EndCodeRead:
            break;
    }
    return "";
}

Decoded decodePayload(const Bytes& payload, bool keepState) {
    if (!keepState) {
        startTestState();
    }
    testOutput.bytes.clear();
    testState.repeatState.sink = &testOutput;
    common::MemorySource input(payload.data(), payload.size());
    testState.inputBlock.source = &input;
    Decoded result;
    result.messages = decodeStream(testState);
    result.out = testOutput.bytes;
    result.checksum = testState.repeatState.checksum;
    result.inputPosition = static_cast<long>(input.consumed());
    testState.inputBlock.source = nullptr;
    return result;
}

}  // namespace devimtest
