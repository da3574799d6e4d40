// The decoder against its plain reading in tests/lzh/reference_decoder: the same bytes,
// the same end (the end symbol or the end of the input), the same input consumed, the same
// Checksum and the same tree, entry by entry, over every kind of data, over long streams of
// chosen symbols with many rebuilds and deep trees, and over random bits cut anywhere.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <string>

#include "formats/lzh/file_expansion.h"
#include "tests/lzh/decode_helpers.h"
#include "tests/lzh/reference_decoder.h"
#include "tests/support/test_data.h"
#include "tools/lzh/lzh_encoder.h"

namespace lzh {
namespace {

using testsupport::firstDifference;
using torvextest::Bytes;

// Decodes `payload` both ways and tells the first difference, or "".
std::string compareWithReference(const Bytes& payload, unsigned lowBits,
                                 std::uint64_t* symbols = nullptr,
                                 std::uint64_t* rebuilds = nullptr,
                                 unsigned* longestCode = nullptr) {
    const auto expected = torvextest::referenceDecode(payload, lowBits);
    LzhState state{};
    const auto actual =
        torvextest::decodeBytes(state, payload, lowBits == 5 ? FiveLowBits : SixLowBits);
    if (symbols != nullptr) {
        *symbols += expected.symbols;
    }
    if (rebuilds != nullptr) {
        *rebuilds += expected.rebuilds;
    }
    if (longestCode != nullptr) {
        *longestCode = std::max(*longestCode, expected.longestCode);
    }
    if (actual.out != expected.out) {
        return "bytes: " + firstDifference(expected.out, actual.out);
    }
    const std::optional<common::Outcome> expectedEnd =
        expected.ended ? std::nullopt : std::optional{common::Outcome::UnexpectedEof};
    if (actual.failure != expectedEnd) {
        return actual.failure ? "the input ran out before the end symbol"
                              : "the end symbol came before the input ran out";
    }
    if (expected.ended && actual.inputPosition != static_cast<long>(expected.consumed)) {
        return "input consumed: " + std::to_string(actual.inputPosition) + " instead of " +
               std::to_string(expected.consumed);
    }
    if (actual.checksum != expected.checksum) {
        return "checksum";
    }
    const auto& m = state.huffmanModel;
    for (std::size_t n = 0; n < expected.model.freq.size(); ++n) {
        if (m.freq[n] != expected.model.freq[n]) {
            return "freq[" + std::to_string(n) + "]";
        }
    }
    for (std::size_t n = 0; n < expected.model.child.size(); ++n) {
        if (m.child[n] != expected.model.child[n]) {
            return "child[" + std::to_string(n) + "]";
        }
    }
    for (std::size_t n = 0; n < expected.model.parent.size(); ++n) {
        if (m.parent[n] != expected.model.parent[n]) {
            return "parent[" + std::to_string(n) + "]";
        }
    }
    return "";
}

// Pieces of text, machine code and runs in turn, as a disk of mixed files holds them.
Bytes mixedData(std::size_t size, unsigned seed) {
    Bytes data;
    for (unsigned piece = 0; data.size() < size; ++piece) {
        const unsigned pieceSeed = seed + piece;
        const Bytes next = piece % 3 == 0   ? testsupport::englishText(9000, pieceSeed)
                           : piece % 3 == 1 ? testsupport::machineCode(7000, pieceSeed, 40)
                                            : testsupport::runs(12000, pieceSeed, 0x20, 200);
        data.insert(data.end(), next.begin(), next.end());
    }
    data.resize(size);
    return data;
}

TEST(ReferenceTest, EveryKindOfDataInBothRevisions) {
    const struct {
        const char* name;
        Bytes data;
        unsigned minRebuilds;  // of the tree, in either revision
    } kinds[] = {
        {.name = "Text", .data = testsupport::englishText(600000, 41), .minRebuilds = 3},
        {.name = "Binary", .data = testsupport::machineCode(600000, 42, 72), .minRebuilds = 10},
        {.name = "Mix", .data = mixedData(1500000, 43), .minRebuilds = 3},
        {.name = "Runs", .data = testsupport::runs(300000, 44, 0x00, 12), .minRebuilds = 0},
        {.name = "Noise", .data = testsupport::noise(200000, 45), .minRebuilds = 5},
    };
    for (const auto& kind : kinds) {
        for (const unsigned lowBits : {5u, 6u}) {
            lzhencoder::ParseOptions options;
            options.lowBits = lowBits;
            options.highPositions = lowBits == 6;
            std::uint64_t rebuilds = 0;
            const Bytes payload = lzhencoder::encodePayload(kind.data, options);
            EXPECT_EQ(compareWithReference(payload, lowBits, nullptr, &rebuilds), "")
                << kind.name << "/" << lowBits;
            EXPECT_GE(rebuilds, kind.minRebuilds) << kind.name << "/" << lowBits;
        }
    }
}

// How often each symbol is drawn: the symbol of rank r (in a shuffled order of the 314
// symbols other than the end) weighs 1 / (r + 1)^exponent, or ratio^r when ratio is set.
struct SymbolLaw {
    double exponent;
    double ratio;
    std::size_t count;  // tokens drawn
};

// `law.count` tokens drawn from `random`, and for a match a position drawn over the whole
// range that lowBits allows.
std::vector<lzhencoder::Token> chosenTokens(const SymbolLaw& law, unsigned lowBits,
                                            std::mt19937& random) {
    const std::size_t count = law.count;
    std::vector<std::uint16_t> order;
    for (std::uint16_t s = 0; s < SymbolCount; ++s) {
        if (s != EndSymbol) {
            order.push_back(s);
        }
    }
    std::shuffle(order.begin(), order.end(), random);
    std::vector<double> weights;
    for (std::size_t rank = 0; rank < order.size(); ++rank) {
        const auto r = static_cast<double>(rank);
        weights.push_back(law.ratio > 0 ? std::pow(law.ratio, r)
                                        : 1.0 / std::pow(r + 1, law.exponent));
    }
    std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
    std::vector<lzhencoder::Token> tokens;
    tokens.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint16_t s = order[pick(random)];
        if (s < EndSymbol) {
            tokens.push_back(lzhencoder::literal(static_cast<std::uint8_t>(s)));
        } else {
            const auto position = static_cast<std::uint16_t>(random() % (1u << (lowBits + 6)));
            tokens.push_back(lzhencoder::match(s - 254u, position));
        }
    }
    return tokens;
}

TEST(ReferenceTest, MillionsOfChosenSymbolsWithRebuildsAndDeepTrees) {
    // Exponent 0 keeps the tree nearly flat and the weights tied; 1.5 and 3 pile the weight on
    // a few symbols, so that the updates climb far and exchange often; weights falling by the
    // golden ratio give the deepest trees, with codes of 16 bits.
    std::mt19937 random(46);
    std::uint64_t symbols = 0;
    std::uint64_t rebuilds = 0;
    unsigned longestCode = 0;
    const SymbolLaw laws[] = {
        {.exponent = 0.0, .ratio = 0, .count = 400000},
        {.exponent = 0.8, .ratio = 0, .count = 500000},
        {.exponent = 1.5, .ratio = 0, .count = 500000},
        {.exponent = 3.0, .ratio = 0, .count = 300000},
        {.exponent = 0, .ratio = 0.618, .count = 400000},
    };
    for (const auto& law : laws) {
        for (const unsigned lowBits : {5u, 6u}) {
            auto tokens = chosenTokens(law, lowBits, random);
            tokens.push_back(lzhencoder::end());
            EXPECT_EQ(compareWithReference(lzhencoder::encodeTokens(tokens, lowBits), lowBits,
                                           &symbols, &rebuilds, &longestCode),
                      "")
                << "law " << law.exponent << "/" << law.ratio << "/" << lowBits;
        }
    }
    EXPECT_GE(symbols, 4000000u);
    EXPECT_GE(rebuilds, 100u);
    EXPECT_GE(longestCode, 16u);
}

TEST(ReferenceTest, RandomBitsCutAnywhere) {
    // Random bits are a valid stream up to the end symbol, which comes after a few hundred
    // symbols; each stream is also cut short, so that the input runs out inside a symbol or a
    // position, at every distance from the start of a block of the input.
    std::mt19937 random(47);
    for (unsigned i = 0; i < 3000; ++i) {
        const Bytes bits = testsupport::noise(1 + random() % 2000, static_cast<unsigned>(random()));
        const unsigned lowBits = 5 + i % 2;
        ASSERT_EQ(compareWithReference(bits, lowBits), "") << "stream " << i;
        const Bytes cut(bits.begin(), bits.begin() + static_cast<long>(random() % bits.size()));
        ASSERT_EQ(compareWithReference(cut, lowBits), "") << "stream " << i << ", cut";
    }
}

TEST(ReferenceTest, LongPayloadCutAtManyPlaces) {
    const Bytes data = testsupport::machineCode(120000, 48, 60);
    lzhencoder::ParseOptions options;
    const Bytes payload = lzhencoder::encodePayload(data, options);
    for (std::size_t cut = 0; cut <= payload.size(); cut += 1 + cut / 7) {
        ASSERT_EQ(compareWithReference(
                      Bytes(payload.begin(), payload.begin() + static_cast<long>(cut)), 5),
                  "")
            << "cut at " << cut;
    }
}

}  // namespace
}  // namespace lzh
