#include "tests/lzh/decode_helpers.h"

#include "formats/lzh/byte_streams.h"
#include "formats/lzh/huffman.h"
#include "formats/lzh/outcome.h"

namespace torvextest {

using torvex::byteStreams;
using torvex::huffmanModel;

void openStreams(const Bytes& bytes) {
    torvex::startInput(streamOf(bytes));
    byteStreams.output = std::tmpfile();
    torvex::resetOutputSums();
}

void closeStreams() {
    std::fclose(byteStreams.input);
    std::fclose(byteStreams.output);
    byteStreams.input = nullptr;
    byteStreams.output = nullptr;
}

long consumed() {
    const auto ahead = byteStreams.inputEnd - byteStreams.inputPos;
    return std::ftell(byteStreams.input) - static_cast<long>(ahead) -
           static_cast<long>(huffmanModel.bitCount / 8);
}

std::uint8_t bitsLeftInByte() {
    const unsigned left = huffmanModel.bitCount % 8;
    const auto bits = static_cast<unsigned>(huffmanModel.bitRegister >> (64 - 8)) >> (8 - left);
    return static_cast<std::uint8_t>((bits << (8 - left)) | (1u << (7 - left)));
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
    result.out = contentsOf(byteStreams.output);
    result.checksum = byteStreams.checksum;
    result.recordCount = byteStreams.recordCount;
    result.inputPosition = consumed();
    closeStreams();
    return result;
}

}  // namespace torvextest
