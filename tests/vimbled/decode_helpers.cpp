#include "tests/vimbled/decode_helpers.h"

#include <gtest/gtest.h>

#include "devim/driver.h"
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

Decoded decodePayload(const Bytes& payload, bool keepState) {
    if (!keepState) {
        startTestState();
    }
    testOutput.bytes.clear();
    testState.repeatState.sink = &testOutput;
    common::MemorySource input(payload.data(), payload.size());
    testState.input = &input;
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    devim::decodeStream(testState);
    std::fflush(stdout);
    Decoded result;
    result.messages = ::testing::internal::GetCapturedStdout();
    result.out = testOutput.bytes;
    result.checksum = testState.repeatState.checksum;
    result.inputPosition = static_cast<long>(input.consumed());
    testState.input = nullptr;
    return result;
}

}  // namespace devimtest
