// Round trips through the test encoder, which keeps a model and a window of its own: they
// prove that the two readings of the format agree over many shapes of data, both revisions,
// the edges of the window and many rebuilds of the tree.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>

#include "formats/lzh/file_expansion.h"
#include "tests/lzh/decode_helpers.h"
#include "tests/lzh/model_helpers.h"
#include "tests/support/test_data.h"
#include "tools/lzh/lzh_encoder.h"

namespace lzh {
namespace {

using testsupport::englishText;
using testsupport::firstDifference;
using testsupport::noise;
using torvextest::Bytes;

// Blocks of up to 72 bytes repeated, also from farther back than the window reaches; runs of
// up to 300 bytes, a third of them of spaces.
Bytes binaryData(std::size_t size, unsigned seed) {
    return testsupport::machineCode(size, seed, 72);
}
Bytes runsData(std::size_t size, unsigned seed) {
    return testsupport::runs(size, seed, 0x20, 300);
}

PositionCoding codingFor(unsigned lowBits) {
    return lowBits == 5 ? FiveLowBits : SixLowBits;
}

// Encodes, decodes, and checks the bytes, the Checksum, where the input stands, and that the
// decoder's tree ends as the encoder's does.
void expectRoundTrip(const char* name, const Bytes& data, const lzhencoder::ParseOptions& options,
                     std::size_t minRebuilds = 0) {
    const auto tokens = lzhencoder::parse(data, options);
    lzhencoder::PayloadStats stats;
    const Bytes payload = lzhencoder::encodeTokens(tokens, options.lowBits, &stats);
    LzhState state{};
    const auto result = torvextest::decodeBytes(state, payload, codingFor(options.lowBits));
    EXPECT_EQ(result.failure, std::nullopt) << name;
    EXPECT_TRUE(result.out == data) << name << ": " << firstDifference(data, result.out);
    EXPECT_EQ(result.checksum, lzhencoder::checksumOf(data)) << name;
    EXPECT_EQ(result.recordCount, data.size() % 128) << name;
    EXPECT_EQ(result.inputPosition, static_cast<long>(payload.size())) << name;
    EXPECT_GE(stats.rebuilds, minRebuilds) << name;
    EXPECT_EQ(torvextest::modelFault(state.huffmanModel), "") << name;
    lzhencoder::HuffmanCoder coder;
    for (const auto& token : tokens) {
        coder.count(token.symbol);
    }
    EXPECT_EQ(state.huffmanModel.freq[RootNode], coder.rootWeight()) << name;
    for (std::uint16_t s = 0; s < SymbolCount; ++s) {
        ASSERT_EQ(torvextest::decoderCode(state.huffmanModel, s),
                  torvextest::asText(coder.codeOf(s)))
            << name << ": code of " << s;
    }
}

lzhencoder::ParseOptions layout(unsigned lowBits, bool highPositions = false) {
    lzhencoder::ParseOptions options;
    options.lowBits = lowBits;
    options.highPositions = highPositions;
    return options;
}

TEST(RoundTripTest, DataKindsInBothRevisions) {
    const struct {
        const char* name;
        Bytes data;
    } kinds[] = {
        {"Empty", {}},
        {"OneByte", {0x41}},
        {"Text", englishText(50000, 1)},
        {"Binary", binaryData(50000, 2)},
        {"Runs", runsData(50000, 3)},
        {"Noise", noise(20000, 4)},
    };
    for (const auto& kind : kinds) {
        expectRoundTrip(kind.name, kind.data, layout(5));
        expectRoundTrip(kind.name, kind.data, layout(6));
        expectRoundTrip(kind.name, kind.data, layout(6, true));
    }
}

TEST(RoundTripTest, LiteralsOnlyAndShortMatches) {
    const Bytes text = englishText(30000, 11);
    lzhencoder::ParseOptions literals = layout(5);
    literals.literalsOnly = true;
    expectRoundTrip("LiteralsOnly", text, literals);
    lzhencoder::ParseOptions shortest = layout(6);
    shortest.maxLength = 3;
    expectRoundTrip("MatchesOfThree", text, shortest);
}

// The parse of `data` must hold a token that passes `wanted`.
bool holdsToken(const Bytes& data, const lzhencoder::ParseOptions& options,
                bool (*wanted)(const lzhencoder::Token&)) {
    const auto tokens = lzhencoder::parse(data, options);
    return std::any_of(tokens.begin(), tokens.end(), wanted);
}

TEST(RoundTripTest, EdgesOfTheWindowAndOfTheLengths) {
    // 60 zeros at the start can only come from the 60 zeros at the oldest place of the initial
    // window: position 2047 (or 4095); a byte and its repetition: position 0; a text that
    // repeats 2047 bytes back: the farthest position inside the data.
    Bytes zeros(60, 0x00);
    Bytes repeated{0x41};
    repeated.insert(repeated.end(), 60, 0x41);
    Bytes far = noise(2048, 21);
    far.insert(far.end(), far.begin(), far.begin() + 60);
    Bytes spaces(70, 0x20);  // from the initial spaces
    Bytes triple = noise(500, 22);
    triple.insert(triple.end(), triple.begin() + 100, triple.begin() + 103);

    const struct {
        const char* name;
        Bytes data;
        lzhencoder::ParseOptions options;
        bool (*wanted)(const lzhencoder::Token&);
    } cases[] = {
        {"Position2047Five", zeros, layout(5),
         [](const lzhencoder::Token& t) { return t.symbol == 314 && t.position == 2047; }},
        {"Position2047Six", zeros, layout(6),
         [](const lzhencoder::Token& t) { return t.symbol == 314 && t.position == 2047; }},
        {"Position4095", zeros, layout(6, true),
         [](const lzhencoder::Token& t) { return t.symbol == 314 && t.position == 4095; }},
        {"Position0Length60", repeated, layout(5),
         [](const lzhencoder::Token& t) { return t.symbol == 314 && t.position == 0; }},
        {"FarthestInData", far, layout(5),
         [](const lzhencoder::Token& t) { return t.symbol == 314 && t.position == 2047; }},
        {"InitialSpaces", spaces, layout(6),
         [](const lzhencoder::Token& t) { return t.symbol == 314 && t.position == 0; }},
        {"LengthThree", triple, layout(5),
         [](const lzhencoder::Token& t) { return t.symbol == 257; }},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(holdsToken(c.data, c.options, c.wanted)) << c.name;
        expectRoundTrip(c.name, c.data, c.options);
    }
}

TEST(RoundTripTest, LongPayloadsWithManyRebuilds) {
    // The first rebuild comes at the 32,454th symbol and then about every 16,000 symbols:
    // noise is nearly all literals, so 300,000 bytes give well over ten.
    expectRoundTrip("Noise", noise(300000, 31), layout(5), 10);
    expectRoundTrip("Text", englishText(400000, 32), layout(6), 2);
    expectRoundTrip("Binary", binaryData(300000, 33), layout(6, true), 3);
}

}  // namespace
}  // namespace lzh
