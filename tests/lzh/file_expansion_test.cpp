// One whole file through expandLzhFile, with the input read ahead in blocks: the trailer is
// taken at its own byte wherever the payload ends within a block, and the stream stands right
// after the last byte used when the call returns, with whatever follows the file unread.

#include "formats/lzh/file_expansion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "formats/lzh/byte_streams.h"
#include "tests/lzh/decode_helpers.h"
#include "tests/support/test_data.h"
#include "tools/lzh/lzh_encoder.h"

namespace torvex {
namespace {

using torvextest::Bytes;

// Output to a temporary file, nothing shown.
class QuietHooks : public FileHooks {
  public:
    void nameRead(const char* /*outputName*/) override {}
    void stampByte(std::uint8_t /*b*/) override {}
    void nameFieldRead() override {}
    std::FILE* createOutput(const char* /*outputName*/) override { return std::tmpfile(); }
};

struct Expansion {
    FileResult result;
    Bytes out;
    long inputPosition = 0;  // where the input stands afterwards
};

Expansion expand(const Bytes& bytes) {
    std::FILE* input = torvextest::streamOf(bytes);
    QuietHooks hooks;
    Expansion e{.result = expandLzhFile(input, hooks, false), .out = {}, .inputPosition = 0};
    e.inputPosition = std::ftell(input);
    std::fclose(input);
    if (byteStreams.output != nullptr) {
        e.out = torvextest::contentsOf(byteStreams.output);
        std::fclose(byteStreams.output);
        byteStreams.output = nullptr;
    }
    return e;
}

// The file of `data` under a name of `nameLength` 'N's, with the Checksum given (by default
// the right one).
Bytes namedFile(const Bytes& data, std::size_t nameLength,
                std::optional<std::uint16_t> checksum = {}) {
    lzh::FileOptions options;
    options.nameField = Bytes(nameLength, 'N');
    options.checksum = checksum;
    return lzh::lzhFile(data, options);
}

// The longest prefix of `text` whose file under a one-character name is at most `size` bytes
// long (its size grows with the prefix, if not by one byte a byte).
Bytes prefixFittingIn(const Bytes& text, std::size_t size) {
    return testsupport::longestPrefixFitting(
        text, size, [](const Bytes& prefix) { return namedFile(prefix, 1); });
}

TEST(FileExpansionTest, TrailerAtEveryPlaceAroundABlockEnd) {
    // Payloads that end near each of three input block edges; names of 1 to 40 characters
    // move the payload's end, and so the two Checksum bytes, across the edge byte by byte. The
    // bit input gives back the bytes it holds unread, from the end of one block or from the
    // bytes kept of it in front of the next. A wrong low byte fails at its own place.
    const Bytes text = testsupport::englishText(16 * InputBlockSize + 4096, 3);
    const std::size_t smallest = namedFile({}, 1).size();
    const std::size_t firstEdge = (smallest + 24 + InputBlockSize - 1) / InputBlockSize;
    const Bytes after = {0x55, 0xAA, 0x01};  // whatever follows the file stays unread
    for (std::size_t k = firstEdge; k < firstEdge + 3; ++k) {
        const std::size_t edge = k * InputBlockSize;
        const Bytes data = prefixFittingIn(text, edge - 20);
        ASSERT_LE(namedFile(data, 1).size() + 8, edge) << edge;
        ASSERT_GE(namedFile(data, 40).size(), edge + 8) << edge;
        const auto wrongLow = static_cast<std::uint16_t>(lzh::checksumOf(data) ^ 0x0001);
        for (std::size_t length = 1; length <= 40; ++length) {
            const std::string where =
                "edge " + std::to_string(edge) + ", name of " + std::to_string(length);
            Bytes file = namedFile(data, length);
            const auto fileSize = static_cast<long>(file.size());
            file.insert(file.end(), after.begin(), after.end());
            const Expansion e = expand(file);
            EXPECT_EQ(e.result.outcome, Outcome::Expanded) << where;
            EXPECT_EQ(e.result.checksum, common::ChecksumState::Ok) << where;
            EXPECT_TRUE(e.out == data)
                << where << ": " << testsupport::firstDifference(data, e.out);
            EXPECT_EQ(e.inputPosition, fileSize) << where;

            const Expansion bad = expand(namedFile(data, length, wrongLow));
            EXPECT_EQ(bad.result.outcome, Outcome::ChecksumFailure) << where;
            EXPECT_EQ(bad.result.expanded, data.size()) << where;
            EXPECT_EQ(bad.inputPosition, fileSize - 1) << where;
        }
    }
}

TEST(FileExpansionTest, CutAtEveryBlockEdgeKeepsAPrefix) {
    // A file of many blocks cut a byte before, on and a byte after each of its block edges:
    // the end of the input found after a full block, or after a block of one byte, ends the
    // file with UnexpectedEof, every byte expanded before it written, and the stream at the
    // end of the input.
    const Bytes data = testsupport::machineCode(12 * InputBlockSize, 9, 40);
    const Bytes file = namedFile(data, 8);
    std::size_t cuts = 0;
    for (std::size_t edge = InputBlockSize; edge + 2 < file.size(); edge += InputBlockSize) {
        for (const std::size_t size : {edge - 1, edge, edge + 1}) {
            if (size < 2) {
                continue;  // the signature alone says "not an LZH file"
            }
            ++cuts;
            const Expansion e = expand(Bytes(file.begin(), file.begin() + static_cast<long>(size)));
            EXPECT_EQ(e.result.outcome, Outcome::UnexpectedEof) << size;
            EXPECT_EQ(e.result.checksum, common::ChecksumState::NotReached) << size;
            ASSERT_LE(e.out.size(), data.size()) << size;
            EXPECT_TRUE(std::equal(e.out.begin(), e.out.end(), data.begin())) << size;
            EXPECT_EQ(e.result.expanded, e.out.size()) << size;
            EXPECT_EQ(e.inputPosition, static_cast<long>(size)) << size;
        }
    }
    EXPECT_GE(cuts, 9u);
}

TEST(FileExpansionTest, WrongChecksumByteFoundAtItsPlace) {
    // The high byte wrong: the low byte is read and passes, the high byte fails; the stream
    // stands after the high byte.
    const Bytes data = testsupport::machineCode(20000, 4, 40);
    lzh::FileOptions options;
    options.checksum = static_cast<std::uint16_t>(lzh::checksumOf(data) ^ 0x0100);
    const Bytes file = lzh::lzhFile(data, options);
    const Expansion e = expand(file);
    EXPECT_EQ(e.result.outcome, Outcome::ChecksumFailure);
    EXPECT_EQ(e.result.checksum, common::ChecksumState::Bad);
    EXPECT_EQ(e.result.expanded, data.size());
    EXPECT_EQ(e.inputPosition, static_cast<long>(file.size()));
}

}  // namespace
}  // namespace torvex
