// Hostile input for the LZH decoder: no bit string is invalid, so any payload must decode to
// symbols until the end symbol or the end of the input, with the model's invariants intact,
// every window index inside the window, and output bounded by the input. The inputs that
// fuzzing turned up are kept here as well.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "common/byte_stream.h"
#include "common/file_identity.h"
#include "formats/lzh/file_expansion.h"
#include "tests/lzh/decode_helpers.h"
#include "tests/lzh/model_helpers.h"
#include "tests/support/test_data.h"
#include "tools/lzh/lzh_encoder.h"

namespace lzh {
namespace {

using testsupport::noise;
using torvextest::Bytes;
using torvextest::decodeBytes;

struct PayloadCase {
    const char* name;
    Bytes payload;
};

TEST(HostilePayloadTest, AnyBitsDecodeWithinBounds) {
    LzhState state{};
    // Noise meets the end symbol soon (an 8-bit code at the start); the runs of equal bytes
    // walk one path of the tree again and again.
    const PayloadCase cases[] = {
        {.name = "AllZeros", .payload = Bytes(3000, 0x00)},
        {.name = "AllOnes", .payload = Bytes(3000, 0xFF)},
        {.name = "ShortNoise", .payload = noise(100, 1)},
        {.name = "LongerNoise", .payload = noise(5000, 2)},
        {.name = "Alternating", .payload = Bytes(5000, 0xAA)},
    };
    for (const auto& c : cases) {
        for (const PositionCoding& coding : {FiveLowBits, SixLowBits}) {
            const std::string name = std::string(c.name) + (coding.lowBits == 5 ? "/5" : "/6");
            const auto result = decodeBytes(state, c.payload, coding);
            // Either the end symbol came, with the input standing inside the payload, or the
            // input ran out.
            if (!result.failure) {
                EXPECT_LE(result.inputPosition, static_cast<long>(c.payload.size())) << name;
            } else {
                EXPECT_EQ(result.failure, common::Outcome::UnexpectedEof) << name;
            }
            // A symbol takes at least one bit and gives at most 60 bytes.
            EXPECT_LE(result.out.size(), c.payload.size() * 8 * 60) << name;
            EXPECT_EQ(torvextest::modelFault(state.huffmanModel), "") << name;
            EXPECT_LT(state.slidingWindow.windowPos, WindowSize) << name;
        }
    }
}

TEST(HostilePayloadTest, ArbitraryTokensWithoutAnEndDecodeAsTheEncoderReadsThem) {
    LzhState state{};
    // Literals and matches of any length at any position, far more than the first rebuild
    // needs (32,454 symbols), and no end symbol: the input runs out after the last token.
    for (const unsigned lowBits : {5u, 6u}) {
        std::mt19937 random(lowBits);
        std::vector<lzhencoder::Token> tokens;
        while (tokens.size() < 70000) {
            if (random() % 3 == 0) {
                tokens.push_back(lzhencoder::literal(static_cast<std::uint8_t>(random())));
            } else {
                const auto position = static_cast<std::uint16_t>(random() % (1u << (lowBits + 6)));
                tokens.push_back(lzhencoder::match(lzhencoder::MinMatch + random() % 58, position));
            }
        }
        const Bytes expected = lzhencoder::expandTokens(tokens);
        const auto result = decodeBytes(state, lzhencoder::encodeTokens(tokens, lowBits),
                                        lowBits == 5 ? FiveLowBits : SixLowBits);
        EXPECT_EQ(result.failure, common::Outcome::UnexpectedEof) << lowBits;
        // The last byte of the payload may hold the first bits of a further symbol.
        ASSERT_GE(result.out.size(), expected.size()) << lowBits;
        const Bytes prefix(result.out.begin(),
                           result.out.begin() + static_cast<long>(expected.size()));
        EXPECT_TRUE(prefix == expected)
            << lowBits << ": " << testsupport::firstDifference(expected, prefix);
        EXPECT_EQ(torvextest::modelFault(state.huffmanModel), "") << lowBits;
    }
}

}  // namespace
}  // namespace lzh
