// readByte, emitByte and their sums: the record count, the Checksum wrap, and the two
// failures.

#include "torvex/byte_streams.h"

#include <gtest/gtest.h>

#include "tests/torvex/decode_helpers.h"
#include "torvex/outcome.h"

namespace torvex {
namespace {

using torvextest::Bytes;

// Gives the message of the DecodeFailure that the action throws, or an empty string when it
// returns normally, so a missing failure shows up as a mismatch. A plain function pointer accepts
// only lambdas without captures, which is why the actions below work on the global byteStreams.
std::string fatalOf(void (*action)()) {
    try {
        action();
    } catch (const torvex::DecodeFailure& exit) {
        return exit.what();
    }
    return "";
}

TEST(ReadByteTest, GivesEveryByteThenEndsWithUnexpectedEof) {
    torvextest::openStreams({0x00, 0xFF, 0x7F});
    EXPECT_EQ(readByte(), 0x00);
    // 0xFF must come back as a data byte, not be taken for the end of input.
    EXPECT_EQ(readByte(), 0xFF);
    EXPECT_EQ(readByte(), 0x7F);
    EXPECT_EQ(fatalOf([] { readByte(); }), "Unexpected EOF");
    torvextest::closeStreams();
}

struct EmitCase {
    const char* name;
    std::size_t count;         // bytes emitted
    std::uint8_t value;        // each of this value
    std::uint16_t checksum;    // afterwards
    std::uint8_t recordCount;  // afterwards
};

// The record count is the number of bytes modulo 128: 129 bytes leave 1, and 258 leave 2.
TEST(EmitByteTest, RecordCountAndChecksum) {
    const EmitCase cases[] = {
        {.name = "Nothing", .count = 0, .value = 0x41, .checksum = 0, .recordCount = 0},
        {.name = "RecordLessOne", .count = 127, .value = 1, .checksum = 127, .recordCount = 127},
        {.name = "OneRecord", .count = 128, .value = 1, .checksum = 128, .recordCount = 0},
        {.name = "OneRecordAndOne", .count = 129, .value = 1, .checksum = 129, .recordCount = 1},
        // 258 * 255 = 65790 = 65536 + 254.
        {.name = "ChecksumWraps", .count = 258, .value = 0xFF, .checksum = 254, .recordCount = 2},
    };
    for (const auto& c : cases) {
        torvextest::openStreams({});
        for (std::size_t i = 0; i < c.count; ++i) {
            emitByte(c.value, byteStreams.output);
        }
        EXPECT_EQ(byteStreams.checksum, c.checksum) << c.name;
        EXPECT_EQ(byteStreams.recordCount, c.recordCount) << c.name;
        EXPECT_EQ(torvextest::contentsOf(byteStreams.output), Bytes(c.count, c.value)) << c.name;
        torvextest::closeStreams();
    }
}

TEST(EmitByteTest, FailedWriteEndsTheRunUncounted) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    std::setvbuf(full, nullptr, _IONBF, 0);  // every byte reaches the device at once
    // openStreams would put a temporary file here, so the output is set and the sums are cleared
    // by hand; the checks below need them to start at 0.
    byteStreams.output = full;
    resetOutputSums();
    EXPECT_EQ(fatalOf([] { emitByte(0x41, byteStreams.output); }), "Error in output stream");
    EXPECT_EQ(byteStreams.checksum, 0);
    EXPECT_EQ(byteStreams.recordCount, 0);
    // Closed directly because closeStreams would also pass the input, not opened here, to fclose.
    std::fclose(full);
    byteStreams.output = nullptr;
}

}  // namespace
}  // namespace torvex
