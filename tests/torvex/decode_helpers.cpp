#include "tests/torvex/decode_helpers.h"

#include "tests/torvex/throwing_fatal.h"
#include "torvex/byte_streams.h"

namespace torvextest {

using torvex::byteStreams;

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

void openStreams(const Bytes& bytes) {
    byteStreams.input = streamOf(bytes);
    byteStreams.output = std::tmpfile();
    torvex::resetOutputSums();
}

void closeStreams() {
    std::fclose(byteStreams.input);
    std::fclose(byteStreams.output);
    byteStreams.input = nullptr;
    byteStreams.output = nullptr;
}

Decoded decodeBytes(const Bytes& payload, const torvex::PositionCoding& coding) {
    openStreams(payload);
    torvex::slidingWindow.positionCoding = coding;
    Decoded result;
    try {
        torvex::decodePayload();
    } catch (const FatalExit& exit) {
        result.fatal = exit.what();
    }
    result.out = contentsOf(byteStreams.output);
    result.checksum = byteStreams.checksum;
    result.recordCount = byteStreams.recordCount;
    result.inputPosition = std::ftell(byteStreams.input);
    closeStreams();
    return result;
}

}  // namespace torvextest
