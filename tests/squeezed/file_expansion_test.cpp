#include "formats/squeezed/file_expansion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "formats/squeezed/huffman.h"
#include "formats/squeezed/input_buffer.h"
#include "tests/squeezed/squeeze_helpers.h"
#include "tests/support/test_data.h"
#include "tools/squeeze/squeeze_encoder.h"

namespace squeezed {
namespace {

using common::ChecksumState;
using common::Outcome;
using squeezer::Node;
using squeezer::squeezedFile;
using squeezer::SqueezeOptions;
using squeezetest::expandBytes;
using testsupport::Bytes;
using testsupport::firstDifference;
using testsupport::toBytes;

const Bytes sample = toBytes("Hello, squeezed world!\r\nAAAAAAAAAAAA \x90 done.\r\n");

SqueezeOptions named(const std::string& name) {
    SqueezeOptions options;
    options.name = name;
    return options;
}

Bytes withChecksum(std::uint16_t checksum) {
    SqueezeOptions options;
    options.checksum = checksum;
    return squeezedFile(sample, options);
}

Bytes withNodes(std::vector<Node> nodes, Bytes payload, std::optional<std::uint16_t> count = {}) {
    SqueezeOptions options;
    options.nodes = std::move(nodes);
    options.payload = std::move(payload);
    options.nodeCount = count;
    options.checksum = 'A';
    return squeezedFile({}, options);
}

Bytes cut(Bytes file, std::size_t size) {
    file.resize(size);
    return file;
}

constexpr std::int16_t A = -('A' + 1);

TEST(FileExpansionTest, OneCasePerOutcome) {
    const Bytes good = squeezedFile(sample);
    const struct {
        const char* name;
        Bytes file;
        Outcome outcome;
        ChecksumState checksum;
        bool created;
        Bytes out;
    } cases[] = {
        {"Good", good, Outcome::Expanded, ChecksumState::Ok, true, sample},
        {"WrongChecksumKeepsTheExpansion", withChecksum(squeezer::checksumOf(sample) ^ 0x0100),
         Outcome::Expanded, ChecksumState::Bad, true, sample},
        {"Empty", {}, Outcome::NotRecognised, ChecksumState::NotReached, false, {}},
        {"WrongSignature",
         {0x77, 0xFF, 0, 0, 'A', 0, 0, 0},
         Outcome::NotRecognised,
         ChecksumState::NotReached,
         false,
         {}},
        {"VimbledType",
         {0x76, 0xFE, 0, 0, 'A', 0, 0, 0},
         Outcome::NotRecognised,
         ChecksumState::NotReached,
         false,
         {}},
        {"CutInChecksum",
         {0x76, 0xFF, 0x12},
         Outcome::UnexpectedEof,
         ChecksumState::NotReached,
         false,
         {}},
        {"NameWithoutNul",
         {0x76, 0xFF, 0, 0, 'A', 'B'},
         Outcome::NotRecognised,
         ChecksumState::NotReached,
         false,
         {}},
        {"NameField255Bytes", squeezedFile(sample, named(std::string(254, 'N'))), Outcome::Expanded,
         ChecksumState::Ok, true, sample},
        {"NameField256Bytes",
         squeezedFile(sample, named(std::string(255, 'N'))),
         Outcome::NotRecognised,
         ChecksumState::NotReached,
         false,
         {}},
        {"CutInNodeCount",
         cut(good, 2 + 2 + 9 + 1),
         Outcome::UnexpectedEof,
         ChecksumState::NotReached,
         false,
         {}},
        {"NodeCount257",
         withNodes({{A, EndChild}}, {0x02}, 257),
         Outcome::InvalidNodeCount,
         ChecksumState::NotReached,
         false,
         {}},
        {"NodeCountFFFF",
         withNodes({{A, EndChild}}, {0x02}, 0xFFFF),
         Outcome::InvalidNodeCount,
         ChecksumState::NotReached,
         false,
         {}},
        {"CutInNodeTable",
         withNodes({{A, EndChild}}, {}, 2),
         Outcome::UnexpectedEof,
         ChecksumState::NotReached,
         false,
         {}},
        {"ChildNotBelowCount",
         withNodes({{A, 1}}, {0x02}),
         Outcome::InvalidNodeTable,
         ChecksumState::NotReached,
         false,
         {}},
        {"ChildBelowEnd",
         withNodes({{A, -258}}, {0x02}),
         Outcome::InvalidNodeTable,
         ChecksumState::NotReached,
         false,
         {}},
        // A is 0-bit then 1-bit, and 0-0 goes back to node 0: "10" is A, then "00" loops.
        {"CycleWalked",
         withNodes({{1, EndChild}, {0, A}}, {0x02, 0x00}),
         Outcome::InvalidCodeStream,
         ChecksumState::NotReached,
         true,
         {'A'}},
        {"CutPayload", withNodes({{A, EndChild}}, {0x00}), Outcome::UnexpectedEof,
         ChecksumState::NotReached, true, toBytes("AAAAAAAA")},
        {"NoNodesNoPayload", squeezedFile({}), Outcome::Expanded, ChecksumState::Ok, true, {}},
        // A name that leaves no file name is handed on as it stands, for the caller to judge.
        {"EmptyName", squeezedFile(sample, named("")), Outcome::Expanded, ChecksumState::Ok, true,
         sample},
        {"DriveOnly", squeezedFile(sample, named("B:")), Outcome::Expanded, ChecksumState::Ok, true,
         sample},
        {"DotDotAfterDirectory", squeezedFile(sample, named("USR/..")), Outcome::Expanded,
         ChecksumState::Ok, true, sample},
    };
    for (const auto& c : cases) {
        const auto e = expandBytes(c.file);
        EXPECT_EQ(e.result.outcome, c.outcome) << c.name;
        EXPECT_EQ(e.result.checksum, c.checksum) << c.name;
        EXPECT_EQ(e.created, c.created) << c.name;
        EXPECT_TRUE(e.out == c.out) << c.name << ": " << firstDifference(c.out, e.out);
        EXPECT_EQ(e.result.expanded, c.out.size()) << c.name;
    }
}

TEST(FileExpansionTest, OutputNames) {
    const struct {
        const char* recorded;
        const char* output;  // nullptr: refused
    } cases[] = {
        {"FOO.TXT", "foo.txt"},
        {"B:FOO.TXT", "foo.txt"},
        {"\\DOS\\X.COM", "x.com"},
        {"a/b/C", "c"},
        {"F\xCFO.T\xD8T", "foo.txt"},  // bit 7 cleared before lower-casing
        {"X\xBAY", "y"},               // ':' with bit 7 set still ends a drive
        {"LONGER-THAN-EIGHT.TEXT", "longer-than-eight.text"},
        {"...", "..."},
        {"\x80", "_"},  // NUL once bit 7 is cleared: it may not end the name
        {"A:\x80.TXT", "_.txt"},
        {"", nullptr},
        {".", nullptr},
        {"..", nullptr},
        {"B:", nullptr},
        {"A:\xAE", nullptr},  // "." with bit 7 set
    };
    for (const auto& c : cases) {
        char output[NameFieldLimit];
        const bool usable = deriveOutputName(c.recorded, output);
        EXPECT_EQ(usable, c.output != nullptr) << c.recorded;
        if (c.output != nullptr) {
            EXPECT_STREQ(output, c.output) << c.recorded;
        }
    }
    const auto e = expandBytes(squeezedFile(sample, named("B:READ.ME")));
    EXPECT_EQ(e.createdName, "read.me");
    EXPECT_STREQ(e.result.recordedName.data(), "B:READ.ME");
}

TEST(FileExpansionTest, DateStamp) {
    // 1986-12-25 (year 6 since 1980, month 12, day 25) at 13:45:30.
    constexpr std::uint16_t date = (6 << 9) | (12 << 5) | 25;
    constexpr std::uint16_t time = (13 << 11) | (45 << 5) | 15;
    const auto stamped = [&](std::optional<std::uint16_t> sum, std::uint8_t first,
                             const Bytes& trailing, std::size_t drop) {
        SqueezeOptions options;
        options.stamp = squeezer::Stamp{.date = date, .time = time, .sum = sum, .first = first};
        options.trailing = trailing;
        Bytes file = squeezedFile(sample, options);
        file.resize(file.size() - drop);
        return file;
    };
    const struct {
        const char* name;
        Bytes file;
        bool found;
    } cases[] = {
        {"Right", stamped({}, 0x77, {}, 0), true},
        {"ThenMoreBytes", stamped({}, 0x77, {0x1A, 0x1A, 0x1A}, 0), true},
        {"WrongSum", stamped(0x1234, 0x77, {}, 0), false},
        {"WrongSignature", stamped({}, 0x78, {}, 0), false},
        {"CutShort", stamped({}, 0x77, {}, 1), false},
        {"None", squeezedFile(sample), false},
    };
    for (const auto& c : cases) {
        const auto e = expandBytes(c.file);
        EXPECT_EQ(e.result.outcome, Outcome::Expanded) << c.name;
        EXPECT_EQ(e.result.checksum, ChecksumState::Ok) << c.name;
        EXPECT_EQ(e.result.dateRead, c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(e.result.date, date) << c.name;
            EXPECT_EQ(e.result.time, time) << c.name;
        }
    }
    // With no nodes the stamp follows the node count directly.
    SqueezeOptions empty;
    empty.stamp = squeezer::Stamp{.date = date, .time = time, .sum = {}};
    EXPECT_TRUE(expandBytes(squeezedFile({}, empty)).result.dateRead);
}

TEST(FileExpansionTest, CutAtEveryByteKeepsAPrefix) {
    SqueezeOptions options;
    options.stamp = squeezer::Stamp{.date = 0x0D99, .time = 0x6DAF, .sum = {}};
    const Bytes file = squeezedFile(sample, options);
    const std::size_t tableEnd = 2 + 2 + 9 + 2 + std::size_t{4} * expandBytes(file).nodeCount;
    for (std::size_t size = tableEnd; size < file.size(); ++size) {
        const auto e = expandBytes(cut(file, size));
        const bool stampCut = size >= file.size() - 8;
        EXPECT_EQ(e.result.outcome, stampCut ? Outcome::Expanded : Outcome::UnexpectedEof) << size;
        EXPECT_FALSE(e.result.dateRead) << size;
        ASSERT_LE(e.out.size(), sample.size()) << size;
        EXPECT_TRUE(std::equal(e.out.begin(), e.out.end(), sample.begin())) << size;
        // A bounded input ends just as a cut file does.
        const auto bounded = expandBytes(file, size);
        EXPECT_EQ(bounded.result.outcome, e.result.outcome) << size;
        EXPECT_EQ(bounded.out, e.out) << size;
        EXPECT_LE(bounded.consumed, size) << size;
    }
    EXPECT_TRUE(expandBytes(file, file.size()).result.dateRead);
}

// The blocks of the input. A stamped file of `data` named by `nameLength` characters; the
// longest prefix of `text` whose stamped file with a one-character name is at most `size`
// bytes long (its size grows with the prefix, if not by one byte a byte).
Bytes stampedFile(const Bytes& data, std::size_t nameLength) {
    SqueezeOptions options = named(std::string(nameLength, 'N'));
    options.stamp = squeezer::Stamp{.date = 0x0D99, .time = 0x6DAF, .sum = {}};
    return squeezedFile(data, options);
}

Bytes prefixFittingIn(const Bytes& text, std::size_t size) {
    return testsupport::longestPrefixFitting(
        text, size, [](const Bytes& prefix) { return stampedFile(prefix, 1); });
}

TEST(FileExpansionTest, PayloadAndStampEndAtEveryPlaceAroundABlockEdge) {
    // Three block edges; at each, names of 1 to 40 characters move the end of the payload, the
    // stamp and the end of the file across the edge byte by byte. Read to the stream's end, or
    // bounded at the file's last byte as a library member is, each gives the whole data and
    // its stamp, and takes nothing past the file. Bounded before the stamp, the same bytes
    // give no stamp: nothing past the bound is read.
    const Bytes text = testsupport::englishText(8 * InputBufferSize + 4096, 11);
    const std::size_t smallest = stampedFile({}, 1).size();
    const std::size_t firstEdge = (smallest + 24 + InputBufferSize - 1) / InputBufferSize;
    for (std::size_t k = firstEdge; k < firstEdge + 3; ++k) {
        const std::size_t edge = k * InputBufferSize;
        const Bytes data = prefixFittingIn(text, edge - 20);
        ASSERT_LE(stampedFile(data, 1).size() + 8, edge) << edge;
        ASSERT_GE(stampedFile(data, 40).size(), edge + 16) << edge;
        for (std::size_t nameLength = 1; nameLength <= 40; ++nameLength) {
            const Bytes file = stampedFile(data, nameLength);
            const struct {
                const char* name;
                std::uint64_t limit;
                bool found;
            } reads[] = {
                {"whole stream", common::UnknownLength, true},
                {"bounded at its end", file.size(), true},
                {"bounded before the stamp", file.size() - 8, false},
            };
            for (const auto& read : reads) {
                const auto e = expandBytes(file, read.limit);
                const std::string where = "edge " + std::to_string(edge) + ", file of " +
                                          std::to_string(file.size()) + ", " + read.name;
                EXPECT_EQ(e.result.outcome, Outcome::Expanded) << where;
                EXPECT_EQ(e.result.checksum, ChecksumState::Ok) << where;
                EXPECT_EQ(e.result.dateRead, read.found) << where;
                EXPECT_TRUE(e.out == data) << where << ": " << firstDifference(data, e.out);
                EXPECT_EQ(e.consumed, std::min<std::uint64_t>(read.limit, file.size())) << where;
            }
        }
    }
}

TEST(FileExpansionTest, CutAtEveryBlockEdgeKeepsAPrefix) {
    // A file of many blocks cut a byte before, on and a byte after each block edge of its
    // payload: the end of the input found at the end of a full block, or after a block of one
    // byte, ends decoding there. A bound at the same place does the same.
    const Bytes data = testsupport::englishText(10 * InputBufferSize, 5);
    const Bytes file = squeezedFile(data);
    const std::size_t tableEnd = 2 + 2 + 9 + 2 + std::size_t{4} * expandBytes(file).nodeCount;
    std::size_t cuts = 0;
    for (std::size_t edge = InputBufferSize; edge + 1 < file.size(); edge += InputBufferSize) {
        for (const std::size_t size : {edge - 1, edge, edge + 1}) {
            if (size <= tableEnd) {
                continue;
            }
            ++cuts;
            const auto e = expandBytes(cut(file, size));
            EXPECT_EQ(e.result.outcome, Outcome::UnexpectedEof) << size;
            EXPECT_EQ(e.result.checksum, ChecksumState::NotReached) << size;
            ASSERT_LE(e.out.size(), data.size()) << size;
            EXPECT_TRUE(std::equal(e.out.begin(), e.out.end(), data.begin())) << size;
            EXPECT_EQ(e.consumed, size) << size;
            const auto bounded = expandBytes(file, size);
            EXPECT_EQ(bounded.result.outcome, Outcome::UnexpectedEof) << size;
            EXPECT_EQ(bounded.out, e.out) << size;
            EXPECT_EQ(bounded.consumed, size) << size;
        }
    }
    EXPECT_GE(cuts, 9u);
}

TEST(FileExpansionTest, CycleFoundOnEitherSideOfABlockEdge) {
    // Node 0 gives 'A' for a 1 bit and goes to node 1 for a 0; node 1 gives 'B' for a 1 and
    // goes back to node 0 for a 0, a step too many. So a run of 1 bits is a run of 'A's, and
    // the bits 00 after it the walk that is refused. The run is made as long as brings the
    // 00 to a chosen bit of a chosen byte: the byte before a block edge, the byte on it, the
    // one after, and the bit pairs at the start and end of each. The file's header takes
    // 2 + 2 + 9 + 2 + 8 bytes.
    constexpr std::size_t header = 23;
    const std::vector<Node> ring = {{1, A}, {0, -('B' + 1)}};
    std::size_t checked = 0;
    for (std::size_t edge = InputBufferSize; edge < 4 * InputBufferSize; edge += InputBufferSize) {
        for (const std::size_t at : {edge - 1, edge, edge + 1}) {
            for (const unsigned bit : {0u, 6u, 7u}) {
                if (at < header) {
                    continue;
                }
                const std::size_t ones = 8 * (at - header) + bit;
                Bytes payload((ones + 2 + 7) / 8 + 3, 0x00);  // zeros after the cycle's bits
                for (std::size_t i = 0; i < ones; ++i) {
                    payload[i / 8] = static_cast<std::uint8_t>(payload[i / 8] | (1u << (i % 8)));
                }
                ++checked;
                const auto e = expandBytes(withNodes(ring, payload));
                const std::string where =
                    "byte " + std::to_string(at) + ", bit " + std::to_string(bit);
                EXPECT_EQ(e.result.outcome, Outcome::InvalidCodeStream) << where;
                EXPECT_TRUE(e.out == Bytes(ones, 'A')) << where;
            }
        }
    }
    EXPECT_GE(checked, 24u);
}

TEST(FileExpansionTest, RepeatsAcrossTheEdgeOfASymbolBlock) {
    // The decoded bytes go to the repeat layer in blocks of SymbolBlockSize and up to
    // 4 * RunLimit more: a repeat marker and its count, or a marker that stands for itself
    // (0x90 0x00), split between one block and the next, are read as one. Before them, bytes
    // that repeat nothing, so that the marker comes at symbol `at` of the payload, for every
    // place from just before the first, second and third multiple of the block to past the
    // block's longest.
    std::size_t checked = 0;
    for (std::size_t edge = SymbolBlockSize; edge <= 3 * SymbolBlockSize; edge += SymbolBlockSize) {
        for (std::size_t at = edge - 3; at <= edge + 4 * RunLimit; ++at) {
            for (const bool literalMarker : {false, true}) {
                Bytes data;
                for (std::size_t i = 0; i + 1 < at; ++i) {
                    data.push_back(i % 2 == 0 ? 'x' : 'y');
                }
                data.push_back('Z');  // symbol at - 1
                data.insert(data.end(), literalMarker ? 1 : 20, literalMarker ? 0x90 : 'Z');
                data.insert(data.end(), {'e', 'n', 'd'});
                ++checked;
                const auto e = expandBytes(squeezedFile(data));
                const std::string where = "marker at " + std::to_string(at) +
                                          (literalMarker ? ", for itself" : ", a run");
                EXPECT_EQ(e.result.outcome, Outcome::Expanded) << where;
                EXPECT_EQ(e.result.checksum, ChecksumState::Ok) << where;
                EXPECT_TRUE(e.out == data) << where << ": " << firstDifference(data, e.out);
            }
        }
    }
    EXPECT_EQ(checked, 3 * (4 * RunLimit + 4) * 2);
}

}  // namespace
}  // namespace squeezed
