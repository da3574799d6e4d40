// The byte sources and sinks: a stretch of a stream never gives a byte past its bound, a
// source ends with 0, and a sink that cannot take everything says so and takes nothing more.

#include "common/byte_stream.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace common {
namespace {

using testsupport::Bytes;

// Reads until the source returns 0 and joins the blocks, so a test compares one value whatever the
// block size. The room must not be 0: a request for no bytes gives 0 at once and would look like
// the end.
Bytes drain(ByteSource& source, std::size_t room) {
    Bytes all;
    std::vector<std::uint8_t> block(room);
    for (;;) {
        const std::size_t n = source.read(block.data(), block.size());
        if (n == 0) {
            return all;
        }
        // EXPECT rather than ASSERT, since ASSERT returns without a value and this function must
        // return one. A larger count would also take the copy below past the end of the block.
        EXPECT_LE(n, room);
        all.insert(all.end(), block.begin(), block.begin() + static_cast<long>(n));
    }
}

TEST(ByteStreamTest, StreamSourceReadsItsStretchFromWhereTheStreamStands) {
    const Bytes bytes = testsupport::toBytes("0123456789abcdef");
    struct Case {
        long offset;
        std::uint64_t limit;
        const char* expected;
    };
    // The stream holds 16 bytes: from offset 10 a limit of 100 gives the six that are left, offset
    // 16 starts at the end, and a limit of 0 gives nothing although bytes follow.
    const Case cases[] = {
        {0, 16, "0123456789abcdef"}, {4, 5, "45678"}, {10, 100, "abcdef"}, {16, 4, ""}, {3, 0, ""},
    };
    for (const Case& c : cases) {
        // With room for 3, the stretch of five bytes ends inside a block, so the last read must be
        // cut at the limit; 64 asks for more than the whole stream at once.
        for (const std::size_t room : {1u, 3u, 64u}) {
            std::FILE* stream = testsupport::streamOf(bytes);
            std::fseek(stream, c.offset, SEEK_SET);
            StreamSource source(stream, c.limit);
            EXPECT_EQ(drain(source, room), testsupport::toBytes(c.expected))
                << c.offset << " " << c.limit << " room " << room;
            EXPECT_FALSE(source.failed());
            std::fclose(stream);
        }
    }
}

TEST(ByteStreamTest, MemorySourceGivesItsBytesOnceAndCountsThem) {
    const Bytes bytes = testsupport::toBytes("hello, world");
    MemorySource source(bytes.data(), bytes.size());
    EXPECT_EQ(drain(source, 5), bytes);
    EXPECT_EQ(source.consumed(), bytes.size());
    std::uint8_t more = 0;
    EXPECT_EQ(source.read(&more, 1), 0u);
}

// A stretch of a random-access input, over memory and over a stream: its bytes and no more,
// cut where the input ends; what is given back comes again; two stretches of one stream read
// in turn each get their own bytes, whatever the other read last.
TEST(ByteStreamTest, StretchSourceReadsItsBytesWhereTheyLie) {
    const Bytes bytes = testsupport::toBytes("0123456789abcdef");
    struct Case {
        std::uint64_t offset;
        std::uint64_t length;
        const char* expected;
    };
    const Case cases[] = {
        {0, 16, "0123456789abcdef"},
        {4, 5, "45678"},
        {10, 100, "abcdef"},
        {16, 4, ""},
        {40, 4, ""},
        {3, 0, ""},
    };
    std::FILE* stream = testsupport::streamOf(bytes);
    MemoryInput memory(bytes.data(), bytes.size());
    StreamInput file(stream, bytes.size());
    for (RandomAccessInput* input :
         {static_cast<RandomAccessInput*>(&memory), static_cast<RandomAccessInput*>(&file)}) {
        for (const Case& c : cases) {
            for (const std::size_t room : {1u, 3u, 64u}) {
                StretchSource source(*input, c.offset, c.length);
                const Bytes expected = testsupport::toBytes(c.expected);
                // Asked before the first read: the length is already cut to the input, 6 rather
                // than 100 for the stretch at offset 10.
                EXPECT_EQ(source.lengthLeft(), expected.size());
                EXPECT_EQ(drain(source, room), expected) << c.offset << " " << c.length;
                EXPECT_EQ(source.consumed(), expected.size());
                EXPECT_FALSE(source.failed());
            }
        }
        // The first covers "234567" and the second "9abcde".
        StretchSource first(*input, 2, 6);
        StretchSource second(*input, 9, 6);
        std::uint8_t block[4];
        ASSERT_EQ(first.read(block, 4), 4u);
        ASSERT_EQ(second.read(block, 2), 2u);
        EXPECT_FALSE(first.giveBack(5));  // more than it read
        // One of the four bytes read stays consumed, so 6 - 1 = 5 are left and reading goes on at
        // '3'. The refused call before it must not have moved anything.
        ASSERT_TRUE(first.giveBack(3));
        EXPECT_EQ(first.lengthLeft(), 5u);
        EXPECT_EQ(drain(first, 2), testsupport::toBytes("34567"));
        EXPECT_EQ(drain(second, 3), testsupport::toBytes("bcde"));
    }
    std::fclose(stream);
}

TEST(ByteStreamTest, SourcesTakeBackWhatWasReadAhead) {
    const Bytes bytes = testsupport::toBytes("0123456789");
    MemorySource memory(bytes.data(), bytes.size());
    std::uint8_t block[6];
    ASSERT_EQ(memory.read(block, 6), 6u);
    EXPECT_FALSE(memory.giveBack(7));
    EXPECT_TRUE(memory.giveBack(2));
    EXPECT_EQ(memory.lengthLeft(), 6u);
    EXPECT_EQ(drain(memory, 4), testsupport::toBytes("456789"));

    std::FILE* stream = testsupport::streamOf(bytes);
    StreamSource limited(stream, 8);
    ASSERT_EQ(limited.read(block, 6), 6u);
    EXPECT_TRUE(limited.giveBack(3));
    // Counted against the limit of 8, not the ten bytes of the stream: 8 - 6 + 3 = 5.
    EXPECT_EQ(limited.lengthLeft(), 5u);
    EXPECT_EQ(std::ftell(stream), 3);  // the stream stands at the first byte given back
    EXPECT_EQ(drain(limited, 4), testsupport::toBytes("34567"));
    std::rewind(stream);
    StreamSource whole(stream, UnknownLength);
    ASSERT_EQ(whole.read(block, 6), 6u);
    // A length that is not known is not counted down by reads.
    EXPECT_EQ(whole.lengthLeft(), UnknownLength);
    EXPECT_TRUE(whole.giveBack(6));
    EXPECT_EQ(drain(whole, 64), bytes);
    std::fclose(stream);
}

TEST(ByteStreamTest, StreamSinkReportsAShortWriteAndStaysBroken) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    // Skipping leaves the whole test, the good stream at the end included.
    if (full == nullptr) {
        GTEST_SKIP() << "no /dev/full here";
    }
    // Without this the 100 bytes could sit in the stream's buffer, and the write would seem to
    // succeed until the close.
    std::setvbuf(full, nullptr, _IONBF, 0);
    StreamSink sink(full);
    const Bytes bytes(100, 0x41);
    EXPECT_FALSE(sink.write(bytes.data(), bytes.size()));
    // Even an empty write is refused once one has failed.
    EXPECT_FALSE(sink.write(bytes.data(), 0));
    std::fclose(full);

    std::FILE* good = std::tmpfile();
    StreamSink kept(good);
    EXPECT_TRUE(kept.write(bytes.data(), bytes.size()));
    EXPECT_EQ(testsupport::contentsOf(good), bytes);
    std::fclose(good);
}

}  // namespace
}  // namespace common
