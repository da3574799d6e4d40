// torvex end to end: the built program in a scratch directory, both output streams, the exit
// status and the files it leaves, byte for byte.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "tests/support/test_support.h"
#include "tools/lzh/lzh_encoder.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::firstDifference;
using testsupport::readFile;
using testsupport::RunResult;
using testsupport::ScratchDir;
using testsupport::toBytes;
using testsupport::writeFile;

// Expected on stderr, with status 1 and an empty stdout, both for a run with no argument and for
// refused arguments. The text is compared as a whole, so the blank line at each end counts.
const std::string Usage =
    "\nTORVEX - Decompression of CP/M LZH files\nVersion 2.0   8/13/91\n\n"
    "Usage:TORVEX <lzhfile> [-t]\n"
    "      Outputs to internally encoded original file name.\n"
    "      Optional -t causes file to be typed instead.\n\n";

// Tests pass bare names such as in.lzh and look for the results in the same directory, so the
// program has to run with the scratch directory as its current one.
RunResult torvex(const ScratchDir& dir, const std::vector<std::string>& arguments) {
    return testsupport::runProgram(TORVEX_PROGRAM, arguments, dir.path());
}

lzhencoder::FileOptions named(const std::string& name) {
    lzhencoder::FileOptions options;
    options.nameField = lzhencoder::nameField(name);
    return options;
}

Bytes file(const std::string& data, const lzhencoder::FileOptions& options = named("OUT.TXT")) {
    return lzhencoder::lzhFile(toBytes(data), options);
}

// The progress line with the stamp and its CR LF.
std::string progress(const std::string& input, const std::string& name,
                     const std::string& stamp = "") {
    // The space before the stamp stays when the stamp is empty: in.lzh and OUT.TXT give "\nin.lzh
    // --> OUT.TXT \r\n". The line opens with a bare LF and closes with CR LF.
    return "\n" + input + " --> " + name + " " + stamp + "\r\n";
}

// The expansion as torvex leaves it on disk: filled with 0x1A to whole 128-byte records.
Bytes filled(Bytes data) {
    // Data that already ends on a record boundary gets nothing added: 0 bytes stay 0 and 128 stay
    // 128, while 5 bytes get 123 fill bytes. Applies to runs that succeed; after a failure the
    // tests expect the bare data.
    while (data.size() % 128 != 0) {
        data.push_back(0x1A);
    }
    return data;
}

// Drops bytes from the end and works on its own copy, so the caller's bytes stay whole. `dropped`
// must not exceed the size, because the unsigned subtraction would wrap round to a huge length.
Bytes cut(Bytes bytes, std::size_t dropped) {
    bytes.resize(bytes.size() - dropped);
    return bytes;
}

using Entries = std::vector<std::string>;
using Revisions = std::vector<std::uint8_t>;

// One crafted input per message, with the exact streams, status and files.
struct MessageCase {
    const char* name;
    std::vector<std::string> arguments;
    // No value means that no file is created, which differs from an empty file: the first gives
    // the open error, the second the "not LZH" message.
    std::optional<Bytes> input;  // written as in.lzh
    std::string out;
    std::string err;
    int status;
    // Listed in byte order, capitals first, so OUT.TXT stands before in.lzh.
    Entries files;  // the directory's entries afterwards
};

TEST(TorvexCliTest, OneCaseForEachMessage) {
    lzhencoder::FileOptions wrongSum = named("OUT.TXT");
    wrongSum.checksum = 0x1234;
    lzhencoder::FileOptions newer = named("OUT.TXT");
    newer.significantRevision = 0x21;
    const std::string inName = "in.lzh";

    const MessageCase cases[] = {
        {.name = "Usage",
         .arguments = {},
         .input = {},
         .out = "",
         .err = Usage,
         .status = 1,
         .files = {}},
        {.name = "CannotOpenInput",
         .arguments = {"missing.lzh"},
         .input = {},
         .out = "",
         .err = "\nCannot open input file\n",
         .status = 1,
         .files = {}},
        {.name = "NotLzh",
         .arguments = {inName},
         .input = toBytes("hello"),
         .out = "",
         .err = "\nFile not LZH encoded\n",
         .status = 1,
         .files = {inName}},
        {.name = "EofInNameField",
         .arguments = {inName},
         .input = Bytes{0x76, 0xFD, 'A', 'B'},
         .out = "",
         .err = "\nUnexpected EOF\n",
         .status = 1,
         .files = {inName}},
        {.name = "NeedsNewer",
         .arguments = {inName},
         .input = file("data", newer),
         .out = progress(inName, "OUT.TXT"),
         .err = "\nNeeds newer program revision\n",
         .status = 1,
         .files = {inName}},
        {.name = "CannotOpenOutput",
         .arguments = {inName},
         .input = file("x", named("C:X.TXT")),
         .out = progress(inName, "C:X.TXT"),
         .err = "\nCannot open output file\n",
         .status = 1,
         .files = {inName}},
        {.name = "EofInPayload",
         .arguments = {inName},
         .input = cut(file("hello"), 3),
         .out = progress(inName, "OUT.TXT"),
         .err = "\nUnexpected EOF\n",
         .status = 1,
         .files = {"OUT.TXT", inName}},
        {.name = "ChecksumFailure",
         .arguments = {inName},
         .input = file("hello", wrongSum),
         .out = progress(inName, "OUT.TXT"),
         .err = "\nChecksum failure\n",
         .status = 1,
         .files = {"OUT.TXT", inName}},
        {.name = "Success",
         .arguments = {inName},
         .input = file("hello"),
         .out = progress(inName, "OUT.TXT"),
         .err = "",
         .status = 0,
         .files = {"OUT.TXT", inName}},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        if (c.input) {
            writeFile(dir / inName, *c.input);
        }
        const auto result = torvex(dir, c.arguments);
        EXPECT_EQ(result.out, c.out) << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
        EXPECT_EQ(result.exitStatus, c.status) << c.name;
        EXPECT_EQ(dir.entries(), c.files) << c.name;
        if (c.input) {
            EXPECT_EQ(readFile(dir / inName), *c.input) << c.name;
        }
    }
}

TEST(TorvexCliTest, ErrorInOutputStream) {
    // The recorded name is a link to a device that accepts no byte. A short expansion fails
    // only when the output is flushed at its close; a long one already in a write.
    for (const std::size_t size : {std::size_t{5}, std::size_t{20000}}) {
        ScratchDir dir;
        // The link bears the recorded name exactly, in capitals, as torvex keeps the case of the
        // name. Opening it succeeds, so the progress line appears as usual and the failure can
        // come only from writing.
        fs::create_symlink("/dev/full", dir / "FULL.TXT");
        writeFile(dir / "in.lzh", file(std::string(size, 'x'), named("FULL.TXT")));
        const auto result = torvex(dir, {"in.lzh"});
        EXPECT_EQ(result.out, progress("in.lzh", "FULL.TXT")) << size;
        EXPECT_EQ(result.err, "\nError in output stream\n") << size;
        EXPECT_EQ(result.exitStatus, 1) << size;
    }
}

TEST(TorvexCliTest, PartialOutputKeepsWhatWasExpanded) {
    const std::string data(3000, 'q');
    // The four different letters at the end matter: a run of equal bytes packs into very few
    // payload bytes, so a cut there could cost a long stretch of the output.
    const Bytes whole = file(data + "tail");
    ScratchDir dir;
    // Of the 4 bytes dropped, two are the checksum and two belong to the payload.
    writeFile(dir / "in.lzh", cut(whole, 4));  // the trailer and the payload's end are gone
    const auto result = torvex(dir, {"in.lzh"});
    EXPECT_EQ(result.err, "\nUnexpected EOF\n");
    const Bytes left = readFile(dir / "OUT.TXT");
    const Bytes expected = toBytes(data + "tail");
    // Has to stop the test on failure: std::equal walks `expected` for the length of `left` and
    // would run past its end if `left` were longer.
    ASSERT_LE(left.size(), expected.size());
    EXPECT_TRUE(std::equal(left.begin(), left.end(), expected.begin()))
        << firstDifference(expected, left);
    // A loose bound, since the exact length depends on the last symbol that was still whole after
    // the cut.
    EXPECT_GT(left.size(), 2000u);  // flushed at the exit, not lost in the buffer
}

struct ArgumentCase {
    const char* name;
    std::vector<std::string> arguments;
    // Selects which of two outcomes is checked: the expansion on stdout with status 0, or the
    // usage text on stderr with status 1.
    bool typed;  // false: the usage text
};

TEST(TorvexCliTest, ArgumentRules) {
    // The second argument must be '-' followed by t or T, and anything after these two characters
    // is ignored. A third argument is refused even when the second is valid. OptionFirst fails
    // because "in.lzh" then stands in the option's place.
    const ArgumentCase cases[] = {
        {.name = "LowerT", .arguments = {"in.lzh", "-t"}, .typed = true},
        {.name = "UpperT", .arguments = {"in.lzh", "-T"}, .typed = true},
        {.name = "OnlyTwoCharactersCompared", .arguments = {"in.lzh", "-type"}, .typed = true},
        {.name = "LoneMinus", .arguments = {"in.lzh", "-"}, .typed = false},
        {.name = "NoMinus", .arguments = {"in.lzh", "t"}, .typed = false},
        {.name = "OtherOption", .arguments = {"in.lzh", "-x"}, .typed = false},
        {.name = "ThreeArguments", .arguments = {"in.lzh", "-t", "-t"}, .typed = false},
        {.name = "OptionFirst", .arguments = {"-t", "in.lzh"}, .typed = false},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        writeFile(dir / "in.lzh", file("typed"));
        const auto result = torvex(dir, c.arguments);
        if (c.typed) {
            // The whole of stdout is compared, so this also shows that typing adds no record fill:
            // "typed" is followed directly by CR LF.
            EXPECT_EQ(result.out, progress("in.lzh", "OUT.TXT") + "typed\r\n") << c.name;
            EXPECT_EQ(result.err, "") << c.name;
            EXPECT_EQ(result.exitStatus, 0) << c.name;
        } else {
            EXPECT_EQ(result.out, "") << c.name;
            EXPECT_EQ(result.err, Usage) << c.name;
            EXPECT_EQ(result.exitStatus, 1) << c.name;
        }
        // Holds for both outcomes, as typing creates no file and a refused command line opens no
        // output.
        EXPECT_EQ(dir.entries(), Entries{"in.lzh"}) << c.name;
    }
}

// With a single argument no option is looked for, so "-t" names a file here although it would be
// the option in second place.
TEST(TorvexCliTest, OneArgumentIsAlwaysTheInput) {
    ScratchDir dir;
    writeFile(dir / "-t", file("from a file named -t"));
    const auto result = torvex(dir, {"-t"});
    EXPECT_EQ(result.out, progress("-t", "OUT.TXT"));
    EXPECT_EQ(result.exitStatus, 0);
    // The text has 20 bytes, so 108 fill bytes complete the record, which also shows that the run
    // did not go into typing mode.
    EXPECT_EQ(readFile(dir / "OUT.TXT"), filled(toBytes("from a file named -t")));
}

TEST(TorvexCliTest, SignatureAndTypeByte) {
    Bytes vimbled = file("x");
    // Changes the type byte of an otherwise valid file, so nothing else can be the cause of the
    // refusal.
    vimbled[1] = 0xFE;
    // Input that ends within the first two bytes counts as a mismatch and not as an unexpected
    // end; the other message starts with the name field, once both bytes have matched.
    const struct {
        const char* name;
        Bytes input;
        std::string err;
    } cases[] = {
        {"Empty", {}, "\nFile not LZH encoded\n"},
        {"SignatureOnly", {0x76}, "\nFile not LZH encoded\n"},
        {"VimbledType", vimbled, "\nFile not LZH encoded\n"},
        {"WrongSignature", {0x75, 0xFD, 'A', 0x00}, "\nFile not LZH encoded\n"},
        // Both bytes right, then the end: the name field is read through readByte.
        {"HeaderBytesOnly", {0x76, 0xFD}, "\nUnexpected EOF\n"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        writeFile(dir / "in.lzh", c.input);
        const auto result = torvex(dir, {"in.lzh"});
        // The progress line needs the complete name field, so none of these inputs gets as far as
        // printing it.
        EXPECT_EQ(result.out, "") << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
        EXPECT_EQ(result.exitStatus, 1) << c.name;
        EXPECT_EQ(dir.entries(), Entries{"in.lzh"}) << c.name;
    }
}

// Joins raw bytes and text for the name fields below. Written as one literal, "\x80CDEF" would be
// read as a single long hex escape, so the high byte has to be kept apart from the letters after
// it.
Bytes operator+(Bytes a, const std::string& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// In each case here the file created has the same name as the one shown, so the two are stated
// separately only to check the progress line and the directory independently.
struct NameCase {
    const char* name;
    Bytes field;         // the name field's bytes before its NUL
    std::string shown;   // the name in the progress line
    std::string stamp;   // the stamp shown after it
    std::string output;  // the file created
};

TEST(TorvexCliTest, CountRuleForTheOutputName) {
    const NameCase cases[] = {
        {.name = "EightAndThree",
         .field = toBytes("NOTES123.TXT"),
         .shown = "NOTES123.TXT",
         .stamp = "",
         .output = "NOTES123.TXT"},
        // The field's own NUL ends a short name; the info bytes after it are read as such.
        {.name = "NoExtension",
         .field = toBytes("README"),
         .shown = "README",
         .stamp = "",
         .output = "README"},
        {.name = "ShortExtension",
         .field = toBytes("AB.C"),
         .shown = "AB.C",
         .stamp = "",
         .output = "AB.C"},
        {.name = "Stamp",
         .field = toBytes("FOOBAR.TXT[NOTE]"),
         .shown = "FOOBAR.TXT",
         .stamp = "[NOTE]",
         .output = "FOOBAR.TXT"},
        {.name = "BytesBeforeTheStampUnseen",
         .field = toBytes("FOOBAR.TXT junk[NOTE]"),
         .shown = "FOOBAR.TXT",
         .stamp = "[NOTE]",
         .output = "FOOBAR.TXT"},
        {.name = "TwelveWithoutDot",
         .field = toBytes("ABCDEFGHIJKLMNOP"),
         .shown = "ABCDEFGHIJKL",
         .stamp = "",
         .output = "ABCDEFGHIJKL"},
        {.name = "TwelveThenStamp",
         .field = toBytes("ABCDEFGHIJKL[1/2]"),
         .shown = "ABCDEFGHIJKL",
         .stamp = "[1/2]",
         .output = "ABCDEFGHIJKL"},
        // A '[' among the counted bytes stays in the name; the scan after them finds no other.
        {.name = "BracketCounted",
         .field = toBytes("AB.C[X]"),
         .shown = "AB.C[X",
         .stamp = "",
         .output = "AB.C[X"},
        {.name = "HighDot",
         .field = Bytes{'A', 'B', 0xAE} + "TXT",
         .shown = "AB.TXT",
         .stamp = "",
         .output = "AB.TXT"},
        {.name = "HighBitCleared",
         .field = Bytes{0xC1, 0xC2, '.', 0xD8},
         .shown = "AB.X",
         .stamp = "",
         .output = "AB.X"},
        // A raw 0x80 is stored as NUL and the count goes on: the name ends there.
        {.name = "RawHighNul",
         .field = Bytes{'A', 'B', 0x80} + "CDEFGHIJK[S]",
         .shown = "AB",
         .stamp = "[S]",
         .output = "AB"},
        // A '.' in place 11 asks for 14 characters: all are read, 13 kept.
        {.name = "CutAtThirteen",
         .field = toBytes("ABCDEFGHIJ.XYZ[S]"),
         .shown = "ABCDEFGHIJ.XY",
         .stamp = "[S]",
         .output = "ABCDEFGHIJ.XY"},
        {.name = "DotsRestartTheCount",
         .field = toBytes("A.B.C.D.E.F.GHI"),
         .shown = "A.B.C.D.E.F.G",
         .stamp = "",
         .output = "A.B.C.D.E.F.G"},
        // The stamp is shown with all 8 bits of each byte.
        {.name = "EightBitStamp",
         .field = toBytes("EIGHTBIT.STA[\xE9t\xE9]"),
         .shown = "EIGHTBIT.STA",
         .stamp = "[\xE9t\xE9]",
         .output = "EIGHTBIT.STA"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        lzhencoder::FileOptions options;
        options.nameField = c.field;
        writeFile(dir / "in.lzh", file("named", options));
        const auto result = torvex(dir, {"in.lzh"});
        EXPECT_EQ(result.out, progress("in.lzh", c.shown, c.stamp)) << c.name;
        EXPECT_EQ(result.err, "") << c.name;
        EXPECT_EQ(result.exitStatus, 0) << c.name;
        EXPECT_EQ(dir.entries(), (Entries{c.output, "in.lzh"})) << c.name;
        EXPECT_EQ(readFile(dir / c.output), filled(toBytes("named"))) << c.name;
    }
}

TEST(TorvexCliTest, NamesThatAreNotOpened) {
    const struct {
        const char* name;
        Bytes field;
        std::string shown;
    } cases[] = {
        {"Colon", toBytes("C:X.TXT"), "C:X.TXT"},
        {"Slash", toBytes("../X.TXT"), "../X.TXT"},
        {"Backslash", toBytes("..\\X.TXT"), "..\\X.TXT"},
        {"ParentDirectory", toBytes(".."), ".."},
        {"Empty", {}, ""},
        {"RawHighNulFirst", Bytes{0x80} + "ABC", ""},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        lzhencoder::FileOptions options;
        options.nameField = c.field;
        writeFile(dir / "in.lzh", file("x", options));
        const auto result = torvex(dir, {"in.lzh"});
        EXPECT_EQ(result.out, progress("in.lzh", c.shown)) << c.name;
        EXPECT_EQ(result.err, "\nCannot open output file\n") << c.name;
        EXPECT_EQ(result.exitStatus, 1) << c.name;
        EXPECT_EQ(dir.entries(), Entries{"in.lzh"}) << c.name;
        // In typing mode the name is only shown.
        const auto typed = torvex(dir, {"in.lzh", "-t"});
        EXPECT_EQ(typed.out, progress("in.lzh", c.shown) + "x\r\n") << c.name;
        EXPECT_EQ(typed.exitStatus, 0) << c.name;
    }
}

TEST(TorvexCliTest, RevisionChoosesThePositionLayout) {
    // Revision 0x20 has five low position bits, every revision below 0x20 six; the payloads
    // differ, and each expands right only under its own revision.
    const std::string text = "abcabcabcabc, abcabc: the same bytes again and again and again";
    for (const std::uint8_t revision : Revisions{0x20, 0x1F, 0x00}) {
        lzhencoder::FileOptions options = named("OUT.TXT");
        options.significantRevision = revision;
        options.referenceRevision = 0xFF;  // read and ignored, as is spare
        options.spare = 0xA5;
        ScratchDir dir;
        writeFile(dir / "in.lzh", file(text, options));
        const auto result = torvex(dir, {"in.lzh"});
        EXPECT_EQ(result.err, "") << int{revision};
        EXPECT_EQ(result.exitStatus, 0) << int{revision};
        EXPECT_EQ(readFile(dir / "OUT.TXT"), filled(toBytes(text))) << int{revision};
    }
    EXPECT_NE(lzhencoder::encodePayload(toBytes(text), {.lowBits = 5}),
              lzhencoder::encodePayload(toBytes(text), {.lowBits = 6}));

    // 8C 00 8A is length 4 at position 0, then the end, with five low bits. Read with six,
    // the position takes one bit more (position 1, four spaces again), and the seven bits
    // left are not a whole symbol.
    lzhencoder::FileOptions wrong = named("OUT.TXT");
    wrong.payload = Bytes{0x8C, 0x00, 0x8A};
    wrong.errorDetection = 1;
    for (const std::uint8_t revision : Revisions{0x20, 0x1F}) {
        wrong.significantRevision = revision;
        ScratchDir dir;
        writeFile(dir / "in.lzh", lzhencoder::lzhFile({}, wrong));
        const auto result = torvex(dir, {"in.lzh"});
        if (revision == 0x20) {
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(readFile(dir / "OUT.TXT"), filled(Bytes(4, 0x20)));
        } else {
            EXPECT_EQ(result.err, "\nUnexpected EOF\n");
            EXPECT_EQ(readFile(dir / "OUT.TXT"), Bytes(4, 0x20));
        }
    }
}

TEST(TorvexCliTest, RevisionsAboveTwentyAreRefused) {
    for (const std::uint8_t revision : Revisions{0x21, 0xFF}) {
        lzhencoder::FileOptions options = named("OUT.TXT");
        options.significantRevision = revision;
        ScratchDir dir;
        writeFile(dir / "in.lzh", file("data", options));
        const auto result = torvex(dir, {"in.lzh"});
        EXPECT_EQ(result.err, "\nNeeds newer program revision\n") << int{revision};
        EXPECT_EQ(result.exitStatus, 1) << int{revision};
        EXPECT_EQ(dir.entries(), Entries{"in.lzh"}) << int{revision};
    }
}

TEST(TorvexCliTest, OutputOpenedOnlyAfterTheWholeHeader) {
    lzhencoder::FileOptions newer = named("OUT.TXT");
    newer.significantRevision = 0x21;
    const Bytes header = lzhencoder::lzhHeader(named("OUT.TXT[STAMP]"));
    lzhencoder::FileOptions wrongSum = named("OUT.TXT");
    wrongSum.checksum = 0;
    const struct {
        const char* name;
        Bytes input;
        bool rewritten;  // the run got as far as creating the output
    } cases[] = {
        {"RevisionRefused", file("new", newer), false},
        {"EofInStamp", Bytes(header.begin(), header.begin() + 12), false},
        {"EofBeforeSpare", cut(header, 1), false},
        {"EofAtPayload", header, true},
        {"ChecksumFailure", file("new", wrongSum), true},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        writeFile(dir / "OUT.TXT", toBytes("precious"));
        writeFile(dir / "in.lzh", c.input);
        const auto result = torvex(dir, {"in.lzh"});
        EXPECT_EQ(result.exitStatus, 1) << c.name;
        const Bytes left = readFile(dir / "OUT.TXT");
        if (c.rewritten) {
            EXPECT_EQ(left, c.name == std::string("ChecksumFailure") ? toBytes("new") : Bytes{})
                << c.name;
        } else {
            EXPECT_EQ(left, toBytes("precious")) << c.name;
        }
    }
}

TEST(TorvexCliTest, RecordFill) {
    for (const std::size_t size : std::vector<std::size_t>{0, 1, 127, 128, 129, 1000}) {
        const std::string data(size, 'r');
        // Rounds up to whole records: 0 gives 0, 1 to 128 give 128, 129 gives 256 and 1000 gives
        // 1024. It is worked out apart from filled(), so a mistake in that helper would show up
        // here.
        const std::size_t expectedSize = (size + 127) / 128 * 128;
        ScratchDir dir;
        writeFile(dir / "in.lzh", file(data));
        const auto result = torvex(dir, {"in.lzh"});
        EXPECT_EQ(result.exitStatus, 0) << size;
        const Bytes left = readFile(dir / "OUT.TXT");
        EXPECT_EQ(left.size(), expectedSize) << size;
        EXPECT_EQ(left, filled(toBytes(data)))
            << size << ": " << firstDifference(filled(toBytes(data)), left);
    }
}

TEST(TorvexCliTest, TypingMode) {
    const std::string data = "line one\nline two\x1A\x00 binary \xFF";
    ScratchDir dir;
    writeFile(dir / "in.lzh", file(data, named("TYPED.TXT[typed]")));
    const auto result = torvex(dir, {"in.lzh", "-t"});
    // No record fill; CR LF after the data once the Checksum has been tested.
    EXPECT_EQ(result.out, progress("in.lzh", "TYPED.TXT", "[typed]") + data + "\r\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(dir.entries(), Entries{"in.lzh"});

    lzhencoder::FileOptions wrongSum = named("TYPED.TXT");
    wrongSum.checksum = 1;
    writeFile(dir / "bad.lzh", file(data, wrongSum));
    const auto failed = torvex(dir, {"bad.lzh", "-t"});
    EXPECT_EQ(failed.out, progress("bad.lzh", "TYPED.TXT") + data);  // no closing CR LF
    EXPECT_EQ(failed.err, "\nChecksum failure\n");
    EXPECT_EQ(failed.exitStatus, 1);
    EXPECT_EQ(dir.entries(), (Entries{"bad.lzh", "in.lzh"}));
}

struct TrailerCase {
    const char* name;
    // 0 means that a checksum follows the payload and is tested. With the other values used here,
    // 1 and 0xFF, the bytes after the payload are not looked at.
    std::uint8_t errorDetection;
    // Replaces the two checksum bytes that the encoder would write, so a case can shorten, spoil
    // or extend them. The low byte comes first.
    Bytes trailer;  // the bytes after the payload
    std::string err;
};

TEST(TorvexCliTest, ChecksumTestedByteByByte) {
    const std::string data = "sum of these bytes";
    const std::uint16_t sum = lzhencoder::checksumOf(toBytes(data));
    const auto low = static_cast<std::uint8_t>(sum & 0xFF);
    const auto high = static_cast<std::uint8_t>(sum >> 8);
    const auto wrongLow = static_cast<std::uint8_t>(low ^ 1);
    const auto wrongHigh = static_cast<std::uint8_t>(high ^ 1);
    const TrailerCase cases[] = {
        {.name = "Right", .errorDetection = 0, .trailer = Bytes{low, high}, .err = ""},
        {.name = "RightThenMore",
         .errorDetection = 0,
         .trailer = Bytes{low, high, 1, 2},
         .err = ""},
        // A wrong low byte fails before the high byte is read, even when there is none.
        {.name = "WrongLowAlone",
         .errorDetection = 0,
         .trailer = Bytes{wrongLow},
         .err = "\nChecksum failure\n"},
        {.name = "WrongHigh",
         .errorDetection = 0,
         .trailer = Bytes{low, wrongHigh},
         .err = "\nChecksum failure\n"},
        {.name = "RightLowAlone",
         .errorDetection = 0,
         .trailer = Bytes{low},
         .err = "\nUnexpected EOF\n"},
        {.name = "Missing", .errorDetection = 0, .trailer = Bytes{}, .err = "\nUnexpected EOF\n"},
        {.name = "NoneExpected", .errorDetection = 1, .trailer = Bytes{}, .err = ""},
        {.name = "NoneExpectedGarbageAfter",
         .errorDetection = 0xFF,
         .trailer = Bytes{wrongLow, wrongHigh, 7},
         .err = ""},
    };
    for (const auto& c : cases) {
        lzhencoder::FileOptions options = named("OUT.TXT");
        options.errorDetection = c.errorDetection;
        options.trailer = c.trailer;
        const Bytes input = file(data, options);
        ScratchDir dir;
        writeFile(dir / "in.lzh", input);
        const auto result = torvex(dir, {"in.lzh"});
        EXPECT_EQ(result.err, c.err) << c.name;
        EXPECT_EQ(result.exitStatus, c.err.empty() ? 0 : 1) << c.name;
        const Bytes expected = c.err.empty() ? filled(toBytes(data)) : toBytes(data);
        EXPECT_EQ(readFile(dir / "OUT.TXT"), expected) << c.name;
    }
}

TEST(TorvexCliTest, OutputNamingTheInputItselfIsRefused) {
    // However the input is spelled, and through a symbolic or a hard link.
    const struct {
        const char* name;
        std::string argument;
        std::string recorded;
        // Sets up the link, if the case needs one. Lambdas without a capture convert to this plain
        // function pointer.
        void (*prepare)(const ScratchDir&);
    } cases[] = {
        {"SameName", "SELF.LZH", "SELF.LZH", [](const ScratchDir&) {}},
        {"OtherSpelling", "./SELF.LZH", "SELF.LZH", [](const ScratchDir&) {}},
        {"SymbolicLink", "SELF.LZH", "LINK.LZH",
         [](const ScratchDir& d) { fs::create_symlink("SELF.LZH", d / "LINK.LZH"); }},
        {"HardLink", "SELF.LZH", "HARD.LZH",
         [](const ScratchDir& d) { fs::create_hard_link(d / "SELF.LZH", d / "HARD.LZH"); }},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        const Bytes input = file("would overwrite itself", named(c.recorded));
        writeFile(dir / "SELF.LZH", input);
        // Comes after the input is written, because a hard link can only be made to a file that
        // exists.
        c.prepare(dir);
        const auto result = torvex(dir, {c.argument});
        // The input is shown as it was typed, so "./SELF.LZH" keeps its prefix even though it is
        // the same file.
        EXPECT_EQ(result.out, progress(c.argument, c.recorded)) << c.name;
        EXPECT_EQ(result.err, "\nCannot open output file\n") << c.name;
        EXPECT_EQ(result.exitStatus, 1) << c.name;
        // Creating the output would empty the very file being read, so the check has to come
        // before the open. Comparing names would not be enough, as the two link cases show.
        EXPECT_EQ(readFile(dir / "SELF.LZH"), input) << c.name;
    }
}

TEST(TorvexCliTest, DirectoriesAreNeitherInputNorOutput) {
    ScratchDir dir;
    fs::create_directory(dir / "FOLDER");
    const auto input = torvex(dir, {"FOLDER"});
    EXPECT_EQ(input.out, "");
    // On POSIX systems a directory can be opened for reading and only the read fails, so this
    // message needs a check of its own; otherwise the input would seem merely not to be LZH.
    EXPECT_EQ(input.err, "\nCannot open input file\n");
    EXPECT_EQ(input.exitStatus, 1);

    writeFile(dir / "in.lzh", file("x", named("FOLDER")));
    const auto output = torvex(dir, {"in.lzh"});
    EXPECT_EQ(output.err, "\nCannot open output file\n");
    EXPECT_EQ(output.exitStatus, 1);
    EXPECT_TRUE(fs::is_directory(dir / "FOLDER"));
}

TEST(TorvexCliTest, FifosNeverHangTheRun) {
    // A FIFO named as input, with no writer, reads as empty; one that bears the recorded
    // name, with no reader, cannot be opened. Neither open waits for the other end.
    ScratchDir dir;
    // Asserted, because without the FIFO the run would report an input that cannot be opened and
    // the test would say nothing about waiting.
    ASSERT_EQ(mkfifo((dir / "pipe.lzh").c_str(), 0600), 0);
    const auto input = torvex(dir, {"pipe.lzh"});
    // The same message as for an empty regular file, as no byte arrives for the signature. A plain
    // blocking open would show up as a test that never ends, not as a failed comparison.
    EXPECT_EQ(input.err, "\nFile not LZH encoded\n");
    EXPECT_EQ(input.exitStatus, 1);

    ASSERT_EQ(mkfifo((dir / "OUT.TXT").c_str(), 0600), 0);
    writeFile(dir / "in.lzh", file("data"));
    const auto output = torvex(dir, {"in.lzh"});
    EXPECT_EQ(output.err, "\nCannot open output file\n");
    EXPECT_EQ(output.exitStatus, 1);
}

TEST(TorvexCliTest, SampleFilesExpandToTheirOriginals) {
    const struct {
        const char* sample;
        const char* original;
    } samples[] = {
        {"notes.lzh", "NOTES.TXT"},
        {"charset.lzh", "CHARSET.BIN"},
    };
    for (const auto& s : samples) {
        ScratchDir dir;
        // The sample lies outside the scratch directory, so the run also shows that the output
        // goes to the current directory and not beside the input.
        const std::string path = std::string(EXAMPLES_DIR) + "/" + s.sample;
        const auto result = torvex(dir, {path});
        EXPECT_EQ(result.err, "") << s.sample;
        EXPECT_EQ(result.exitStatus, 0) << s.sample;
        EXPECT_EQ(dir.entries(), Entries{s.original}) << s.sample;
        // Compared without filled(), so the stored originals have to be whole 128-byte records
        // already, as torvex leaves them.
        const Bytes expected = readFile(fs::path(EXAMPLES_DIR) / "original" / s.original);
        const Bytes left = readFile(dir / s.original);
        // Compared inside EXPECT_TRUE so that a failure prints the first difference instead of
        // both files in full.
        EXPECT_TRUE(left == expected) << s.sample << ": " << firstDifference(expected, left);
    }
}

}  // namespace
