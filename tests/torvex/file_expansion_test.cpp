// One whole file through expandLzhFile, with the input read ahead in blocks: the trailer is
// taken at its own byte wherever the payload ends within a block, and the stream stands right
// after the last byte used when the call returns, with whatever follows the file unread.

#include "torvex/file_expansion.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/test_data.h"
#include "tests/torvex/decode_helpers.h"
#include "tools/lzh/lzh_encoder.h"
#include "torvex/byte_streams.h"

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

TEST(FileExpansionTest, TrailerAtEveryPlaceAroundABlockEnd) {
    // A payload that ends near the end of the first input block; names of 1 to 40 characters
    // move its end, and so the two Checksum bytes, across the block boundary byte by byte.
    // The header takes 7 bytes besides the name: the payload must be about 4050 bytes long.
    Bytes data;
    Bytes payload;
    for (std::size_t size = 12000; payload.size() + 7 + 40 < InputBlockSize + 4; size += 40) {
        data = testsupport::englishText(size, 3);
        payload = lzh::encodePayload(data);
    }
    ASSERT_LT(payload.size() + 7 + 1, InputBlockSize - 2);
    const Bytes after = {0x55, 0xAA, 0x01};  // whatever follows the file stays unread
    for (std::size_t length = 1; length <= 40; ++length) {
        lzh::FileOptions options;
        options.nameField = Bytes(length, 'N');
        Bytes file = lzh::lzhFile(data, options);
        const auto fileSize = static_cast<long>(file.size());
        file.insert(file.end(), after.begin(), after.end());
        const Expansion e = expand(file);
        EXPECT_EQ(e.result.outcome, Outcome::Expanded) << "name of " << length;
        EXPECT_EQ(e.result.checksum, common::ChecksumState::Ok) << "name of " << length;
        EXPECT_TRUE(e.out == data) << "name of " << length;
        EXPECT_EQ(e.inputPosition, fileSize) << "name of " << length;
    }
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
