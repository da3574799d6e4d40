// The repeat layer on its own: each rule of the marker and its count, the byte form against
// the block form split at every point, the block handed over whole at its edges, and a sink
// that fails.

#include "formats/repeat/repeat_layer.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "tools/vimble/vimble_encoder.h"

namespace repeat {
namespace {

using testsupport::Bytes;
using testsupport::firstDifference;

RepeatState state;

struct RepeatCase {
    const char* name;
    Bytes in;   // bytes handed to decodeRepeatByte
    Bytes out;  // bytes that reach the output
};

// What the layer has written, its block flushed.
Bytes flushed(common::MemorySink& sink) {
    flushOutput(state);
    return sink.bytes;
}

TEST(RepeatLayerTest, Cases) {
    const RepeatCase repeatCases[] = {
        {.name = "CountGivesCopies",
         .in = {0x41, 0x90, 0x05},
         .out = {0x41, 0x41, 0x41, 0x41, 0x41}},
        {.name = "CountOneWritesNoMore", .in = {0x41, 0x90, 0x01}, .out = {0x41}},
        {.name = "CountZeroWritesMarker", .in = {0x90, 0x00}, .out = {0x90}},
        {.name = "MarkerNotCopied",
         .in = {0x41, 0x90, 0x00, 0x90, 0x03},
         .out = {0x41, 0x90, 0x41, 0x41}},
        {.name = "CountIsNotRemembered",
         .in = {0x41, 0x90, 0x02, 0x90, 0x02},
         .out = {0x41, 0x41, 0x41}},
        {.name = "MarkerAtTheEndWritesNothing", .in = {0x42, 0x90}, .out = {0x42}},
        {.name = "CountFirstCopiesZero", .in = {0x90, 0x03, 0x43}, .out = {0x00, 0x00, 0x43}},
    };
    for (const auto& c : repeatCases) {
        common::MemorySink sink;
        startRepeat(state, &sink);
        for (const std::uint8_t b : c.in) {
            decodeRepeatByte(state, b);
        }
        EXPECT_EQ(flushed(sink), c.out) << c.name;
        EXPECT_EQ(state.checksum, vimble::checksumOf(c.out)) << c.name;
        EXPECT_EQ(state.outputTotal, c.out.size()) << c.name;
        // The block form, the bytes split into two blocks at every point, gives the same.
        for (std::size_t split = 0; split <= c.in.size(); ++split) {
            common::MemorySink blockSink;
            startRepeat(state, &blockSink);
            decodeRepeatBlock(state, c.in.data(), split);
            decodeRepeatBlock(state, c.in.data() + split, c.in.size() - split);
            EXPECT_EQ(flushed(blockSink), c.out) << c.name << " split at " << split;
        }
    }
}

TEST(RepeatLayerTest, StartForgetsTheFileBefore) {
    common::MemorySink sink;
    startRepeat(state, &sink);
    const Bytes first = {'Z', 0x90};  // a literal, and a marker whose count never comes
    decodeRepeatBlock(state, first.data(), first.size());
    ASSERT_TRUE(state.repeatPending);
    common::MemorySink next;
    startRepeat(state, &next);
    const Bytes second = {0x90, 0x03};  // copies lastByte, which starts at 0 for every file
    decodeRepeatBlock(state, second.data(), second.size());
    EXPECT_EQ(flushed(next), (Bytes{0x00, 0x00}));
    EXPECT_EQ(state.checksum, 0);
    EXPECT_EQ(state.outputTotal, 2u);
}

TEST(RepeatLayerTest, RunsAcrossBlockEdgesGoOutInWholeBlocks) {
    // Long runs and literals, so that runs and copies end before, on and after each edge.
    Bytes in;
    Bytes expected;
    for (unsigned k = 0; expected.size() < 5 * OutputBlockSize + 7; ++k) {
        const auto literal = static_cast<std::uint8_t>('a' + k % 26);
        const auto count = static_cast<std::uint8_t>(1 + (k * 37) % 255);
        in.insert(in.end(), {literal, RepeatMarker, count});
        expected.insert(expected.end(), count, literal);
    }
    // Blocks written to the sink, by the size of each write.
    class BlockSink : public common::ByteSink {
      public:
        bool write(const std::uint8_t* bytes, std::size_t count) override {
            sizes.push_back(count);
            out.insert(out.end(), bytes, bytes + count);
            return true;
        }
        std::vector<std::size_t> sizes;
        Bytes out;
    } sink;
    startRepeat(state, &sink);
    decodeRepeatBlock(state, in.data(), in.size());
    flushOutput(state);
    EXPECT_TRUE(sink.out == expected) << firstDifference(expected, sink.out);
    ASSERT_FALSE(sink.sizes.empty());
    for (std::size_t i = 0; i + 1 < sink.sizes.size(); ++i) {
        EXPECT_EQ(sink.sizes[i], OutputBlockSize) << "block " << i;
    }
    EXPECT_EQ(state.checksum, vimble::checksumOf(expected));
    EXPECT_EQ(state.outputTotal, expected.size());
}

TEST(RepeatLayerTest, StringsWrittenPastTheBlockGoOutWhole) {
    // A producer that writes a string straight into the room behind the block, then calls
    // flushBlock: every whole block goes out, the rest moves to the front.
    common::MemorySink sink;
    startRepeat(state, &sink);
    Bytes expected;
    for (std::size_t k = 0; k < 3 * OutputBlockSize / BlockRoom + 3; ++k) {
        const std::size_t length = BlockRoom - k % 5;
        for (std::size_t i = 0; i < length; ++i) {
            const auto b = static_cast<std::uint8_t>(k * 7 + i);
            state.outputBuffer[state.outputFill + i] = b;
            expected.push_back(b);
        }
        state.outputFill += length;
        if (state.outputFill >= OutputBlockSize) {
            flushBlock(state);
        }
        EXPECT_LT(state.outputFill, OutputBlockSize) << k;
        EXPECT_EQ(sink.bytes.size() % OutputBlockSize, 0u) << k;
    }
    EXPECT_TRUE(flushed(sink) == expected) << firstDifference(expected, sink.bytes);
    EXPECT_EQ(state.checksum, vimble::checksumOf(expected));
}

TEST(RepeatLayerTest, AFailedSinkIsMarkedAndStillCounted) {
    class FailingSink : public common::ByteSink {
      public:
        bool write(const std::uint8_t*, std::size_t) override { return false; }
    } sink;
    startRepeat(state, &sink);
    const Bytes in(2 * OutputBlockSize + 1, 'x');
    decodeRepeatBlock(state, in.data(), in.size());
    flushOutput(state);
    EXPECT_TRUE(state.writeRefused);
    EXPECT_EQ(state.outputTotal, in.size());
    EXPECT_EQ(state.checksum, vimble::checksumOf(in));
}

}  // namespace
}  // namespace repeat
