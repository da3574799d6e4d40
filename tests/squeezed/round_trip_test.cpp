// Round trips through the test squeezer, which builds its own tree and codes: they prove that
// the two readings of the format agree over many shapes of data.

#include <gtest/gtest.h>

#include <random>

#include "tests/squeezed/squeeze_helpers.h"
#include "tests/support/test_data.h"
#include "tools/squeeze/squeeze_encoder.h"

namespace squeezed {
namespace {

using common::Outcome;
using testsupport::Bytes;
using testsupport::firstDifference;

Bytes allBytes(std::size_t size) {
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<std::uint8_t>(i * 7);
    }
    return data;
}

void expectRoundTrip(const char* name, const Bytes& data, bool repeatLayer) {
    squeezer::SqueezeOptions options;
    options.repeatLayer = repeatLayer;
    const Bytes file = squeezer::squeezedFile(data, options);
    const auto e = squeezetest::expandBytes(file);
    EXPECT_EQ(e.result.outcome, Outcome::Expanded) << name;
    EXPECT_EQ(e.result.checksum, common::ChecksumState::Ok) << name;
    EXPECT_TRUE(e.out == data) << name << ": " << firstDifference(data, e.out);
    EXPECT_EQ(e.consumed, file.size()) << name;
}

TEST(RoundTripTest, DataKinds) {
    const struct {
        const char* name;
        Bytes data;
    } kinds[] = {
        {"Empty", {}},
        {"OneByte", {0x41}},
        {"OneMarker", {0x90}},
        {"OneByteRepeated", Bytes(5000, 0x41)},
        {"Text", testsupport::englishText(60000, 1)},
        {"Binary", testsupport::machineCode(60000, 2, 32)},
        {"Runs", testsupport::runs(60000, 3, 0x90, 700)},
        {"Noise", testsupport::noise(40000, 5)},
        // Every byte and the end symbol: the largest table, 256 nodes.
        {"AllBytes", allBytes(256 * 5)},
    };
    for (const auto& kind : kinds) {
        expectRoundTrip(kind.name, kind.data, true);
    }
    // Without the repeat layer in the encoder, data free of 0x90 comes back as it is.
    Bytes text = testsupport::englishText(30000, 9);
    expectRoundTrip("TextWithoutRepeats", text, false);
    EXPECT_EQ(squeezetest::expandBytes(squeezer::squeezedFile(allBytes(256 * 5))).nodeCount, 256);
}

TEST(RoundTripTest, SkewedCountsMakeLongCodes) {
    // Byte b appears about 2^(b/8) times: codes of many lengths, some past the lookup.
    std::mt19937 random(3);
    Bytes data;
    for (unsigned b = 0; b < 0x90; ++b) {
        data.insert(data.end(), std::size_t{1} << (b / 8), static_cast<std::uint8_t>(b));
    }
    std::shuffle(data.begin(), data.end(), random);
    expectRoundTrip("Skewed", data, false);
}

}  // namespace
}  // namespace squeezed
