#include "formats/vimbled/code_stream.h"

#include <gtest/gtest.h>

#include "tests/vimbled/decode_helpers.h"
#include "tools/vimble/vimble_encoder.h"

namespace vimbled {
namespace {

using devimtest::Bytes;
using devimtest::decodePayload;
using devimtest::testState;
using testsupport::firstDifference;
using testsupport::toBytes;
using vimble::CodeWriter;

const char* const EofMessage = "***** Unexpected EOF on input file!\n";
const char* const InvalidMessage = "***** Invalid code stream in input file!\n";

TEST(CodeStreamTest, EndCodeAloneWritesNothing) {
    const auto result = decodePayload({0x80, 0x40});
    EXPECT_TRUE(result.out.empty());
    EXPECT_EQ(result.checksum, 0);
    EXPECT_EQ(result.messages, "");
    EXPECT_EQ(result.inputPosition, 2);
}

TEST(CodeStreamTest, FirstCodeAddsNoEntryAndLaterCodesAddOne) {
    CodeWriter codes;
    codes.put('A', 9);  // first code: nothing to add
    codes.put('B', 9);  // adds 260 = "AB"
    codes.put('C', 9);  // adds 261 = "BC"
    codes.put(260, 9);  // "AB"; adds 262 = "CA"
    codes.put(EndCode, 9);
    const auto result = decodePayload(codes.finish());
    EXPECT_EQ(result.out, toBytes("ABCAB"));
    EXPECT_EQ(testState.table.entryCount, 263);
    EXPECT_EQ(testState.table.entries[260].predecessor & CodeMask, 'A');
    EXPECT_EQ(testState.table.entries[260].suffix, 'B');
    EXPECT_EQ(testState.table.entries[262].predecessor & CodeMask, 'C');
    EXPECT_EQ(testState.table.entries[262].suffix, 'A');
    EXPECT_EQ(result.checksum, 'A' + 'B' + 'C' + 'A' + 'B');
}

TEST(CodeStreamTest, UndefinedCodeIsPreviousStringPlusItsFirstByte) {
    CodeWriter codes;
    codes.put('A', 9);
    codes.put('B', 9);  // adds 260 = "AB"
    codes.put(261, 9);  // not yet defined: "B" + "B"
    codes.put(262, 9);  // not yet defined: "BB" + "B"
    codes.put(EndCode, 9);
    const auto result = decodePayload(codes.finish());
    EXPECT_EQ(result.out, toBytes("ABBBBBB"));
    EXPECT_EQ(result.messages, "");
    // One entry for each undefined code, none more.
    EXPECT_EQ(testState.table.entryCount, 263);
}

TEST(CodeStreamTest, WidthGrowsAfterTheCodeThatBringsTheTableTo511) {
    // The first code adds nothing; each further root code adds one entry. After code k
    // (from 1) entryCount is 259 + k, so code 252 brings it to 511: codes 1 to 252 are 9 bits
    // wide and code 253 is the first 10-bit code.
    CodeWriter codes;
    Bytes expected;
    for (unsigned k = 1; k <= 253; ++k) {
        const unsigned byte = k & 0x7F;
        codes.put(byte, k <= 252 ? 9 : 10);
        expected.push_back(static_cast<std::uint8_t>(byte));
    }
    codes.put(EndCode, 10);
    const auto result = decodePayload(codes.finish());
    EXPECT_EQ(result.messages, "");
    EXPECT_EQ(result.out, expected) << firstDifference(expected, result.out);
    EXPECT_EQ(testState.table.codeWidth, 10);
}

TEST(CodeStreamTest, ResetStartsTheTableAgainAtNineBits) {
    CodeWriter codes;
    Bytes expected;
    for (unsigned k = 1; k <= 253; ++k) {  // as above: the table ends at 512 entries, 10 bits
        codes.put(0x30 + (k % 40), k <= 252 ? 9 : 10);
        expected.push_back(static_cast<std::uint8_t>(0x30 + (k % 40)));
    }
    codes.put(ResetCode, 10);
    codes.put('Q', 9);  // the first code after a reset: 9 bits, right after the reset code
    codes.put('R', 9);  // adds 260 = "QR" in the new table
    codes.put(260, 9);
    codes.put(EndCode, 9);
    const auto result = decodePayload(codes.finish());
    for (const char c : std::string("QRQR")) {
        expected.push_back(static_cast<std::uint8_t>(c));
    }
    EXPECT_EQ(result.messages, "");
    EXPECT_EQ(result.out, expected) << firstDifference(expected, result.out);
    EXPECT_EQ(testState.table.entryCount, 262);
}

TEST(CodeStreamTest, DiscardedCodesChangeNothing) {
    CodeWriter codes;
    codes.put(258, 9);  // before the first code
    codes.put('A', 9);
    codes.put(258, 9);  // between codes: previousCode stays 'A'
    codes.put('B', 9);  // adds 260 = "AB"
    codes.put(259, 9);
    codes.put(259, 9);
    codes.put(260, 9);  // "AB"; adds 261 = "BA"
    codes.put(EndCode, 9);
    const auto result = decodePayload(codes.finish());
    EXPECT_EQ(result.out, toBytes("ABAB"));
    EXPECT_EQ(testState.table.entryCount, 262);
    EXPECT_EQ(testState.table.entries[261].predecessor & CodeMask, 'B');
    EXPECT_EQ(testState.table.entries[261].suffix, 'A');
}

TEST(RepeatLayerTest, LastByteStartsAtZeroForEveryFile) {
    testState.repeatState.lastByte = 'Z';  // left by an earlier file
    CodeWriter codes;
    codes.put(RepeatMarker, 9);
    codes.put(3, 9);
    codes.put(EndCode, 9);
    const auto result = decodePayload(codes.finish());
    EXPECT_EQ(result.out, (Bytes{0, 0}));
}

TEST(RepeatLayerTest, PendingMarkerSurvivesReset) {
    CodeWriter codes;
    codes.put('A', 9);
    codes.put(RepeatMarker, 9);
    codes.put(ResetCode, 9);
    codes.put(4, 9);
    codes.put(EndCode, 9);
    const auto result = decodePayload(codes.finish());
    EXPECT_EQ(result.out, toBytes("AAAA"));
    EXPECT_EQ(result.checksum, 4 * 'A');
}

TEST(CodeStreamTest, InputStandsRightAfterTheEndCode) {
    CodeWriter codes;
    codes.put('A', 9);
    codes.put(EndCode, 9);  // 18 bits: the end code's last bit is in the third byte
    Bytes payload = codes.finish();
    ASSERT_EQ(payload.size(), 3u);
    payload.push_back(0x12);  // trailer bytes that follow
    payload.push_back(0x34);
    const auto result = decodePayload(payload);
    EXPECT_EQ(result.inputPosition, 3);
}

TEST(CodeStreamTest, CutAtEveryByteGivesOneMessageAndAPrefix) {
    const Bytes data = toBytes(
        "It was the best of times, it was the worst of times, it was the age of wisdom; "
        "it was the age of foolishness, the epoch of belief, the epoch of incredulity.");
    const Bytes payload = vimble::lzwEncode(vimble::repeatEncode(data));
    for (std::size_t cut = 0; cut + 1 < payload.size(); ++cut) {
        const auto result = decodePayload(
            Bytes(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(cut)));
        EXPECT_EQ(result.messages, EofMessage) << "cut at " << cut;
        ASSERT_LE(result.out.size(), data.size());
        EXPECT_TRUE(std::equal(result.out.begin(), result.out.end(), data.begin()))
            << "cut at " << cut << ": " << firstDifference(data, result.out);
        EXPECT_EQ(result.checksum, vimble::checksumOf(result.out)) << "cut at " << cut;
    }
    const auto whole = decodePayload(payload);
    EXPECT_EQ(whole.messages, "");
    EXPECT_EQ(whole.out, data);
}

struct InvalidCase {
    const char* name;
    std::vector<std::pair<unsigned, unsigned>> codes;  // code, width
    Bytes before;                                      // what is written before the fault is found
};

TEST(CodeStreamTest, MalformedStreamsStopWithOneMessage) {
    const InvalidCase cases[] = {
        {"CodeAboveEntryCount", {{'A', 9}, {'B', 9}, {262, 9}, {'C', 9}}, toBytes("AB")},
        {"UndefinedFirstCode", {{260, 9}, {'A', 9}}, {}},
        {"UndefinedFirstCodeAfterReset",
         {{'A', 9}, {'B', 9}, {ResetCode, 9}, {260, 9}},
         toBytes("AB")},
    };
    for (const auto& c : cases) {
        CodeWriter codes;
        for (const auto& [code, width] : c.codes) {
            codes.put(code, width);
        }
        codes.put(EndCode, 9);
        const auto result = decodePayload(codes.finish());
        EXPECT_EQ(result.messages, InvalidMessage) << c.name;
        EXPECT_EQ(result.out, c.before) << c.name;
    }
}

}  // namespace
}  // namespace vimbled
