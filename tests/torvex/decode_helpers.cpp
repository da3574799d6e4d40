/*
 * Runs the payload decoder on bytes given by a test, through the global byteStreams: the streams
 * are opened, the payload decoded, the results collected and the streams closed, so runs cannot
 * overlap.
 */
#include "tests/torvex/decode_helpers.h"

#include "torvex/byte_streams.h"
#include "torvex/outcome.h"

namespace torvextest {

using torvex::byteStreams;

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
    } catch (const torvex::DecodeFailure& exit) {
        result.fatal = exit.what();
    }
    // A failed run gets here too, with its partial output and sums; all must be read before
    // closeStreams.
    result.out = contentsOf(byteStreams.output);
    result.checksum = byteStreams.checksum;
    result.recordCount = byteStreams.recordCount;
    result.inputPosition = std::ftell(byteStreams.input);
    closeStreams();
    return result;
}

}  // namespace torvextest
