// Hostile input for devim: string tables that no well-formed stream can build, chains at and
// beyond the longest one, stale entries of an earlier file, and the inputs that fuzzing
// turned up. The bound on the chain walk must hold: one message, no hang, nothing written
// past the 4096-byte decode stack, and the next file expanded normally.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/vimbled/code_stream.h"
#include "tests/support/test_support.h"
#include "tests/vimbled/decode_helpers.h"
#include "tools/vimble/vimble_encoder.h"

namespace vimbled {
namespace {

using devimtest::expandedSoFar;
using devimtest::testOutput;
using devimtest::testState;
using testsupport::Bytes;
using testsupport::firstDifference;
using testsupport::toBytes;

const char* const InvalidMessage = "***** Invalid code stream in input file!\n";

// The fields that follow decodeStack in CodecState, which a walk past the stack would hit
// first. The test sets them to marks and checks them afterwards.
struct AfterTheStack {
    bool repeatPending;
    std::uint8_t lastByte;
    common::Checksum checksum;
};

AfterTheStack afterTheStack() {
    const repeat::RepeatState& r = testState.repeatState;
    return {r.repeatPending, r.lastByte, r.checksum};
}

// A started table with a chain set up by hand: entry k (260 and up) has the predecessor
// chain[k - 260] and the suffix 'a' + k % 26.
class HandMadeTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        devimtest::startTestState();
        initTable(testState.table);
        testState.previousCode = 'q';
        testState.repeatState.repeatPending = false;
        testState.repeatState.lastByte = 0x5A;
    }

    static void define(std::uint16_t code, std::uint16_t predecessor) {
        defineEntry(testState.table, code, predecessor, static_cast<std::uint8_t>('a' + code % 26));
        if (testState.table.entryCount <= code) {
            testState.table.entryCount = static_cast<std::uint16_t>(code + 1);
        }
    }
};

TEST_F(HandMadeTableTest, EntryThatIsItsOwnAncestorStopsAtTheBound) {
    // 262 -> 261 -> 260 -> 262 -> ...: a cycle that never reaches a root.
    define(260, 262);
    define(261, 260);
    define(262, 261);
    const AfterTheStack before = afterTheStack();
    EXPECT_FALSE(expandThroughStack(testState, 262));
    // The walk stops before anything is written, and touches nothing beyond the stack.
    EXPECT_TRUE(expandedSoFar().empty());
    const AfterTheStack after = afterTheStack();
    EXPECT_EQ(after.repeatPending, before.repeatPending);
    EXPECT_EQ(after.lastByte, before.lastByte);
    EXPECT_EQ(after.checksum, before.checksum);
}

TEST_F(HandMadeTableTest, SelfReferenceStopsAtTheBound) {
    define(300, 300);
    EXPECT_FALSE(expandThroughStack(testState, 300));
    EXPECT_TRUE(expandedSoFar().empty());
}

TEST_F(HandMadeTableTest, LongestPossibleChainExpandsWhole) {
    // Every entry from 260 to 4095 on one chain from root 'q': 3 836 entries and the root,
    // 3 837 bytes, the longest string a table of 4096 entries can hold.
    define(260, 'q');
    for (std::uint16_t code = 261; code < TableSize; ++code) {
        define(code, static_cast<std::uint16_t>(code - 1));
    }
    Bytes expected{'q'};
    for (unsigned code = 260; code < TableSize; ++code) {
        expected.push_back(static_cast<std::uint8_t>('a' + code % 26));
    }
    ASSERT_EQ(expected.size(), 3837u);
    EXPECT_TRUE(expandThroughStack(testState, TableSize - 1));
    const Bytes out = expandedSoFar();
    EXPECT_TRUE(out == expected) << firstDifference(expected, out);
    EXPECT_EQ(testState.firstChar, 'q');
}

// An input whose reads can change the table just before the code stream reaches a code, as
// only damage from outside could: the cycle is then met by decodeStream itself.
class CycleInjection : public common::ByteSource {
  public:
    CycleInjection(Bytes bytes, std::size_t injectAt, std::uint16_t code)
        : bytes_(std::move(bytes)), injectAt_(injectAt), code_(code) {}
    std::size_t read(std::uint8_t* into, std::size_t room) override {
        std::size_t n = 0;
        while (n < room && position_ < bytes_.size()) {
            if (position_ == injectAt_) {
                testState.table.entries[code_].predecessor = code_;
            }
            into[n++] = bytes_[position_++];
        }
        return n;
    }

  private:
    Bytes bytes_;
    std::size_t position_ = 0;
    std::size_t injectAt_;  // the cycle is put in place when this byte is read
    std::uint16_t code_;
};

TEST(HostileStreamTest, CycleMetByTheDecodeLoopGivesOneMessageAndStops) {
    // 'A', then 260 to 268, each the code that defines itself: 260 is "AA", 268 ten 'A's, a
    // string longer than its entry's leading bytes, so that expanding it walks its chain.
    // Then discarded codes, which change nothing, until the next code starts in the second
    // block the decoder reads; that code is 268, and by the time its block is read, 268 is its
    // own predecessor.
    std::vector<std::pair<unsigned, unsigned>> codes{{'A', 9}};
    for (unsigned code = 260; code <= 268; ++code) {
        codes.emplace_back(code, 9);
    }
    // The first bit at or after the second block where a code starts on a whole byte: a
    // multiple of 72 bits, 8 codes in 9 bytes.
    const std::size_t firstBit = (8 * InputBlockSize + 71) / 72 * 72;
    const std::size_t discarded = firstBit / 9 - codes.size();
    ASSERT_EQ(firstBit % 8, 0u);
    ASSERT_GE(firstBit / 8, InputBlockSize);
    codes.insert(codes.end(), discarded, {DiscardedCodeLow, 9});
    codes.insert(codes.end(), {{268, 9}, {'C', 9}, {EndCode, 9}});
    CycleInjection injection(vimble::packCodes(codes), firstBit / 8, 268);
    devimtest::startTestState();
    testState.inputBlock.source = &injection;
    EXPECT_EQ(devimtest::decodeStream(testState), InvalidMessage);
    EXPECT_EQ(testOutput.bytes, Bytes(1 + 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9 + 10, 'A'));
    testState.inputBlock.source = nullptr;
}

}  // namespace
}  // namespace vimbled
