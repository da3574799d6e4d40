// Round trips through the test encoder, which keeps a model and a window of its own: they
// prove that the two readings of the format agree over many shapes of data, both revisions,
// the edges of the window and many rebuilds of the tree.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/torvex/decode_helpers.h"
#include "tests/torvex/model_helpers.h"
#include "tools/lzh/lzh_encoder.h"
#include "torvex/huffman.h"
#include "torvex/window.h"

namespace torvex {
namespace {

using testsupport::firstDifference;
using torvextest::Bytes;

Bytes englishText(std::size_t size, unsigned seed) {
    static const char* const words[] = {"the",    "of",   "and",    "CP/M",   "disk", "file",
                                        "record", "is",   "system", "window", "to",   "a",
                                        "tree",   "with", "drive",  "BIOS",   "user", "track"};
    std::mt19937 random(seed);
    Bytes text;
    std::size_t column = 0;
    while (text.size() < size) {
        const std::string word = words[random() % std::size(words)];
        text.insert(text.end(), word.begin(), word.end());
        column += word.size() + 1;
        if (column > 40 + random() % 40) {
            text.push_back('\r');
            text.push_back('\n');
            column = 0;
        } else {
            text.push_back(' ');
        }
    }
    text.resize(size);
    return text;
}

Bytes binaryData(std::size_t size, unsigned seed) {
    // Machine-code-like: opcodes from a small set with operands, and repeated blocks from
    // anywhere earlier, also farther back than the window reaches.
    std::mt19937 random(seed);
    Bytes data;
    while (data.size() < size) {
        if (data.size() > 64 && random() % 8 == 0) {
            const std::size_t from = random() % (data.size() - 32);
            const std::size_t length = 3 + random() % 70;
            for (std::size_t i = 0; i < length; ++i) {
                data.push_back(data[from + i]);
            }
        } else {
            static const std::uint8_t opcodes[] = {0xC3, 0xCD, 0x21, 0x3E, 0x32, 0xC9, 0x7E, 0x00};
            data.push_back(opcodes[random() % 8]);
            data.push_back(static_cast<std::uint8_t>(random()));
        }
    }
    data.resize(size);
    return data;
}

Bytes runsData(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes data;
    while (data.size() < size) {
        const auto b = static_cast<std::uint8_t>(random() % 3 == 0 ? 0x20 : random() % 4);
        data.insert(data.end(), 1 + random() % 300, b);
    }
    data.resize(size);
    return data;
}

Bytes noise(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes data(size);
    for (auto& b : data) {
        b = static_cast<std::uint8_t>(random());
    }
    return data;
}

PositionCoding codingFor(unsigned lowBits) {
    return lowBits == 5 ? FiveLowBits : SixLowBits;
}

// Encodes, decodes, and checks the bytes, the Checksum, where the input stands, and that the
// decoder's tree ends as the encoder's does.
void expectRoundTrip(const char* name, const Bytes& data, const lzh::ParseOptions& options,
                     std::size_t minRebuilds = 0) {
    const auto tokens = lzh::parse(data, options);
    lzh::PayloadStats stats;
    const Bytes payload = lzh::encodeTokens(tokens, options.lowBits, &stats);
    const auto result = torvextest::decodeBytes(payload, codingFor(options.lowBits));
    EXPECT_EQ(result.fatal, "") << name;
    EXPECT_TRUE(result.out == data) << name << ": " << firstDifference(data, result.out);
    EXPECT_EQ(result.checksum, lzh::checksumOf(data)) << name;
    EXPECT_EQ(result.recordCount, data.size() % 128) << name;
    EXPECT_EQ(result.inputPosition, static_cast<long>(payload.size())) << name;
    EXPECT_GE(stats.rebuilds, minRebuilds) << name;
    EXPECT_EQ(torvextest::modelFault(), "") << name;
    lzh::HuffmanCoder coder;
    for (const auto& token : tokens) {
        coder.count(token.symbol);
    }
    EXPECT_EQ(huffmanModel.freq[RootNode], coder.rootWeight()) << name;
    for (std::uint16_t s = 0; s < SymbolCount; ++s) {
        ASSERT_EQ(torvextest::decoderCode(s), torvextest::asText(coder.codeOf(s)))
            << name << ": code of " << s;
    }
}

lzh::ParseOptions layout(unsigned lowBits, bool highPositions = false) {
    lzh::ParseOptions options;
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
    lzh::ParseOptions literals = layout(5);
    literals.literalsOnly = true;
    expectRoundTrip("LiteralsOnly", text, literals);
    lzh::ParseOptions shortest = layout(6);
    shortest.maxLength = 3;
    expectRoundTrip("MatchesOfThree", text, shortest);
}

// The parse of `data` must hold a token that passes `wanted`.
bool holdsToken(const Bytes& data, const lzh::ParseOptions& options,
                bool (*wanted)(const lzh::Token&)) {
    const auto tokens = lzh::parse(data, options);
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
        lzh::ParseOptions options;
        bool (*wanted)(const lzh::Token&);
    } cases[] = {
        {"Position2047Five", zeros, layout(5),
         [](const lzh::Token& t) { return t.symbol == 314 && t.position == 2047; }},
        {"Position2047Six", zeros, layout(6),
         [](const lzh::Token& t) { return t.symbol == 314 && t.position == 2047; }},
        {"Position4095", zeros, layout(6, true),
         [](const lzh::Token& t) { return t.symbol == 314 && t.position == 4095; }},
        {"Position0Length60", repeated, layout(5),
         [](const lzh::Token& t) { return t.symbol == 314 && t.position == 0; }},
        {"FarthestInData", far, layout(5),
         [](const lzh::Token& t) { return t.symbol == 314 && t.position == 2047; }},
        {"InitialSpaces", spaces, layout(6),
         [](const lzh::Token& t) { return t.symbol == 314 && t.position == 0; }},
        {"LengthThree", triple, layout(5), [](const lzh::Token& t) { return t.symbol == 257; }},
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
}  // namespace torvex
