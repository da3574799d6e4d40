#include "tests/devim/decode_helpers.h"

#include <gtest/gtest.h>

#include "devim/code_stream.h"

namespace devimtest {

std::FILE* streamOf(const Bytes& bytes) {
    std::FILE* stream = std::tmpfile();
    if (!bytes.empty()) {
        std::fwrite(bytes.data(), 1, bytes.size(), stream);
    }
    std::rewind(stream);
    return stream;
}

Bytes contentsOf(std::FILE* stream) {
    std::fflush(stream);
    std::rewind(stream);
    Bytes bytes;
    for (int c = std::getc(stream); c != EOF; c = std::getc(stream)) {
        bytes.push_back(static_cast<std::uint8_t>(c));
    }
    return bytes;
}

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
