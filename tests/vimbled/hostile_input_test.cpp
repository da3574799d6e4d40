// Hostile input for devim: string tables that no well-formed stream can build, chains at and
// beyond the longest one, stale entries of an earlier file, and the inputs that fuzzing
// turned up. The bound on the chain walk must hold: one message, no hang, nothing written
// past the 4096-byte decode stack, and the next file expanded normally.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "devim/driver.h"
#include "devim/messages.h"
#include "formats/vimbled/code_stream.h"
#include "tests/support/test_support.h"
#include "tests/vimbled/decode_helpers.h"
#include "tools/vimble/vimble_encoder.h"

namespace vimbled {
namespace {

using devimtest::contentsOf;
using devimtest::expandedSoFar;
using devimtest::testOutput;
using devimtest::testState;
using testsupport::Bytes;
using testsupport::firstDifference;
using testsupport::toBytes;
using vimble::CodeWriter;

const char* const InvalidMessage = "***** Invalid code stream in input file!\n";

std::FILE* memoryStream(const Bytes& bytes) {
    std::FILE* stream = std::tmpfile();
    if (!bytes.empty()) {
        std::fwrite(bytes.data(), 1, bytes.size(), stream);
    }
    std::rewind(stream);
    return stream;
}

Bytes payloadOf(const std::vector<std::pair<unsigned, unsigned>>& codes) {
    CodeWriter writer;
    for (const auto& [code, width] : codes) {
        writer.put(code, width);
    }
    return writer.finish();
}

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
        testState.table.entries[code] = {predecessor, static_cast<std::uint8_t>('a' + code % 26)};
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
    expandCode(testState, 262);
    EXPECT_TRUE(testState.streamBroken);
    // The walk stops before anything is written, and touches nothing beyond the stack.
    EXPECT_TRUE(expandedSoFar().empty());
    const AfterTheStack after = afterTheStack();
    EXPECT_EQ(after.repeatPending, before.repeatPending);
    EXPECT_EQ(after.lastByte, before.lastByte);
    EXPECT_EQ(after.checksum, before.checksum);
}

TEST_F(HandMadeTableTest, SelfReferenceStopsAtTheBound) {
    define(300, 300);
    expandCode(testState, 300);
    EXPECT_TRUE(testState.streamBroken);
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
    expandCode(testState, TableSize - 1);
    EXPECT_FALSE(testState.streamBroken);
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
    CycleInjection injection(payloadOf(codes), firstBit / 8, 268);
    devimtest::startTestState();
    testState.input = &injection;
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    devim::decodeStream(testState);
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), InvalidMessage);
    EXPECT_EQ(testOutput.bytes, Bytes(1 + 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9 + 10, 'A'));
    testState.input = nullptr;
}

// Expands files one after another through the driver's per-file path, as for names on one
// command line, keeping the decoder's table from each file to the next.
struct Expanded {
    std::string messages;
    Bytes out;
};

std::FILE* lastOutput = nullptr;
std::FILE* openTemporary(const char*) {
    return lastOutput = std::tmpfile();
}

Expanded expandBytes(const Bytes& file) {
    std::FILE* (*const saved)(const char*) = devim::openOutput;
    devim::openOutput = openTemporary;
    lastOutput = nullptr;
    std::FILE* input = memoryStream(file);
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    devim::outputFile = nullptr;
    devim::expandOpenFile("in.dat", input);
    std::fflush(stdout);
    Expanded result;
    result.messages = ::testing::internal::GetCapturedStdout();
    std::fclose(input);
    if (devim::outputFile != nullptr) {
        result.out = contentsOf(devim::outputFile);
        std::fclose(devim::outputFile);
        devim::outputFile = nullptr;
    }
    devim::openOutput = saved;
    return result;
}

Bytes fileWithPayload(const Bytes& payload, std::uint8_t errorDetection) {
    vimble::FileOptions options;
    options.name = "OUT.DAT";
    options.errorDetection = errorDetection;
    Bytes file = vimble::vimbledHeader(options);
    file.insert(file.end(), payload.begin(), payload.end());
    return file;
}

// Words in a fixed pseudo-random order: enough different strings to fill the table.
Bytes textOf(std::size_t size) {
    static const char* const words[] = {"stale ", "entries ", "of ",     "an ", "earlier ",
                                        "file ",  "CP/M ",    "record ", "A>",  "\r\n"};
    std::uint32_t state = 12345;
    Bytes text;
    while (text.size() < size) {
        state = state * 1103515245u + 12345u;
        for (const char* c = words[(state >> 16) % 10]; *c != '\0'; ++c) {
            text.push_back(static_cast<std::uint8_t>(*c));
        }
    }
    text.resize(size);
    return text;
}

struct StaleCase {
    const char* name;
    // The second file's payload, after a first file that filled the table. It ends with the
    // malformed code, so that the trailer follows the byte that holds its last bit.
    Bytes payload;
    std::string messages;  // after the progress line
    Bytes out;
};

TEST(HostileStreamTest, StaleEntriesOfAnEarlierFileAreNeverReached) {
    // The first file leaves entries 260 to 4095 filled; the second starts a fresh table,
    // whose entries from 260 up keep what the first file put there.
    const Bytes firstData = textOf(40000);
    vimble::FileOptions first;
    first.name = "OUT.DAT";
    const StaleCase cases[] = {
        {.name = "StaleCodeFirst",
         .payload = payloadOf({{300, 9}}),
         .messages = InvalidMessage,
         .out = {}},
        {.name = "StaleCodeFirstAfterReset",
         .payload = payloadOf({{'A', 9}, {ResetCode, 9}, {400, 9}}),
         .messages = InvalidMessage,
         .out = toBytes("A")},
        {.name = "StaleCodeAboveEntryCount",
         .payload = payloadOf({{'A', 9}, {'B', 9}, {500, 9}}),
         .messages = InvalidMessage,
         .out = toBytes("AB")},
        {.name = "UndefinedCodeRightAfterReset",
         .payload = payloadOf({{'A', 9}, {'B', 9}, {ResetCode, 9}, {260, 9}}),
         .messages = InvalidMessage,
         .out = toBytes("AB")},
    };
    for (const auto& c : cases) {
        const Expanded good = expandBytes(vimble::vimbledFile(firstData, first));
        ASSERT_EQ(good.messages, "in.dat --> out.dat\n") << c.name;
        ASSERT_TRUE(good.out == firstData)
            << c.name << ": " << firstDifference(firstData, good.out);
        ASSERT_EQ(devim::codecState.table.tableState, Full) << c.name;

        // Without a trailer the refusal is the only message.
        const Expanded bad = expandBytes(fileWithPayload(c.payload, 1));
        EXPECT_EQ(bad.messages, "in.dat --> out.dat\n" + c.messages) << c.name;
        EXPECT_EQ(bad.out, c.out) << c.name;

        // With one, the trailer test still runs after the refusal.
        Bytes withTrailer = fileWithPayload(c.payload, 0);
        const auto sum = vimble::checksumOf(c.out);
        withTrailer.push_back(static_cast<std::uint8_t>(sum & 0xFF));
        withTrailer.push_back(static_cast<std::uint8_t>(sum >> 8));
        EXPECT_EQ(expandBytes(withTrailer).messages, "in.dat --> out.dat\n" + c.messages)
            << c.name << ": a matching trailer";
        withTrailer.back() ^= 0xFF;
        EXPECT_EQ(
            expandBytes(withTrailer).messages,
            "in.dat --> out.dat\n" + c.messages + "***** checksum error detected in in.dat!\n")
            << c.name << ": a wrong trailer";

        // The next file is expanded normally.
        const Bytes nextData = toBytes("and the next file is whole");
        const Expanded next = expandBytes(vimble::vimbledFile(nextData, first));
        EXPECT_EQ(next.messages, "in.dat --> out.dat\n") << c.name;
        EXPECT_EQ(next.out, nextData) << c.name;
    }
}

char* memoryOutput = nullptr;
std::size_t memoryOutputSize = 0;
std::FILE* openInMemory(const char*) {
    return open_memstream(&memoryOutput, &memoryOutputSize);
}

TEST(DriverStreamTest, OutputStreamOfAnotherOpenerIsUsedAsGiven) {
    // A stream in memory, as a fuzzer or a front end may give through openOutput, keeps its
    // own buffering: it has no file beneath it to write to without one. More than one output
    // block is expanded, so that blocks go to it both while decoding and at the end.
    const Bytes data = textOf(3 * OutputBufferSize / 2);
    vimble::FileOptions options;
    options.name = "OUT.DAT";
    std::FILE* input = memoryStream(vimble::vimbledFile(data, options));
    std::FILE* (*const saved)(const char*) = devim::openOutput;
    devim::openOutput = openInMemory;
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    devim::outputFile = nullptr;
    devim::expandOpenFile("in.dat", input);
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "in.dat --> out.dat\n");
    std::fclose(input);
    devim::openOutput = saved;
    ASSERT_NE(devim::outputFile, nullptr);
    std::fclose(devim::outputFile);
    devim::outputFile = nullptr;
    const Bytes out(memoryOutput, memoryOutput + memoryOutputSize);
    std::free(memoryOutput);
    memoryOutput = nullptr;
    EXPECT_TRUE(out == data) << firstDifference(data, out);
}

}  // namespace
}  // namespace vimbled
