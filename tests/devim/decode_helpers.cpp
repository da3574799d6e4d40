/*
 * Feeds a payload to decodeStream through the streams in the shared codecState, then gathers the
 * output, messages, checksum and input position before closing both streams.
 */
#include "tests/devim/decode_helpers.h"

#include <gtest/gtest.h>

#include "devim/code_stream.h"

namespace devimtest {

Bytes expandedSoFar() {
    devim::flushOutput();
    return contentsOf(devim::codecState.output);
}

Decoded decodePayload(const Bytes& payload, bool keepState) {
    using devim::codecState;
    if (!keepState) {
        devim::resetCodecState();
    }
    codecState.input = streamOf(payload);
    codecState.output = std::tmpfile();
    // Text already buffered must leave before the capture starts, or it would count among the
    // decoder's messages.
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    devim::decodeStream();
    std::fflush(stdout);
    Decoded result;
    result.messages = ::testing::internal::GetCapturedStdout();
    result.out = contentsOf(codecState.output);
    result.checksum = codecState.checksum;
    result.inputPosition = std::ftell(codecState.input);
    std::fclose(codecState.input);
    std::fclose(codecState.output);
    codecState.input = nullptr;
    codecState.output = nullptr;
    return result;
}

}  // namespace devimtest
