// devim end to end: the built program in a scratch directory, its standard output, exit
// status and the files it leaves, byte for byte.

#include "tests/cli/devim_cli.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "formats/vimbled/code_stream.h"
#include "tests/support/test_data.h"
#include "tests/support/test_support.h"
#include "tools/vimble/vimble_encoder.h"

namespace {

namespace fs = std::filesystem;
using devimcli::Banner;
using devimcli::devim;
using testsupport::Bytes;
using testsupport::readFile;
using testsupport::ScratchDir;
using testsupport::toBytes;
using testsupport::writeFile;

Bytes file(const std::string& data, vimble::FileOptions options = {}) {
    return vimble::vimbledFile(toBytes(data), options);
}

vimble::FileOptions named(const std::string& name) {
    vimble::FileOptions options;
    options.name = name;
    return options;
}

TEST(DevimCliTest, NoArgumentGivesUsageOnly) {
    ScratchDir dir;
    const auto result = devim(dir, {});
    EXPECT_EQ(result.out, "Usage : devim <vimbled_file_name> ...\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(DevimCliTest, ExpandsAndReportsTheProgressLine) {
    ScratchDir dir;
    writeFile(dir / "arc.dat", file("hello, world\r\n", named("FOOBAR.TXT[NOTE]")));
    const auto result = devim(dir, {"arc.dat"});
    EXPECT_EQ(result.out, Banner + "arc.dat --> foobar.txt[note]\n");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(readFile(dir / "foobar.txt"), toBytes("hello, world\r\n"));
}

// One crafted input per message, with the exact report and what is left on disk.
struct MessageCase {
    const char* name;
    Bytes input;                     // written as in.dat
    std::string out;                 // standard output after the banner
    std::vector<std::string> files;  // the directory's entries afterwards
};

Bytes withRevision(std::uint8_t revision) {
    vimble::FileOptions options = named("OUT.TXT");
    options.significantRevision = revision;
    return file("data", options);
}

Bytes cut(Bytes bytes, std::size_t dropped) {
    bytes.resize(bytes.size() - dropped);
    return bytes;
}

TEST(DevimCliTest, OneCaseForEachMessage) {
    vimble::FileOptions wrongSum = named("OUT.TXT");
    wrongSum.checksum = 0x1234;
    Bytes lzh = file("x");
    lzh[1] = 0xFD;
    const Bytes longName = file("x", named(std::string(80, 'N')));
    Bytes nameEof{0x76, 0xFE, 'A', 'B', 'C'};
    // A payload that expands "AB", then holds a code above entryCount.
    Bytes invalid = vimble::vimbledHeader(named("OUT.TXT"));
    vimble::CodeWriter codes;
    codes.put('A', 9);
    codes.put('B', 9);
    codes.put(300, 9);
    codes.put(vimble::EndCode, 9);
    for (const std::uint8_t b : codes.finish()) {
        invalid.push_back(b);
    }
    invalid.push_back('A' + 'B');  // the trailer of the whole expansion, had it been valid
    invalid.push_back(0);
    vimble::FileOptions noTrailer = named("OUT.TXT");
    noTrailer.errorDetection = 1;
    // Noise grows under LZW: its file is longer than two blocks of the decoder's read-ahead.
    Bytes atBlockEdge = file(
        testsupport::toText(testsupport::noise(2 * vimbled::InputBlockSize, 3)), named("OUT.TXT"));
    atBlockEdge.resize(2 * vimbled::InputBlockSize);

    const MessageCase cases[] = {
        {"Empty", {}, "***** in.dat is not a vimbled file\n", {"in.dat"}},
        {"WrongSignature", toBytes("hello"), "***** in.dat is not a vimbled file\n", {"in.dat"}},
        {"SignatureOnly", {0x76}, "***** in.dat is not a vimbled file\n", {"in.dat"}},
        {"LzhFile", lzh, "***** in.dat is not a vimbled file\n", {"in.dat"}},
        {"NameFieldEndsEarly",
         nameEof,
         "in.dat --> abc\n***** in.dat is not a vimbled file\n",
         {"in.dat"}},
        {"NameFieldTooLong",
         longName,
         "in.dat --> " + std::string(79, 'n') + "\n***** in.dat is not a vimbled file\n",
         {"in.dat"}},
        {"RevisionTooLow",
         withRevision(0x1F),
         "in.dat --> out.txt\n***** this version of DEVIM cannot process in.dat!\n",
         {"in.dat"}},
        {"RevisionTooHigh",
         withRevision(0x30),
         "in.dat --> out.txt\n***** this version of DEVIM cannot process in.dat!\n",
         {"in.dat"}},
        {"RevisionLowest", withRevision(0x20), "in.dat --> out.txt\n", {"in.dat", "out.txt"}},
        {"RevisionHighest", withRevision(0x2F), "in.dat --> out.txt\n", {"in.dat", "out.txt"}},
        // The first '.' is that of "..": the cut keeps the three characters after it.
        {"Backslash",
         file("x", named("..\\X.TXT")),
         "in.dat --> ..\\x.txt\n***** can't create ..\\x\n",
         {"in.dat"}},
        {"Colon",
         file("x", named("C:X.TXT")),
         "in.dat --> c:x.txt\n***** can't create c:x.txt\n",
         {"in.dat"}},
        {"Slash",
         file("x", named("../X.TXT")),
         "in.dat --> ../x.txt\n***** can't create ../x\n",
         {"in.dat"}},
        {"ChecksumWrong",
         file("data", wrongSum),
         "in.dat --> out.txt\n***** checksum error detected in in.dat!\n",
         {"in.dat", "out.txt"}},
        {"TrailerMissing",
         cut(file("data", named("OUT.TXT")), 2),
         "in.dat --> out.txt\n***** checksum error detected in in.dat!\n",
         {"in.dat", "out.txt"}},
        {"NoTrailerExpected",
         file("data", noTrailer),
         "in.dat --> out.txt\n",
         {"in.dat", "out.txt"}},
        // Decoding stops at the bad code; the trailer test then reads the next two bytes.
        {"InvalidCode",
         invalid,
         "in.dat --> out.txt\n***** Invalid code stream in input file!\n"
         "***** checksum error detected in in.dat!\n",
         {"in.dat", "out.txt"}},
        {"CutInPayload",
         cut(file(std::string(3000, 'q') + "tail", named("OUT.TXT")), 5),
         "in.dat --> out.txt\n***** Unexpected EOF on input file!\n"
         "***** checksum error detected in in.dat!\n",
         {"in.dat", "out.txt"}},
        // The input ends exactly where a block of the decoder's read-ahead ends.
        {"CutAtBlockEdge",
         atBlockEdge,
         "in.dat --> out.txt\n***** Unexpected EOF on input file!\n"
         "***** checksum error detected in in.dat!\n",
         {"in.dat", "out.txt"}},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        writeFile(dir / "in.dat", c.input);
        const auto result = devim(dir, {"in.dat"});
        EXPECT_EQ(result.out, Banner + c.out) << c.name;
        EXPECT_EQ(result.err, "") << c.name;
        const bool clean = c.out.find("*****") == std::string::npos;
        EXPECT_EQ(result.exitStatus, clean ? 0 : 1) << c.name;
        EXPECT_EQ(dir.entries(), c.files) << c.name;
        EXPECT_EQ(readFile(dir / "in.dat"), c.input) << c.name;
    }
}

TEST(DevimCliTest, MissingFileCannotBeOpened) {
    ScratchDir dir;
    fs::create_directory(dir / "sub.dzt");
    const auto result = devim(dir, {"missing.dat", "sub.dzt"});
    EXPECT_EQ(result.out, Banner + "***** can't open missing.dat\n***** can't open sub.dzt\n");
    EXPECT_EQ(result.exitStatus, 1);
}

TEST(DevimCliTest, FifosNeverHangTheRun) {
    // A FIFO named as input, with no writer, reads as empty; one that bears the output name,
    // with no reader, cannot be created. Neither open waits for the other end.
    ScratchDir dir;
    ASSERT_EQ(mkfifo((dir / "pipe.dzt").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir / "out.txt").c_str(), 0600), 0);
    writeFile(dir / "in.dat", file("data", named("OUT.TXT")));
    writeFile(dir / "good.dat", file("fine", named("GOOD.TXT")));
    const auto result = devim(dir, {"pipe.dzt", "in.dat", "good.dat"});
    EXPECT_EQ(result.out, Banner + "***** pipe.dzt is not a vimbled file\n" +
                              "in.dat --> out.txt\n***** can't create out.txt\n" +
                              "good.dat --> good.txt\n");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(readFile(dir / "good.txt"), toBytes("fine"));
}

TEST(DevimCliTest, OutputNameDerivation) {
    const struct {
        const char* field;
        const char* output;
    } cases[] = {
        {"README", "readme"},
        {"A.B", "a.b"},
        {"X.LONGEXT", "x.lon"},
        {"FOO.C[X]", "foo.c[x"},
        {"NAME.TXT[1986]", "name.txt"},
        {"MIXED.Ab\xC1", "mixed.ab\xC1"},  // only A to Z are lowered, bytes above 0x7F kept
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        writeFile(dir / "in.dat", file("contents", named(c.field)));
        const auto result = devim(dir, {"in.dat"});
        EXPECT_EQ(result.exitStatus, 0) << c.field;
        EXPECT_EQ(readFile(dir / c.output), toBytes("contents")) << c.field;
    }
}

TEST(DevimCliTest, RefusalLeavesAnExistingFileUntouched) {
    ScratchDir dir;
    writeFile(dir / "out.txt", toBytes("keep me"));
    writeFile(dir / "in.dat", withRevision(0x30));
    devim(dir, {"in.dat"});
    EXPECT_EQ(readFile(dir / "out.txt"), toBytes("keep me"));
}

TEST(DevimCliTest, ExistingFileIsReplaced) {
    ScratchDir dir;
    writeFile(dir / "out.txt", toBytes("an older and longer text"));
    writeFile(dir / "in.dat", file("new", named("OUT.TXT")));
    EXPECT_EQ(devim(dir, {"in.dat"}).exitStatus, 0);
    EXPECT_EQ(readFile(dir / "out.txt"), toBytes("new"));
}

TEST(DevimCliTest, NeverWritesOntoItsOwnInput) {
    // The recorded name names the compressed file itself, directly or through links.
    ScratchDir dir;
    const Bytes input = file("would destroy the input", named("SELF.DZT"));
    writeFile(dir / "self.dzt", input);
    fs::create_symlink("self.dzt", dir / "link.dzt");
    fs::create_hard_link(dir / "self.dzt", dir / "hard.dzt");
    const Bytes viaLink = file("would destroy the input", named("LINK.DZT"));
    writeFile(dir / "other.dat", viaLink);
    const auto result = devim(dir, {"self.dzt", "link.dzt", "hard.dzt"});
    EXPECT_EQ(result.out, Banner + "self.dzt --> self.dzt\n***** can't create self.dzt\n" +
                              "link.dzt --> self.dzt\n***** can't create self.dzt\n" +
                              "hard.dzt --> self.dzt\n***** can't create self.dzt\n");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(readFile(dir / "self.dzt"), input);
}

TEST(DevimCliTest, FailedWritesAreReported) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full on this system";
    }
    ScratchDir dir;
    fs::create_symlink("/dev/full", dir / "full.txt");
    writeFile(dir / "in.dat", file(std::string(100000, 'x') + "end", named("FULL.TXT")));
    writeFile(dir / "good.dat", file("fine", named("GOOD.TXT")));
    const auto result = devim(dir, {"in.dat", "good.dat"});
    EXPECT_EQ(result.out, Banner + "in.dat --> full.txt\n***** error writing full.txt\n" +
                              "good.dat --> good.txt\n");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(readFile(dir / "good.txt"), toBytes("fine"));
}

TEST(DevimCliTest, FailuresNeverStopTheRun) {
    // Twenty bad files, then a good one: the good one is expanded normally, and no stream is
    // left open by the failures (each file starts from a clean decoder).
    ScratchDir dir;
    std::vector<std::string> names;
    std::string expected = Banner;
    for (int i = 0; i < 20; ++i) {
        const std::string name = "bad" + std::to_string(i) + ".dat";
        switch (i % 4) {
            case 0:
                writeFile(dir / name, toBytes("not at all"));
                expected += "***** " + name + " is not a vimbled file\n";
                break;
            case 1:
                writeFile(dir / name, withRevision(0x10));
                expected += name + " --> out.txt\n***** this version of DEVIM cannot process " +
                            name + "!\n";
                break;
            case 2: {
                // Cut in the middle of a code, so that bits are left in the reader.
                writeFile(dir / name, cut(file("abcabcabcabcabc", named("CUT.TXT")), 4));
                expected += name + " --> cut.txt\n***** Unexpected EOF on input file!\n" +
                            "***** checksum error detected in " + name + "!\n";
                break;
            }
            default:
                expected += "***** can't open " + name + "\n";
                break;
        }
        names.push_back(name);
    }
    writeFile(dir / "good.dat", file("the good one\r\n", named("GOOD.TXT")));
    names.push_back("good.dat");
    expected += "good.dat --> good.txt\n";
    const auto result = devim(dir, names);
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(readFile(dir / "good.txt"), toBytes("the good one\r\n"));
}

TEST(DevimCliTest, ManyFilesInOneRunAreIndependent) {
    // A file whose data begins with a repeat count, after files that leave lastByte and the
    // string table in other states.
    ScratchDir dir;
    writeFile(dir / "a.dat", file(std::string(5000, 'A') + "xyz", named("A.TXT")));
    vimble::FileOptions raw = named("B.TXT");
    raw.repeatLayer = false;
    raw.checksum = 0;  // 0x90 0x03: two copies of the byte before, 0 in a fresh file
    writeFile(dir / "b.dat", vimble::vimbledFile(Bytes{0x90, 0x03}, raw));
    const auto result = devim(dir, {"a.dat", "b.dat", "a.dat"});
    EXPECT_EQ(result.exitStatus, 0) << result.out;
    EXPECT_EQ(readFile(dir / "b.txt"), (Bytes{0, 0}));
    EXPECT_EQ(readFile(dir / "a.txt"), toBytes(std::string(5000, 'A') + "xyz"));
}

TEST(DevimCliTest, SampleFilesExpandToTheirOriginals) {
    const fs::path examples = EXAMPLES_DIR;
    ScratchDir dir;
    int samples = 0;
    for (const auto& entry : fs::directory_iterator(examples)) {
        if (entry.path().extension() != ".dzt") {
            continue;
        }
        ++samples;
        const auto result = devim(dir, {entry.path().string()});
        EXPECT_EQ(result.exitStatus, 0) << entry.path() << result.out;
    }
    EXPECT_GT(samples, 0);
    for (const auto& name : dir.entries()) {
        EXPECT_EQ(readFile(dir / name), readFile(examples / "original" / name)) << name;
    }
}

}  // namespace
