// torvex's sink, through which blocks reach the stream exactly as single bytes written by putc
// would, under emitBlock: a failed write, and the bytes at which writes fail.

#include "torvex/putc_sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "formats/lzh/byte_streams.h"
#include "formats/lzh/file_expansion.h"
#include "formats/lzh/outcome.h"
#include "tests/lzh/decode_helpers.h"
#include "tests/support/test_data.h"

namespace lzh {
namespace {

using torvextest::Bytes;

// The outcome `action` ends decoding with, if it does.
template <typename Action>
std::optional<common::Outcome> failureOf(Action action) {
    try {
        action();
    } catch (const lzh::DecodeFailure& failure) {
        return failure.outcome;
    }
    return std::nullopt;
}

TEST(EmitBlockTest, FailedWriteEndsTheRunUncounted) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    std::setvbuf(full, nullptr, _IONBF, 0);  // every byte reaches the device at once
    LzhState state{};
    ByteStreams& byteStreams = state.byteStreams;
    torvex::PutcSink sink(full);
    byteStreams.output = &sink;
    resetOutputSums(byteStreams);
    const std::uint8_t byte = 0x41;
    EXPECT_EQ(failureOf([&] { emitBlock(byteStreams, &byte, 1); }), common::Outcome::WriteError);
    EXPECT_EQ(byteStreams.checksum, 0);
    EXPECT_EQ(byteStreams.recordCount, 0);
    EXPECT_EQ(byteStreams.expanded, 0u);
    std::fclose(full);
}

#if defined(__GLIBC__)
// A stream that records every write the C library makes of its buffer, and fails every write
// once `room` bytes have gone (a disk that fills up).
struct WriteLog {
    std::vector<std::size_t> writes;  // the size of each write that succeeded
    std::size_t room;
};

ssize_t logWrite(void* cookie, const char* /*bytes*/, std::size_t size) {
    auto* log = static_cast<WriteLog*>(cookie);
    if (log->room == 0) {
        errno = ENOSPC;
        return -1;
    }
    const std::size_t taken = std::min(size, log->room);
    log->room -= taken;
    log->writes.push_back(taken);
    return static_cast<ssize_t>(taken);
}

// What a run of writes leaves: the writes the stream made (up to and with its close), the
// bytes counted, the Checksum and the failure that ended it.
struct WriteRun {
    std::vector<std::size_t> writes;
    std::uint64_t expanded = 0;
    std::uint16_t checksum = 0;
    std::optional<common::Outcome> failure;

    bool operator==(const WriteRun&) const = default;
};

// Writes `data` with putc one byte at a time, counting the bytes it takes (chunk 0), or
// through emitBlock into torvex's sink in chunks of `chunk` bytes, to a logged stream with the
// given buffering.
WriteRun writeLogged(const Bytes& data, std::size_t chunk, int buffering, std::size_t bufferSize,
                     std::size_t room) {
    WriteLog log{.writes = {}, .room = room};
    std::FILE* stream = fopencookie(&log, "w", {nullptr, logWrite, nullptr, nullptr});
    // A buffer of our own: the C library would take the size of a buffer it allocates itself
    // as only a hint.
    std::vector<char> buffer(std::max<std::size_t>(bufferSize, 1));
    std::setvbuf(stream, buffering == _IONBF ? nullptr : buffer.data(), buffering, bufferSize);
    WriteRun run;
    if (chunk == 0) {
        for (const std::uint8_t b : data) {
            if (std::putc(b, stream) == EOF) {
                run.failure = common::Outcome::WriteError;
                break;
            }
            ++run.expanded;
            run.checksum = static_cast<std::uint16_t>(run.checksum + b);
        }
    } else {
        LzhState state{};
        ByteStreams& byteStreams = state.byteStreams;
        torvex::PutcSink sink(stream);
        byteStreams.output = &sink;
        resetOutputSums(byteStreams);
        run.failure = failureOf([&] {
            for (std::size_t at = 0; at < data.size();) {
                const std::size_t count = std::min(chunk, data.size() - at);
                emitBlock(byteStreams, data.data() + at, count);
                at += count;
            }
        });
        run.expanded = byteStreams.expanded;
        run.checksum = byteStreams.checksum;
        byteStreams.output = nullptr;
    }
    std::fclose(stream);
    run.writes = log.writes;
    return run;
}

TEST(EmitBlockTest, WritesAndFailsAtTheBytesThatEmitByteWould) {
    // Text with line ends, so that a line-buffered stream flushes inside blocks.
    const Bytes data = testsupport::englishText(20000, 7);
    const struct {
        const char* name;
        int buffering;
        std::size_t bufferSize;
    } streams[] = {
        {"FullySmall", _IOFBF, 64}, {"FullyOdd", _IOFBF, 1000}, {"Fully4096", _IOFBF, 4096},
        {"Line", _IOLBF, 256},      {"Unbuffered", _IONBF, 0},
    };
    // Whole buffers, one byte more or less, and blocks longer than the buffer.
    const std::size_t chunks[] = {1, 63, 64, 65, 999, 1000, 1024, 5000, 8192, 9000};
    // A disk that takes everything, that fills inside a buffer, at its end, or at once.
    const std::size_t rooms[] = {1u << 30, 3000, 4096, 12288, 0};
    for (const auto& stream : streams) {
        for (const std::size_t room : rooms) {
            const WriteRun expected =
                writeLogged(data, 0, stream.buffering, stream.bufferSize, room);
            for (const std::size_t chunk : chunks) {
                EXPECT_TRUE(writeLogged(data, chunk, stream.buffering, stream.bufferSize, room) ==
                            expected)
                    << stream.name << ", room " << room << ", chunk " << chunk;
            }
        }
    }
}
#endif

TEST(EmitBlockTest, BlocksCountLikeSingleBytes) {
    // The sums over blocks: the Checksum wraps, recordCount runs modulo 128.
    const Bytes data = testsupport::noise(70000, 8);
    LzhState state{};
    ByteStreams& byteStreams = state.byteStreams;
    std::uint16_t blockSum = 0;
    std::uint8_t blockRecord = 0;
    {
        const torvextest::MemoryStreams streams(state, {});
        emitBlock(byteStreams, data.data(), 12345);
        emitBlock(byteStreams, data.data() + 12345, data.size() - 12345);
        blockSum = byteStreams.checksum;
        blockRecord = byteStreams.recordCount;
        EXPECT_EQ(byteStreams.expanded, data.size());
        EXPECT_EQ(streams.out(), data);
    }
    const torvextest::MemoryStreams streams(state, {});
    for (const std::uint8_t b : data) {
        emitBlock(byteStreams, &b, 1);
    }
    EXPECT_EQ(blockSum, byteStreams.checksum);
    EXPECT_EQ(blockRecord, byteStreams.recordCount);
}

}  // namespace
}  // namespace lzh
