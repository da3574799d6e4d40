// Round trips through the test encoder, which keeps a model of its own: they prove that the
// two readings of the format agree over many shapes of data and many encoder choices.

#include <gtest/gtest.h>

#include <random>

#include "formats/vimbled/code_stream.h"
#include "tests/support/test_data.h"
#include "tests/vimbled/decode_helpers.h"
#include "tools/vimble/vimble_encoder.h"

namespace vimbled {
namespace {

using devimtest::Bytes;
using devimtest::testState;
using testsupport::englishText;
using testsupport::firstDifference;
using testsupport::noise;

// Blocks of up to 32 bytes repeated; runs of up to 700 bytes, a third of them of 0x90.
Bytes binaryData(std::size_t size, unsigned seed) {
    return testsupport::machineCode(size, seed, 32);
}
Bytes runsData(std::size_t size, unsigned seed) {
    return testsupport::runs(size, seed, 0x90, 700);
}

Bytes markerRich(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes data(size);
    for (auto& b : data) {
        b = random() % 2 == 0 ? std::uint8_t{0x90} : static_cast<std::uint8_t>(random() % 5);
    }
    return data;
}

// Expands `data` through the whole repeat and LZW encoder and back, and checks it.
void expectRoundTrip(const char* name, const Bytes& data, const vimble::EncoderOptions& options,
                     std::size_t minRun = 3) {
    const Bytes payload = vimble::lzwEncode(vimble::repeatEncode(data, minRun), options);
    const auto result = devimtest::decodePayload(payload);
    EXPECT_EQ(result.messages, "") << name;
    EXPECT_TRUE(result.out == data) << name << ": " << firstDifference(data, result.out);
    EXPECT_EQ(result.checksum, vimble::checksumOf(data)) << name;
    EXPECT_EQ(result.inputPosition, static_cast<long>(payload.size())) << name;
    // The table's count of unreferenced entries, which lets reassignEntry skip its walk,
    // agrees with the entries themselves.
    const StringTable& table = testState.table;
    unsigned unreferenced = 0;
    for (unsigned e = 0; e < table.entryCount; ++e) {
        unreferenced += isReferenced(table, e) ? 0u : 1u;
    }
    EXPECT_EQ(table.unreferencedCount, unreferenced) << name;
}

TEST(RoundTripTest, DataKinds) {
    const struct {
        const char* name;
        Bytes data;
    } kinds[] = {
        {"Empty", {}},
        {"OneByte", {0x41}},
        {"OneMarker", {0x90}},
        {"Text", englishText(60000, 1)},
        {"Binary", binaryData(60000, 2)},
        {"Runs", runsData(60000, 3)},
        {"MarkerRich", markerRich(20000, 4)},
        {"Noise", noise(40000, 5)},
    };
    for (const auto& kind : kinds) {
        expectRoundTrip(kind.name, kind.data, {});
    }
}

TEST(RoundTripTest, LargeInputsKeepTheTableFullForLong) {
    // Half a megabyte of each kind: the table fills after a few thousand codes and then
    // stays full, with reassignment of unreferenced entries, for the rest of the input.
    expectRoundTrip("Text", englishText(500000, 11), {});
    expectRoundTrip("Binary", binaryData(500000, 12), {});
    expectRoundTrip("Noise", noise(300000, 13), {});
    EXPECT_EQ(testState.table.tableState, Full);
}

TEST(RoundTripTest, EncoderChoices) {
    const Bytes text = englishText(120000, 21);
    vimble::EncoderOptions shortMatches;
    shortMatches.maxMatch = 2;
    expectRoundTrip("MatchesOfAtMostTwo", text, shortMatches);
    vimble::EncoderOptions noUndefined;
    noUndefined.useUndefinedCode = false;
    expectRoundTrip("NoUndefinedCode", runsData(50000, 22), noUndefined);
    expectRoundTrip("RunsLeftToLzw", runsData(50000, 23), {}, 256);
    expectRoundTrip("EveryPairCounted", runsData(50000, 24), {}, 2);
}

TEST(RoundTripTest, ResetsAtEveryWidthAndWhileFull) {
    // A reset when the table is at each width, and several while full.
    const std::uint16_t resetCounts[] = {300, 700, 1500, 3000, 4095};
    std::size_t fullCodes = 0;
    int resets = 0;
    vimble::EncoderOptions options;
    options.beforeCode = [&](const vimble::ModelView& view) {
        if (view.tableState == 2) {
            if (++fullCodes % 3000 == 0) {
                ++resets;
                return vimble::Insert::Reset;
            }
            return vimble::Insert::Nothing;
        }
        for (const auto count : resetCounts) {
            if (view.entryCount == count && view.codesWritten % 7 == 0) {
                ++resets;
                return vimble::Insert::Reset;
            }
        }
        return vimble::Insert::Nothing;
    };
    expectRoundTrip("Resets", englishText(400000, 31), options);
    EXPECT_GT(resets, 5);
}

TEST(RoundTripTest, DiscardedCodesAnywhere) {
    std::mt19937 random(41);
    bool inserted = false;
    vimble::EncoderOptions options;
    options.beforeCode = [&](const vimble::ModelView&) {
        if (inserted) {  // at most one discarded code before each data code
            inserted = false;
            return vimble::Insert::Nothing;
        }
        const auto roll = random() % 20;
        inserted = roll < 2;
        return roll == 0   ? vimble::Insert::Discard258
               : roll == 1 ? vimble::Insert::Discard259
                           : vimble::Insert::Nothing;
    };
    expectRoundTrip("Discards", binaryData(200000, 42), options);
}

TEST(RoundTripTest, LongestPossibleChain) {
    // One byte repeated, coded without the repeat layer: each code is one byte longer than
    // the one before, until the table is full. The longest string is 3 837 bytes: a root and
    // 3 836 further entries.
    Bytes data;
    for (std::size_t length = 1; length <= 3837; ++length) {
        data.insert(data.end(), length, 'z');
    }
    data.insert(data.end(), 3837 * 3, 'z');  // more codes of the longest string
    const Bytes payload = vimble::lzwEncode(data);
    const auto result = devimtest::decodePayload(payload);
    EXPECT_EQ(result.messages, "");
    EXPECT_TRUE(result.out == data) << firstDifference(data, result.out);
}

}  // namespace
}  // namespace vimbled
