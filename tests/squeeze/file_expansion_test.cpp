/*
 * Builds squeezed files in memory, expands them through expandBytes, and compares the outcome, the
 * checksum state, the bytes and the created name with what is expected. The files come from
 * squeezedFile, whose options replace single fields such as the checksum, name, node table,
 * payload or stamp, so that a case can break one field and leave the rest well formed. The tests
 * cover the outcomes, the output names, the date stamp behind the payload, and files cut short
 * after the node table. A file that fails in its payload must still give out the bytes expanded
 * before the failure.
 */
#include "cpmx/squeeze/file_expansion.h"

#include <gtest/gtest.h>

#include <string>

#include "cpmx/squeeze/huffman.h"
#include "tests/squeeze/squeeze_helpers.h"
#include "tools/squeeze/squeeze_encoder.h"

namespace squeeze {
namespace {

using common::ChecksumState;
using squeezer::Node;
using squeezer::squeezedFile;
using squeezer::SqueezeOptions;
using squeezetest::expandBytes;
using testsupport::Bytes;
using testsupport::firstDifference;
using testsupport::toBytes;

// Holds a run of twelve As and a literal 0x90, the marker of the repeat layer, so both the run
// form and the escaped marker can occur. The space after \x90 is needed: a hex escape takes in as
// many hex digits as follow, and the d of "done" is one.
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

// Takes the node table and the payload bits as given instead of encoding data. Without a count,
// the file records the number of nodes passed; a count of 2 with one node makes the table end
// early. The fixed checksum has no effect on the cases below, since each of them fails before a
// checksum is judged.
Bytes withNodes(std::vector<Node> nodes, Bytes payload, std::optional<std::uint16_t> count = {}) {
    SqueezeOptions options;
    options.nodes = std::move(nodes);
    options.payload = std::move(payload);
    options.nodeCount = count;
    options.checksum = 'A';
    return squeezedFile({}, options);
}

// Takes the file by value, so the caller's copy stays whole. The size must not exceed the file's,
// or resize would append zeros instead of cutting.
Bytes cut(Bytes file, std::size_t size) {
    file.resize(size);
    return file;
}

// A child of 0 or more is the index of a node, so a byte b is stored as -(b + 1): 0x41 gives -66,
// and byte 0 gives -1 and cannot be mistaken for node 0.
constexpr std::int16_t A = -('A' + 1);

// Payload bits are taken from the low end of each byte. With the single node {A, EndChild}, 0x02
// reads 0, 1: one A and the end. 0x00 reads eight zeros: eight As, then the input runs out, as
// CutPayload expects. CutInNodeCount keeps 2 bytes of signature, 2 of checksum, 9 of name with its
// NUL, and only one of the two count bytes.
TEST(FileExpansionTest, OneCasePerOutcome) {
    const Bytes good = squeezedFile(sample);
    const struct {
        const char* name;
        Bytes file;
        Outcome outcome;
        // Judged only when the expansion reaches its end; a mismatch gives Bad but leaves the
        // outcome at Expanded.
        ChecksumState checksum;
        // False where the header, the name or the node table is refused, true once decoding of the
        // payload has begun, even if it then fails.
        bool created;
        Bytes out;
    } cases[] = {
        {"Good", good, Outcome::Expanded, ChecksumState::Ok, true, sample},
        {"WrongChecksumKeepsTheExpansion", withChecksum(squeezer::checksumOf(sample) ^ 0x0100),
         Outcome::Expanded, ChecksumState::Bad, true, sample},
        {"Empty", {}, Outcome::NotSqueezed, ChecksumState::NotReached, false, {}},
        {"WrongSignature",
         {0x77, 0xFF, 0, 0, 'A', 0, 0, 0},
         Outcome::NotSqueezed,
         ChecksumState::NotReached,
         false,
         {}},
        {"VimbledType",
         {0x76, 0xFE, 0, 0, 'A', 0, 0, 0},
         Outcome::NotSqueezed,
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
         Outcome::NotSqueezed,
         ChecksumState::NotReached,
         false,
         {}},
        {"NameField255Bytes", squeezedFile(sample, named(std::string(254, 'N'))), Outcome::Expanded,
         ChecksumState::Ok, true, sample},
        {"NameField256Bytes",
         squeezedFile(sample, named(std::string(255, 'N'))),
         Outcome::NotSqueezed,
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
         Outcome::InvalidChild,
         ChecksumState::NotReached,
         false,
         {}},
        {"ChildBelowEnd",
         withNodes({{A, -258}}, {0x02}),
         Outcome::InvalidChild,
         ChecksumState::NotReached,
         false,
         {}},
        // A is 0-bit then 1-bit, and 0-0 goes back to node 0: "10" is A, then "00" loops.
        {"CycleWalked",
         withNodes({{1, EndChild}, {0, A}}, {0x02, 0x00}),
         Outcome::WalkTooLong,
         ChecksumState::NotReached,
         true,
         {'A'}},
        {"CutPayload", withNodes({{A, EndChild}}, {0x00}), Outcome::UnexpectedEof,
         ChecksumState::NotReached, true, toBytes("AAAAAAAA")},
        {"NoNodesNoPayload", squeezedFile({}), Outcome::Expanded, ChecksumState::Ok, true, {}},
        {"EmptyName",
         squeezedFile(sample, named("")),
         Outcome::UnusableName,
         ChecksumState::NotReached,
         false,
         {}},
        {"DriveOnly",
         squeezedFile(sample, named("B:")),
         Outcome::UnusableName,
         ChecksumState::NotReached,
         false,
         {}},
        {"DotDotAfterDirectory",
         squeezedFile(sample, named("USR/..")),
         Outcome::UnusableName,
         ChecksumState::NotReached,
         false,
         {}},
    };
    for (const auto& c : cases) {
        const auto e = expandBytes(c.file);
        EXPECT_EQ(e.result.outcome, c.outcome) << c.name;
        EXPECT_EQ(e.result.checksum, c.checksum) << c.name;
        EXPECT_EQ(e.created, c.created) << c.name;
        EXPECT_TRUE(e.out == c.out) << c.name << ": " << firstDifference(c.out, e.out);
        // The count holds for failures too: CutPayload reports 8, the bytes that came out before
        // the input ended.
        EXPECT_EQ(e.result.expanded, c.out.size()) << c.name;
    }
}

// Bit 7 is cleared first, then everything up to the last ':', '\' or '/' is dropped, and the rest
// is lower-cased. The order matters: 0xBA becomes ':' and ends a drive, and 0xAE becomes "." and
// is refused. Refusal is judged on what remains, so "B:" fails as an empty name.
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
    // The recorded name is reported as it stands in the file, with its drive and capitals; only
    // the created name is derived.
    EXPECT_STREQ(e.result.recordedName.data(), "B:READ.ME");
}

TEST(FileExpansionTest, DateStamp) {
    // 1986-12-25 (year 6 since 1980, month 12, day 25) at 13:45:30.
    constexpr std::uint16_t date = (6 << 9) | (12 << 5) | 25;
    // Seconds are stored in units of two, so 15 stands for 30.
    constexpr std::uint16_t time = (13 << 11) | (45 << 5) | 15;
    // An empty sum lets the encoder supply the right one; `first` is the stamp's first signature
    // byte, 0x77 when right. `drop` removes bytes from the end of the finished file, so with no
    // trailing bytes a drop of 1 leaves seven of the stamp's eight.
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
        // A damaged or absent stamp is no error: the outcome and the checksum stay as they are
        // without one, and only stampFound tells the difference.
        EXPECT_EQ(e.result.outcome, Outcome::Expanded) << c.name;
        EXPECT_EQ(e.result.checksum, ChecksumState::Ok) << c.name;
        EXPECT_EQ(e.result.stampFound, c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(e.result.stampDate, date) << c.name;
            EXPECT_EQ(e.result.stampTime, time) << c.name;
        }
    }
    // With no nodes the stamp follows the node count directly.
    SqueezeOptions empty;
    empty.stamp = squeezer::Stamp{.date = date, .time = time, .sum = {}};
    EXPECT_TRUE(expandBytes(squeezedFile({}, empty)).result.stampFound);
}

TEST(FileExpansionTest, CutAtEveryByteKeepsAPrefix) {
    SqueezeOptions options;
    options.stamp = squeezer::Stamp{.date = 0x0D99, .time = 0x6DAF, .sum = {}};
    const Bytes file = squeezedFile(sample, options);
    // The fixed fields take 15 bytes with the default name, and each node adds two 16-bit
    // children. Cuts start here because a shorter file fails in its header or table, with other
    // outcomes and no output.
    const std::size_t tableEnd =
        2 + 2 + 9 + 2 + std::size_t{4} * expandBytes(file).result.nodeCount;
    for (std::size_t size = tableEnd; size < file.size(); ++size) {
        const auto e = expandBytes(cut(file, size));
        // The stamp is the last 8 bytes. At exactly size() - 8 the payload is still whole, so the
        // expansion succeeds; one byte less cuts the payload.
        const bool stampCut = size >= file.size() - 8;
        EXPECT_EQ(e.result.outcome, stampCut ? Outcome::Expanded : Outcome::UnexpectedEof) << size;
        EXPECT_FALSE(e.result.stampFound) << size;
        // Must stop the test on failure: std::equal below reads as many bytes from the sample as
        // were expanded, and would run past its end.
        ASSERT_LE(e.out.size(), sample.size()) << size;
        EXPECT_TRUE(std::equal(e.out.begin(), e.out.end(), sample.begin())) << size;
        // A bounded input ends just as a cut file does.
        const auto bounded = expandBytes(file, size);
        EXPECT_EQ(bounded.result.outcome, e.result.outcome) << size;
        EXPECT_EQ(bounded.out, e.out) << size;
        // The whole file lies behind the bound here, so this shows that the reader does not take
        // bytes beyond it.
        EXPECT_LE(bounded.consumed, size) << size;
    }
    // A bound equal to the file's size must not cost the last byte, which the stamp needs.
    EXPECT_TRUE(expandBytes(file, file.size()).result.stampFound);
}

}  // namespace
}  // namespace squeeze
