// The read-ahead buffer at its edges. Every byte of a vimbled file, header and trailer
// included, comes through the input block, InputBlockSize bytes at a time, with the last InputKeep
// bytes of a block kept in front of the next. These cases put the end of the input, and the
// end of decoding, just before, on and just after the edge of each of the first few blocks,
// and check what a byte-at-a-time reader would give: the expansion of the reference decoder,
// the message, the trailer read from the right place and the input standing where it should.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "formats/vimbled/code_stream.h"
#include "formats/vimbled/file_expansion.h"
#include "tests/support/test_data.h"
#include "tests/support/test_support.h"
#include "tests/vimbled/reference_decoder.h"
#include "tools/vimble/vimble_encoder.h"

namespace vimbled {
namespace {

using testsupport::Bytes;
using testsupport::contentsOf;
using testsupport::firstDifference;
using testsupport::streamOf;

using common::Outcome;

// The tests' own decoder state.
CodecState state;

// Steps that take every output into memory.
class MemorySteps : public common::FileSteps {
  public:
    common::ByteSink* createOutput(const char*) override {
        created = true;
        return &output;
    }
    common::MemorySink output;
    bool created = false;
};

struct FileRun {
    common::FileResult result;
    Bytes out;           // what reached the output stream
    long inputPosition;  // where the input stood after expandVimbledFile
};

// The expansion of the first `size` bytes of `file`, read from a stream as the driver reads
// a file: the source told that it holds that many (as the driver tells it of a regular file),
// or told nothing when `size` is UnknownLength.
FileRun expandFileBytes(const Bytes& file, std::uint64_t size) {
    std::FILE* input = streamOf(file);
    common::StreamSource source(input, size);
    MemorySteps steps;
    FileRun run;
    run.result = expandVimbledFile(state, source, steps);
    run.inputPosition = std::ftell(input);
    std::fclose(input);
    run.out = steps.output.bytes;
    // The bytes used are those up to where the input stands.
    EXPECT_EQ(run.result.consumed, static_cast<std::uint64_t>(run.inputPosition));
    return run;
}

void expectSameRun(const FileRun& expected, const FileRun& run) {
    EXPECT_EQ(run.result.outcome, expected.result.outcome);
    EXPECT_EQ(run.result.checksum, expected.result.checksum);
    EXPECT_EQ(run.result.expanded, expected.result.expanded);
    EXPECT_TRUE(run.out == expected.out) << firstDifference(expected.out, run.out);
    EXPECT_EQ(run.inputPosition, expected.inputPosition);
}

// The expansion of `file` read to its end; read again with its size known, which must change
// nothing: the reader then knows the block that brings the last byte for the last one.
FileRun expandFileBytes(const Bytes& file) {
    const FileRun run = expandFileBytes(file, common::UnknownLength);
    {
        SCOPED_TRACE("size known");
        expectSameRun(run, expandFileBytes(file, file.size()));
    }
    return run;
}

// The header that vimbledFile writes for the default options: 0x76 0xFE, "TEST.DAT", its
// NUL and the four info bytes.
std::size_t headerSize() {
    return vimble::vimbledHeader({}).size();
}

// Random bytes barely shrink under the repeat layer and grow under LZW, so the file is longer
// than its data: cut points up to `blocks` blocks in always fall inside the code stream.
TEST(BlockEdgeTest, InputCutAtEachBlockEdgeEndsOnceWithThePrefixAndNoTrailer) {
    constexpr std::size_t Blocks = 4;
    const Bytes data = testsupport::noise(Blocks * InputBlockSize + 256, 17);
    const Bytes file = vimble::vimbledFile(data);
    const std::size_t header = headerSize();
    ASSERT_GT(file.size(), Blocks * InputBlockSize + 3);
    for (std::size_t block = 1; block <= Blocks; ++block) {
        for (const std::size_t cut :
             {block * InputBlockSize - 1, block * InputBlockSize, block * InputBlockSize + 1}) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            const Bytes prefix(file.begin(), file.begin() + static_cast<long>(cut));
            const auto model = devimreference::decode(
                Bytes(prefix.begin() + static_cast<long>(header), prefix.end()));
            ASSERT_EQ(model.end, devimreference::End::InputEnded);
            const FileRun run = expandFileBytes(prefix);
            EXPECT_EQ(run.result.outcome, Outcome::UnexpectedEof);
            EXPECT_TRUE(run.out == model.out) << firstDifference(model.out, run.out);
            EXPECT_EQ(run.result.expanded, model.out.size());
            // Nothing follows the last byte read: the trailer reads as 0xFFFF.
            EXPECT_EQ(run.result.checksum, model.checksum == 0xFFFF ? common::ChecksumState::Ok
                                                                    : common::ChecksumState::Bad);
            EXPECT_EQ(run.inputPosition, static_cast<long>(cut));
            EXPECT_TRUE(std::equal(run.out.begin(), run.out.end(), data.begin()));
            // A size smaller than the stream ends the input there, as the end of a file does.
            SCOPED_TRACE("whole file, size given as the cut");
            expectSameRun(run, expandFileBytes(file, cut));
        }
    }
}

// A whole file whose length is a multiple of the block: the last read gives nothing.
TEST(BlockEdgeTest, FileEndingOnABlockEdgeExpandsWholeAndReadsItsTrailer) {
    const std::size_t header = headerSize();
    for (std::size_t blocks = 1; blocks <= 3; ++blocks) {
        SCOPED_TRACE("blocks " + std::to_string(blocks));
        // The longest prefix of random data whose file is no longer than `blocks` blocks;
        // a longer prefix never gives a shorter code stream.
        const std::size_t target = blocks * InputBlockSize;
        const Bytes source = testsupport::noise(target, 5 + static_cast<unsigned>(blocks));
        const Bytes data = testsupport::longestPrefixFitting(
            source, target, [](const Bytes& part) { return vimble::vimbledFile(part); });
        Bytes file = vimble::vimbledFile(data);
        if (file.size() != blocks * InputBlockSize) {
            // Pad the name field instead: each more byte of name is one more byte of file.
            vimble::FileOptions options;
            options.name += std::string(target - file.size(), 'X');
            ASSERT_LT(options.name.size(), common::NameBufferSize);
            file = vimble::vimbledFile(data, options);
        }
        ASSERT_EQ(file.size(), target) << "header " << header;
        const FileRun run = expandFileBytes(file);
        EXPECT_EQ(run.result.outcome, Outcome::Expanded);
        EXPECT_EQ(run.result.checksum, common::ChecksumState::Ok);
        EXPECT_TRUE(run.out == data) << firstDifference(data, run.out);
        EXPECT_EQ(run.inputPosition, static_cast<long>(file.size()));
    }
}

// Code streams made by hand: `count` root codes 'A', all 9 bits wide (a reset every 200 codes
// keeps the table below 511 entries), then the invalid code 511 (never defined while the table
// is that small), then the trailer. Decoding stops at code 511; the trailer is the two bytes
// after the byte that holds its last bit, and it is written as the Checksum of the count 'A's,
// so an Ok checksum shows it was read from there. Bytes 0xEE follow, which would not match.
struct InvalidStream {
    Bytes file;
    std::size_t lastBitByte;  // the byte of the file that holds the invalid code's last bit
    std::size_t count;
};

constexpr std::size_t ResetInterval = 200;

// The bits of `count` root codes with their resets, and of the invalid code after them.
std::size_t streamBits(std::size_t count) {
    return 9 * (count + (count - 1) / ResetInterval + 1);
}

InvalidStream invalidStream(std::size_t count, std::size_t namePadding) {
    vimble::FileOptions options;
    options.name += std::string(namePadding, 'X');
    InvalidStream stream{vimble::vimbledHeader(options), 0, count};
    const std::size_t header = stream.file.size();
    vimble::CodeWriter codes;
    for (std::size_t k = 0; k < count; ++k) {
        if (k > 0 && k % ResetInterval == 0) {
            codes.put(vimble::ResetCode, 9);
        }
        codes.put('A', 9);
    }
    codes.put(511, 9);
    const Bytes payload = codes.finish();
    stream.lastBitByte = header + (streamBits(count) - 1) / 8;
    stream.file.insert(stream.file.end(), payload.begin(), payload.end());
    const auto sum = static_cast<std::uint16_t>(count * 'A');
    stream.file.push_back(static_cast<std::uint8_t>(sum & 0xFF));
    stream.file.push_back(static_cast<std::uint8_t>(sum >> 8));
    stream.file.insert(stream.file.end(), 40, 0xEE);
    return stream;
}

TEST(BlockEdgeTest, InvalidCodeNearEachBlockEdgeReadsTheTrailerAfterIt) {
    for (std::size_t block = 1; block <= 4; ++block) {
        const std::size_t edge = block * InputBlockSize;
        // The last bit of the invalid code in the last byte of a block, in the first byte of
        // the next, and in the one after: the trailer then lies in the next block, straddles
        // the edge or lies wholly before it.
        for (const std::size_t target : {edge - 3, edge - 2, edge - 1, edge, edge + 1}) {
            bool found = false;
            // Each code moves 9 bits on, so not every byte holds a code's last bit; a longer
            // name moves the stream on by whole bytes.
            for (std::size_t padding = 0; padding < 8 && !found; ++padding) {
                const std::size_t header = vimble::vimbledHeader({}).size() + padding;
                for (std::size_t n = 1; header + (streamBits(n) - 1) / 8 <= target; ++n) {
                    if (header + (streamBits(n) - 1) / 8 != target) {
                        continue;
                    }
                    found = true;
                    SCOPED_TRACE("last bit in byte " + std::to_string(target) + ", " +
                                 std::to_string(n) + " codes");
                    const InvalidStream stream = invalidStream(n, padding);
                    ASSERT_EQ(stream.lastBitByte, target);
                    const FileRun run = expandFileBytes(stream.file);
                    EXPECT_EQ(run.result.outcome, Outcome::InvalidCodeStream);
                    EXPECT_EQ(run.out, Bytes(n, 'A'));
                    EXPECT_EQ(run.result.checksum, common::ChecksumState::Ok);
                    EXPECT_EQ(run.inputPosition, static_cast<long>(target + 3));
                    break;
                }
            }
            EXPECT_TRUE(found) << "no stream puts the last bit in byte " << target;
        }
    }
}

// A header and then zeros: every code is the root 0, until the input ends at a block's edge
// or one byte after it.
TEST(BlockEdgeTest, ZerosUpToABlockEdgeEndAsTheReferenceDoes) {
    for (const std::size_t size : {InputBlockSize, InputBlockSize + 1, 2 * InputBlockSize}) {
        SCOPED_TRACE("size " + std::to_string(size));
        Bytes file = {0x76, 0xFE, 'A', 0x00, 0x20, 0x20};
        file.resize(size, 0x00);
        const auto model = devimreference::decode(Bytes(file.begin() + 8, file.end()));
        const FileRun run = expandFileBytes(file);
        EXPECT_EQ(run.result.outcome, Outcome::UnexpectedEof);
        EXPECT_TRUE(run.out == model.out) << firstDifference(model.out, run.out);
        EXPECT_EQ(run.inputPosition, static_cast<long>(size));
    }
}

// The decoder's own reader: a payload cut at every block edge, against the reference, through
// expandStream, then the read-ahead given back.
TEST(BlockEdgeTest, PayloadCutAtEachBlockEdgeAgreesWithTheReference) {
    const Bytes data = testsupport::noise(3 * InputBlockSize + 64, 99);
    const Bytes payload = vimble::lzwEncode(vimble::repeatEncode(data));
    for (std::size_t cut = InputBlockSize; cut <= 3 * InputBlockSize; cut += InputBlockSize) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const Bytes prefix(payload.begin(), payload.begin() + static_cast<long>(cut));
        const auto model = devimreference::decode(prefix);
        common::MemorySink sink;
        resetCodecState(state, &sink);
        std::FILE* input = streamOf(prefix);
        common::StreamSource source(input, common::UnknownLength);
        state.inputBlock.source = &source;
        const StreamEnd end = expandStream(state);
        returnUnreadInput(state);
        EXPECT_EQ(end, StreamEnd::InputEnded);
        EXPECT_TRUE(sink.bytes == model.out) << firstDifference(model.out, sink.bytes);
        EXPECT_EQ(state.repeatState.checksum, model.checksum);
        EXPECT_EQ(std::ftell(input), static_cast<long>(cut));
        // The stream is used up: the next byte is the end of input.
        EXPECT_EQ(readInputByte(state), EOF);
        std::fclose(input);
        state.inputBlock.source = nullptr;
    }
}

}  // namespace
}  // namespace vimbled
