// The LZW code stream of archive members of methods 8 and 9: streams laid out by hand for
// each rule, round trips through the test encoder, and streams written by ncompress's
// compress, run as a black box, with their three-byte header taken off.

#include "formats/arc/lzw.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "formats/arc/crc16.h"
#include "tests/support/piece_source.h"
#include "tests/support/test_data.h"
#include "tests/support/test_support.h"
#include "tools/arc/arc_builder.h"

namespace arc {
namespace {

using testsupport::Bytes;
using testsupport::firstDifference;
using testsupport::toBytes;

// Packs codes least significant bit first, with no groups: the tests place every unused bit
// themselves.
class LsbWriter {
  public:
    void put(unsigned code, unsigned width) {
        for (unsigned bit = 0; bit < width; ++bit) {
            if (used_ == 0) {
                bytes_.push_back(0);
            }
            bytes_.back() =
                static_cast<std::uint8_t>(bytes_.back() | (((code >> bit) & 1) << used_));
            used_ = (used_ + 1) % 8;
        }
    }
    Bytes finish() const { return bytes_; }

  private:
    Bytes bytes_;
    unsigned used_ = 0;
};

using testsupport::PieceSource;

class FailingSink : public common::ByteSink {
  public:
    bool write(const std::uint8_t*, std::size_t) override { return false; }
};

struct Expanded {
    LzwResult result;
    Bytes out;
};

Expanded expand(const Bytes& stream, unsigned largestWidth, std::size_t piece = SIZE_MAX) {
    static LzwState state;  // 48 KiB: not on the stack
    PieceSource source(stream, piece);
    common::MemorySink sink;
    Expanded e;
    e.result = expandLzw(state, source, sink, largestWidth);
    e.out = std::move(sink.bytes);
    return e;
}

TEST(LzwTest, CodesAddTheirEntriesAndTheUndefinedCodeRepeatsItsOwnFirstByte) {
    LsbWriter codes;
    codes.put('A', 9);  // first code: adds nothing
    codes.put('B', 9);  // adds 257 = "AB"
    codes.put(257, 9);  // "AB"; adds 258 = "BA"
    codes.put(259, 9);  // not yet defined: "AB" + 'A'; adds 259 = "ABA"
    codes.put('C', 9);  // adds 260 = "ABAC"
    const auto e = expand(codes.finish(), 12);
    EXPECT_EQ(e.result.end, LzwEnd::InputEnded);
    EXPECT_EQ(e.out, toBytes("ABABABAC"));
    EXPECT_EQ(e.result.expanded, 8u);
}

// 256 codes bring the next free entry to 257 + 255 = 512, which no longer fits in 9 bits: the
// 257th code is 10 bits wide. 256 codes are 32 whole groups, so no bit is unused there.
TEST(LzwTest, WidthGrowsOnceTheNextFreeEntryNoLongerFits) {
    LsbWriter codes;
    Bytes expected;
    for (unsigned k = 0; k < 256; ++k) {
        codes.put(k, 9);
        expected.push_back(static_cast<std::uint8_t>(k));
    }
    codes.put(300, 10);  // entry 300: the string of code 43 and the first byte of code 44
    expected.push_back(43);
    expected.push_back(44);
    codes.put(0x7F, 10);
    expected.push_back(0x7F);
    const auto e = expand(codes.finish(), 12);
    EXPECT_EQ(e.result.end, LzwEnd::InputEnded);
    EXPECT_EQ(e.out, expected) << firstDifference(expected, e.out);
}

// A clear as the third code of a group: the five codes left in the group (45 bits at 9 bits)
// are unused, and the next code starts the table again at 9 bits.
TEST(LzwTest, ClearLeavesTheRestOfItsGroupUnusedAndStartsAgain) {
    LsbWriter codes;
    codes.put('X', 9);
    codes.put('Y', 9);  // adds 257 = "XY"
    codes.put(ClearCode, 9);
    for (int k = 0; k < 5; ++k) {
        codes.put(0x1FF, 9);  // unused: would be an invalid code if read
    }
    codes.put('Z', 9);  // first code after the clear: adds nothing
    codes.put(257, 9);  // not yet defined after the clear: "Z" + 'Z'
    const auto e = expand(codes.finish(), 12);
    EXPECT_EQ(e.result.end, LzwEnd::InputEnded);
    EXPECT_EQ(e.out, toBytes("XYZZZ"));
}

TEST(LzwTest, CodesNoWellFormedStreamHoldsStopDecoding) {
    struct Case {
        const char* name;
        std::vector<std::pair<unsigned, unsigned>> codes;
        const char* out;  // what was expanded before the invalid code
    };
    const Case cases[] = {
        {"FirstCodeNotAByte", {{257, 9}}, ""},
        // 'A' and the clear are two codes of their group: six unused codes follow.
        {"FirstCodeAfterClearNotAByte",
         {{'A', 9}, {ClearCode, 9}, {0, 9}, {0, 9}, {0, 9}, {0, 9}, {0, 9}, {0, 9}, {258, 9}},
         "A"},
        {"CodeAboveTheNextFreeEntry", {{'A', 9}, {'B', 9}, {259, 9}}, "AB"},
    };
    for (const Case& c : cases) {
        LsbWriter codes;
        for (const auto& [code, width] : c.codes) {
            codes.put(code, width);
        }
        const auto e = expand(codes.finish(), 12);
        EXPECT_EQ(e.result.end, LzwEnd::InvalidCode) << c.name;
        EXPECT_EQ(e.out, toBytes(c.out)) << c.name;
    }
}

struct DataCase {
    const char* name;
    Bytes data;
};

std::vector<DataCase> dataCases() {
    return {
        {"Empty", {}},
        {"OneByte", {0x41}},
        {"Text", testsupport::englishText(200000, 1)},
        {"MachineCode", testsupport::machineCode(150000, 2, 40)},
        {"Runs", testsupport::runs(120000, 3, 0x90, 300)},
        {"Noise", testsupport::noise(70000, 4)},
    };
}

// The table fills and stays full (the encoder never clears by itself), widths grow to the
// largest, and with clears the whole cycle repeats at group boundaries of every width.
TEST(LzwTest, RoundTripsAtBothWidthsWithAndWithoutClears) {
    for (const DataCase& c : dataCases()) {
        for (const unsigned width : {12u, 13u}) {
            for (const std::size_t clearEvery :
                 {std::size_t{0}, std::size_t{700}, std::size_t{5000}}) {
                const Bytes stream =
                    arcbuild::lzwEncode(c.data, {.largestWidth = width, .clearEvery = clearEvery});
                const auto e = expand(stream, width);
                const std::string where = std::string(c.name) + " width " + std::to_string(width) +
                                          " clear " + std::to_string(clearEvery);
                EXPECT_EQ(e.result.end, LzwEnd::InputEnded) << where;
                EXPECT_TRUE(e.out == c.data) << where << ": " << firstDifference(c.data, e.out);
                EXPECT_EQ(e.result.consumed, stream.size()) << where;
            }
        }
    }
}

// Reads of 1, 2, 3, 7 and 13 bytes at a time give the same expansion as whole blocks.
TEST(LzwTest, ReadsOfAnySizeGiveTheSameBytes) {
    const Bytes data = testsupport::englishText(30000, 9);
    const Bytes stream = arcbuild::lzwEncode(data, {.largestWidth = 13, .clearEvery = 1000});
    for (const std::size_t piece : {1u, 2u, 3u, 7u, 13u}) {
        const auto e = expand(stream, 13, piece);
        EXPECT_TRUE(e.out == data) << "piece " << piece << ": " << firstDifference(data, e.out);
    }
}

// A stream cut at any byte ends normally (it has no end code) with a prefix of the data.
TEST(LzwTest, StreamCutAnywhereGivesAPrefix) {
    const Bytes data = testsupport::machineCode(6000, 5, 20);
    const Bytes stream = arcbuild::lzwEncode(data, {.largestWidth = 12, .clearEvery = 300});
    for (std::size_t cut = 0; cut < stream.size(); cut += 7) {
        const Bytes part(stream.begin(), stream.begin() + static_cast<long>(cut));
        const auto e = expand(part, 12);
        ASSERT_NE(e.result.end, LzwEnd::WriteFailed);
        ASSERT_LE(e.out.size(), data.size()) << "cut " << cut;
        EXPECT_TRUE(std::equal(e.out.begin(), e.out.end(), data.begin())) << "cut " << cut;
    }
}

TEST(LzwTest, FailedWriteStopsDecoding) {
    static LzwState state;
    const Bytes data = testsupport::englishText(100000, 6);
    const Bytes stream = arcbuild::lzwEncode(data);
    common::MemorySource source(stream.data(), stream.size());
    FailingSink sink;
    const LzwResult result = expandLzw(state, source, sink, 12);
    EXPECT_EQ(result.end, LzwEnd::WriteFailed);
    EXPECT_EQ(result.expanded, 0u);
    EXPECT_LT(result.consumed, stream.size());
}

// ncompress's compress, as a black box: its output after the three-byte header is the code
// stream of methods 8 (without the width byte and repeat layer) and 9.
Bytes compressWith(const Bytes& data, unsigned width) {
    testsupport::ScratchDir dir;
    testsupport::writeFile(dir / "in", data);
    const std::string command = "compress -b " + std::to_string(width) + " -c < '" +
                                (dir / "in").string() + "' > '" + (dir / "out").string() +
                                "' 2>/dev/null";
    const int status = std::system(command.c_str());
    // compress exits with 2 when the output is no smaller than the input; it is written all
    // the same.
    if (status != 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 2)) {
        return {};
    }
    return testsupport::readFile(dir / "out");
}

TEST(LzwTest, StreamsOfCompressExpandToTheirData) {
    if (std::system("command -v compress >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "ncompress's compress is not installed";
    }
    for (const DataCase& c : dataCases()) {
        if (c.data.empty()) {
            continue;
        }
        for (const unsigned width : {12u, 13u}) {
            const Bytes file = compressWith(c.data, width);
            ASSERT_GE(file.size(), 3u) << c.name;
            ASSERT_EQ(file[0], 0x1F) << c.name;
            ASSERT_EQ(file[1], 0x9D) << c.name;
            ASSERT_EQ(file[2], 0x80 | width) << c.name;  // block mode, the largest width
            const Bytes stream(file.begin() + 3, file.end());
            const auto e = expand(stream, width);
            const std::string where = std::string(c.name) + " width " + std::to_string(width);
            EXPECT_EQ(e.result.end, LzwEnd::InputEnded) << where;
            EXPECT_TRUE(e.out == c.data) << where << ": " << firstDifference(c.data, e.out);
        }
    }
}

TEST(CrcTest, KnownValueAndTheBitwiseRule) {
    const Bytes digits = toBytes("123456789");
    EXPECT_EQ(updateCrc(0, digits.data(), digits.size()), 0xBB3D);
    const Bytes data = testsupport::noise(5000, 8);
    EXPECT_EQ(updateCrc(0, data.data(), data.size()), arcbuild::crc16(data));
    // Carried on over two parts, the same as over the whole.
    const std::uint16_t first = updateCrc(0, data.data(), 1234);
    EXPECT_EQ(updateCrc(first, data.data() + 1234, data.size() - 1234), arcbuild::crc16(data));
}

// Eight bytes go at a time and the rest one by one: every length of a short run and every split
// of it, so that the whole eights, the bytes left over and a CRC carried on all meet the rule.
TEST(CrcTest, EveryLengthAndEverySplitFollowTheBitwiseRule) {
    const Bytes data = testsupport::noise(72, 9);
    for (std::size_t length = 0; length <= data.size(); ++length) {
        const Bytes part(data.begin(), data.begin() + static_cast<long>(length));
        const std::uint16_t expected = arcbuild::crc16(part);
        EXPECT_EQ(updateCrc(0, part.data(), length), expected) << "length " << length;
        for (std::size_t split = 0; split <= length; ++split) {
            const std::uint16_t first = updateCrc(0, part.data(), split);
            EXPECT_EQ(updateCrc(first, part.data() + split, length - split), expected)
                << "length " << length << " split " << split;
        }
    }
}

}  // namespace
}  // namespace arc
