// The input block as the header and the trailer read it, and emitBlock and its sums: the record
// count and the Checksum wrap.

#include "formats/lzh/byte_streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/lzh/decode_helpers.h"
#include "tests/support/test_data.h"

namespace lzh {
namespace {

using torvextest::Bytes;

TEST(ReadByteTest, GivesEveryByteThenTheEnd) {
    LzhState state{};
    const torvextest::MemoryStreams streams(state, {0x00, 0xFF, 0x7F});
    auto& block = state.byteStreams.inputBlock;
    EXPECT_EQ(common::nextInputByte(block), 0x00);
    EXPECT_EQ(common::nextInputByte(block), 0xFF);
    EXPECT_EQ(common::nextInputByte(block), 0x7F);
    EXPECT_EQ(common::nextInputByte(block), -1);
}

TEST(ReadByteTest, EveryByteOfInputsEndingAroundBlockEdges) {
    // Inputs of whole blocks and a byte less or more: every byte comes in order, then the end
    // is found, again and again, after a full last block as after a short one; the bytes kept
    // in front of each block are the last ones taken; and the stream is left at its end.
    std::vector<std::size_t> sizes = {0, 1};
    for (std::size_t edge = InputBlockSize; edge <= 3 * InputBlockSize; edge += InputBlockSize) {
        sizes.insert(sizes.end(), {edge - 1, edge, edge + 1});
    }
    LzhState state{};
    auto& block = state.byteStreams.inputBlock;
    for (const std::size_t size : sizes) {
        const Bytes input = testsupport::noise(size, static_cast<unsigned>(size));
        const torvextest::MemoryStreams streams(state, input);
        Bytes taken;
        for (std::size_t i = 0; i < size; ++i) {
            taken.push_back(static_cast<std::uint8_t>(common::nextInputByte(block)));
        }
        EXPECT_TRUE(taken == input) << size << ": " << testsupport::firstDifference(input, taken);
        for (int attempt = 0; attempt < 3; ++attempt) {
            EXPECT_EQ(common::nextInputByte(block), -1) << size;
            EXPECT_EQ(block.next, block.end) << size;
        }
        const std::size_t kept = std::min(size, InputKeep);
        EXPECT_TRUE(std::equal(block.bytes.begin() + static_cast<long>(block.next - kept),
                               block.bytes.begin() + static_cast<long>(block.next),
                               input.end() - static_cast<long>(kept)))
            << size;
        common::giveBackUnread(block);
        EXPECT_EQ(streams.sourcePosition(), size) << size;
        EXPECT_EQ(common::inputConsumed(block), size) << size;
    }
}

struct EmitCase {
    const char* name;
    std::size_t count;         // bytes emitted
    std::uint8_t value;        // each of this value
    std::uint16_t checksum;    // afterwards
    std::uint8_t recordCount;  // afterwards
};

TEST(EmitBlockTest, RecordCountAndChecksumByteByByte) {
    const EmitCase cases[] = {
        {.name = "Nothing", .count = 0, .value = 0x41, .checksum = 0, .recordCount = 0},
        {.name = "RecordLessOne", .count = 127, .value = 1, .checksum = 127, .recordCount = 127},
        {.name = "OneRecord", .count = 128, .value = 1, .checksum = 128, .recordCount = 0},
        {.name = "OneRecordAndOne", .count = 129, .value = 1, .checksum = 129, .recordCount = 1},
        // 258 * 255 = 65790 = 65536 + 254.
        {.name = "ChecksumWraps", .count = 258, .value = 0xFF, .checksum = 254, .recordCount = 2},
    };
    LzhState state{};
    ByteStreams& byteStreams = state.byteStreams;
    for (const auto& c : cases) {
        const torvextest::MemoryStreams streams(state, {});
        for (std::size_t i = 0; i < c.count; ++i) {
            emitBlock(byteStreams, &c.value, 1);
        }
        EXPECT_EQ(byteStreams.checksum, c.checksum) << c.name;
        EXPECT_EQ(byteStreams.recordCount, c.recordCount) << c.name;
        EXPECT_EQ(streams.out(), Bytes(c.count, c.value)) << c.name;
    }
}

}  // namespace
}  // namespace lzh
