// The byte sources and sinks: a stretch of a stream never gives a byte past its bound, a
// source ends with 0, and a sink that cannot take everything says so and takes nothing more.

#include "common/byte_stream.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace common {
namespace {

using testsupport::Bytes;

Bytes drain(ByteSource& source, std::size_t room) {
    Bytes all;
    std::vector<std::uint8_t> block(room);
    for (;;) {
        const std::size_t n = source.read(block.data(), block.size());
        if (n == 0) {
            return all;
        }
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
    const Case cases[] = {
        {0, 16, "0123456789abcdef"}, {4, 5, "45678"}, {10, 100, "abcdef"}, {16, 4, ""}, {3, 0, ""},
    };
    for (const Case& c : cases) {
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

TEST(ByteStreamTest, StreamSinkReportsAShortWriteAndStaysBroken) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (full == nullptr) {
        GTEST_SKIP() << "no /dev/full here";
    }
    std::setvbuf(full, nullptr, _IONBF, 0);
    StreamSink sink(full);
    const Bytes bytes(100, 0x41);
    EXPECT_FALSE(sink.write(bytes.data(), bytes.size()));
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
