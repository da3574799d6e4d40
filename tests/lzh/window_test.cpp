// Position decoding and the window: complete payloads of both revisions, the position tables
// rebuilt from their canonical codes, and payloads cut short.

#include "formats/lzh/window.h"

#include <gtest/gtest.h>

#include <optional>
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
using torvextest::decodeBytes;

Bytes times(std::size_t count, std::uint8_t b) {
    return Bytes(count, b);
}

struct PayloadCase {
    const char* name;
    unsigned lowBits;
    Bytes payload;                          // the complete payload, consumed to its last byte
    Bytes expanded;                         // what it expands to
    std::vector<lzhencoder::Token> tokens;  // the symbols it holds
};

// clang-format off
const PayloadCase payloadCases[] = {
    {.name = "EndAloneFive", .lowBits = 5, .payload = {0x8A},
     .expanded = {}, .tokens = {lzhencoder::end()}},
    {.name = "EndAloneSix", .lowBits = 6, .payload = {0x8A},
     .expanded = {}, .tokens = {lzhencoder::end()}},
    {.name = "LiteralFive", .lowBits = 5, .payload = {0xE5, 0xC5, 0x00},
     .expanded = {0x41}, .tokens = {lzhencoder::literal(0x41), lzhencoder::end()}},
    {.name = "LiteralSix", .lowBits = 6, .payload = {0xE5, 0xC5, 0x00},
     .expanded = {0x41}, .tokens = {lzhencoder::literal(0x41), lzhencoder::end()}},
    {.name = "RepeatLastByteFive", .lowBits = 5, .payload = {0xE5, 0xC5, 0x80, 0x45, 0x00},
     .expanded = times(4, 0x41), .tokens = {lzhencoder::literal(0x41), lzhencoder::match(3, 0), lzhencoder::end()}},
    {.name = "RepeatLastByteSix", .lowBits = 6, .payload = {0xE5, 0xC5, 0x80, 0x22, 0x80},
     .expanded = times(4, 0x41), .tokens = {lzhencoder::literal(0x41), lzhencoder::match(3, 0), lzhencoder::end()}},
    {.name = "InitialSpaceFive", .lowBits = 5, .payload = {0x8C, 0x00, 0x8A},
     .expanded = times(4, 0x20), .tokens = {lzhencoder::match(4, 0), lzhencoder::end()}},
    {.name = "InitialSpaceSix", .lowBits = 6, .payload = {0x8C, 0x00, 0x45, 0x00},
     .expanded = times(4, 0x20), .tokens = {lzhencoder::match(4, 0), lzhencoder::end()}},
    {.name = "OldestZerosFive", .lowBits = 5, .payload = {0x8B, 0xFF, 0xFC, 0x50},
     .expanded = times(3, 0x00), .tokens = {lzhencoder::match(3, 2047), lzhencoder::end()}},
    {.name = "OldestZerosSix", .lowBits = 6, .payload = {0x8B, 0xCF, 0xFC, 0x50},
     .expanded = times(3, 0x00), .tokens = {lzhencoder::match(3, 2047), lzhencoder::end()}},
    {.name = "Position4095Six", .lowBits = 6, .payload = {0x8B, 0xFF, 0xFE, 0x28},
     .expanded = times(3, 0x00), .tokens = {lzhencoder::match(3, 4095), lzhencoder::end()}},
    {.name = "LongestOverlapFive", .lowBits = 5, .payload = {0xE6, 0x73, 0x00, 0x22, 0x80},
     .expanded = times(61, 0x42), .tokens = {lzhencoder::literal(0x42), lzhencoder::match(60, 0), lzhencoder::end()}},
    {.name = "LongestOverlapSix", .lowBits = 6, .payload = {0xE6, 0x73, 0x00, 0x11, 0x40},
     .expanded = times(61, 0x42), .tokens = {lzhencoder::literal(0x42), lzhencoder::match(60, 0), lzhencoder::end()}},
    {.name = "LongestFromFirstSpaceFive", .lowBits = 5, .payload = {0xC4, 0xFE, 0x1C, 0x50},
     .expanded = times(60, 0x20), .tokens = {lzhencoder::match(60, 1987), lzhencoder::end()}},
    {.name = "LongestFromFirstSpaceSix", .lowBits = 6, .payload = {0xC4, 0xCE, 0x1C, 0x50},
     .expanded = times(60, 0x20), .tokens = {lzhencoder::match(60, 1987), lzhencoder::end()}},
};
// clang-format on

PositionCoding codingFor(unsigned lowBits) {
    return lowBits == 5 ? FiveLowBits : SixLowBits;
}

TEST(PayloadTest, KnownPayloadsExpandExactly) {
    LzhState state{};
    for (const auto& c : payloadCases) {
        const auto result = decodeBytes(state, c.payload, codingFor(c.lowBits));
        EXPECT_EQ(result.failure, std::nullopt) << c.name;
        EXPECT_TRUE(result.out == c.expanded)
            << c.name << ": " << firstDifference(c.expanded, result.out);
        EXPECT_EQ(result.inputPosition, static_cast<long>(c.payload.size())) << c.name;
        EXPECT_EQ(result.checksum, lzhencoder::checksumOf(c.expanded)) << c.name;
    }
}

TEST(PayloadTest, EncoderWritesTheKnownPayloads) {
    for (const auto& c : payloadCases) {
        EXPECT_EQ(lzhencoder::encodeTokens(c.tokens, c.lowBits), c.payload) << c.name;
        EXPECT_EQ(lzhencoder::expandTokens(c.tokens), c.expanded) << c.name;
    }
}

TEST(PayloadTest, PayloadCutShortEndsWithUnexpectedEof) {
    LzhState state{};
    const auto result = decodeBytes(state, {0xE5, 0xC5}, FiveLowBits);
    EXPECT_EQ(result.failure, common::Outcome::UnexpectedEof);
    EXPECT_EQ(result.out, (Bytes{0x41}));
}

TEST(PayloadTest, CutAtEveryByteGivesTheMessageAndAPrefix) {
    LzhState state{};
    const Bytes data = testsupport::toBytes(
        "A Huffman tree that learns as it goes, over a window that remembers 2048 bytes; "
        "a window that remembers, a tree that learns, and both of them in step.");
    for (const unsigned lowBits : {5u, 6u}) {
        lzhencoder::ParseOptions options;
        options.lowBits = lowBits;
        const Bytes payload = lzhencoder::encodePayload(data, options);
        for (std::size_t cut = 0; cut < payload.size(); ++cut) {
            const auto result = decodeBytes(
                state, Bytes(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(cut)),
                codingFor(lowBits));
            EXPECT_EQ(result.failure, common::Outcome::UnexpectedEof) << "cut at " << cut;
            ASSERT_LE(result.out.size(), data.size()) << "cut at " << cut;
            EXPECT_TRUE(std::equal(result.out.begin(), result.out.end(), data.begin()))
                << "cut at " << cut << ": " << firstDifference(data, result.out);
        }
        const auto whole = decodeBytes(state, payload, codingFor(lowBits));
        EXPECT_EQ(whole.failure, std::nullopt);
        EXPECT_TRUE(whole.out == data) << firstDifference(data, whole.out);
    }
}

TEST(PayloadTest, InputStandsRightAfterTheEndSymbol) {
    LzhState state{};
    // 0x41 (9 bits) and the end symbol (8 bits in the tree after it): the end symbol's last
    // bit is the first bit of the third byte, whose other seven bits are dropped.
    Bytes payload = {0xE5, 0xC5, 0x00};
    payload.push_back(0x12);  // a Checksum trailer that follows
    payload.push_back(0x34);
    const auto result = decodeBytes(state, payload, FiveLowBits);
    EXPECT_EQ(result.inputPosition, 3);
}

TEST(PayloadTest, OutputBlockEdges) {
    LzhState state{};
    // Expanded bytes go out OutputBlockSize or a match more at a time. Expansions of a few
    // whole blocks and a byte less or more, literals or long matches (runs of up to 300 bytes)
    // at the edges, come out whole; cut at any byte of its last blocks, a payload gives out
    // exactly what the byte-at-a-time decoder has expanded when the input runs out, those
    // waiting in the window included.
    for (std::size_t edge = OutputBlockSize; edge <= 3 * OutputBlockSize; edge += OutputBlockSize) {
        for (const std::size_t size : {edge - 1, edge, edge + 1}) {
            const Bytes kinds[] = {testsupport::noise(size, 3),
                                   testsupport::runs(size, 4, 0x20, 300)};
            for (const Bytes& data : kinds) {
                const auto result =
                    decodeBytes(state, lzhencoder::encodePayload(data), FiveLowBits);
                EXPECT_EQ(result.failure, std::nullopt) << size;
                EXPECT_TRUE(result.out == data)
                    << size << ": " << firstDifference(data, result.out);
            }
        }
    }
    const Bytes data = testsupport::machineCode(3 * OutputBlockSize + MaxMatch, 6, 60);
    const Bytes payload = lzhencoder::encodePayload(data);
    for (std::size_t cut = payload.size() / 2; cut < payload.size(); ++cut) {
        const Bytes part(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(cut));
        const auto result = decodeBytes(state, part, FiveLowBits);
        const Bytes expected = torvextest::referenceDecode(part, 5).out;
        EXPECT_EQ(result.failure, common::Outcome::UnexpectedEof) << "cut at " << cut;
        EXPECT_TRUE(result.out == expected)
            << "cut at " << cut << ": " << firstDifference(expected, result.out);
    }
}

// The tables rebuilt another way: from the codes as bit strings. The code of u is the top
// L bits of every index that decodes to it.
struct CanonicalCode {
    unsigned upper;
    unsigned length;
    unsigned code;  // the L bits, most significant first in the stream
};

std::vector<CanonicalCode> canonicalCodes() {
    // u = 0: 3 bits 0x0; 1 to 3: 4 bits 0x2 to 0x4; 4 to 11: 5 bits 0x0A to 0x11;
    // 12 to 23: 6 bits 0x24 to 0x2F; 24 to 47: 7 bits 0x60 to 0x77; 48 to 63: 8 bits 0xF0 up.
    const struct {
        unsigned first, last, length, firstCode;
    } groups[] = {{0, 0, 3, 0x0},    {1, 3, 4, 0x2},    {4, 11, 5, 0x0A},
                  {12, 23, 6, 0x24}, {24, 47, 7, 0x60}, {48, 63, 8, 0xF0}};
    std::vector<CanonicalCode> codes;
    for (const auto& g : groups) {
        for (unsigned u = g.first; u <= g.last; ++u) {
            codes.push_back({u, g.length, g.firstCode + (u - g.first)});
        }
    }
    return codes;
}

TEST(PositionTablesTest, MatchTheCanonicalCodesEntryByEntry) {
    const auto codes = canonicalCodes();
    ASSERT_EQ(codes.size(), 64u);
    for (unsigned index = 0; index < 256; ++index) {
        unsigned found = 0;
        for (const auto& c : codes) {
            if ((index >> (8 - c.length)) == c.code) {
                ++found;
                EXPECT_EQ(positionUpper[index], c.upper) << "index " << index;
                EXPECT_EQ(positionCodeLength[index], c.length) << "index " << index;
            }
        }
        EXPECT_EQ(found, 1u) << "index " << index << " must start exactly one code";
    }
}

TEST(PositionTablesTest, EntriesPerCodeLength) {
    unsigned perLength[9] = {};
    for (const auto length : positionCodeLength) {
        ++perLength[length];
    }
    EXPECT_EQ(perLength[3], 32u);
    EXPECT_EQ(perLength[4], 48u);
    EXPECT_EQ(perLength[5], 64u);
    EXPECT_EQ(perLength[6], 48u);
    EXPECT_EQ(perLength[7], 48u);
    EXPECT_EQ(perLength[8], 16u);
}

struct PositionCase {
    const char* name;
    unsigned lowBits;
    Bytes in;                // the bits, from the first byte on
    std::uint16_t position;  // what decodePosition gives
    // What is left of the byte in use afterwards, as bitsLeftInByte shows it: after k bits of
    // a byte b, (b << k) & 0xFF with a 1 bit in place 8 - k.
    std::uint8_t bitRegister;
};

TEST(DecodePositionTest, BitsTakenForEachLayout) {
    LzhState state{};
    const PositionCase cases[] = {
        // Five low bits, x = 0x1F below 0x20: the whole code, no further bit.
        {.name = "FiveShortestCode",
         .lowBits = 5,
         .in = {0x1F},
         .position = 0x1F,
         .bitRegister = torvextest::NoBitLeft},
        // Six low bits: code 000, then the low bits 11111 and one bit from the next byte, 1.
        {.name = "SixShortestCode",
         .lowBits = 6,
         .in = {0x1F, 0x80},
         .position = 0x3F,
         .bitRegister = 0x01},
        // 8-bit code 0xFF is u = 63, then 11111: 63 << 5 | 31 = 2047, 13 bits in all.
        {.name = "FiveLongestCode",
         .lowBits = 5,
         .in = {0xFF, 0xF8},
         .position = 2047,
         .bitRegister = 0x10},
        // 8-bit code 0xFF, then 111111: 4095, 14 bits in all.
        {.name = "SixLongestCode",
         .lowBits = 6,
         .in = {0xFF, 0xFC},
         .position = 4095,
         .bitRegister = 0x20},
        // 4-bit code 0010 is u = 1, then 00000: 32.
        {.name = "FiveSecondGroup",
         .lowBits = 5,
         .in = {0x20, 0x00},
         .position = 32,
         .bitRegister = 0x01},
    };
    for (const auto& c : cases) {
        const torvextest::MemoryStreams streams(state, c.in);
        resetBitInput(state.huffmanModel);
        state.slidingWindow.positionCoding = codingFor(c.lowBits);
        EXPECT_EQ(decodePosition(state.slidingWindow, state.huffmanModel, state.byteStreams),
                  c.position)
            << c.name;
        EXPECT_EQ(torvextest::bitsLeftInByte(state.huffmanModel), c.bitRegister) << c.name;
    }
}

TEST(WindowTest, StartsWithSpacesAndZerosEvenAfterAnEarlierPayload) {
    LzhState state{};
    // A first payload fills the window's last places with B; the second still finds zeros
    // at the oldest place.
    ASSERT_EQ(decodeBytes(state, {0xE6, 0x73, 0x00, 0x22, 0x80}, FiveLowBits).out, times(61, 0x42));
    const auto result = decodeBytes(state, {0x8B, 0xFF, 0xFC, 0x50}, FiveLowBits);
    EXPECT_EQ(result.out, times(3, 0x00));
    EXPECT_EQ(state.slidingWindow.windowPos, WindowStart + 3);
}

}  // namespace
}  // namespace lzh
