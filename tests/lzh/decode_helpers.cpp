#include "tests/lzh/decode_helpers.h"

#include "formats/lzh/outcome.h"

namespace torvextest {

MemoryStreams::MemoryStreams(lzh::LzhState& state, const Bytes& bytes)
    : state_(state), bytes_(bytes), source_(bytes_.data(), bytes_.size()) {
    common::startInputBlock(state.byteStreams.inputBlock, source_);
    state.byteStreams.output = &sink_;
    lzh::resetOutputSums(state.byteStreams);
}

long MemoryStreams::consumed() const {
    const lzh::ByteStreams& s = state_.byteStreams;
    return static_cast<long>(source_.consumed() - (s.inputBlock.end - s.inputBlock.next) -
                             state_.huffmanModel.bitCount / 8);
}

std::uint8_t bitsLeftInByte(const lzh::HuffmanModel& huffmanModel) {
    const unsigned left = huffmanModel.bitCount % 8;
    const auto bits = static_cast<unsigned>(huffmanModel.bitRegister >> (64 - 8)) >> (8 - left);
    return static_cast<std::uint8_t>((bits << (8 - left)) | (1u << (7 - left)));
}

Decoded decodeBytes(lzh::LzhState& state, const Bytes& payload, const lzh::PositionCoding& coding) {
    const MemoryStreams streams(state, payload);
    state.slidingWindow.positionCoding = coding;
    Decoded result;
    try {
        lzh::decodePayload(state.slidingWindow, state.huffmanModel, state.byteStreams);
    } catch (const lzh::DecodeFailure& failure) {
        result.failure = failure.outcome;
    }
    result.out = streams.out();
    result.checksum = state.byteStreams.checksum;
    result.recordCount = state.byteStreams.recordCount;
    result.inputPosition = streams.consumed();
    state.byteStreams.inputBlock.source = nullptr;
    state.byteStreams.output = nullptr;
    return result;
}

}  // namespace torvextest
