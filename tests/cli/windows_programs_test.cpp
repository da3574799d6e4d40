// The Windows build end to end, in what only Windows shows: devim takes its command line as one
// text and skips the program name itself, a quoted pattern stays as typed, the directory search
// leaves out hidden and system entries and understands drives and backslash directories, and
// the standard streams are text streams while the output files are binary.
//
// The programs are the .exe files in CPMX_TEST_EXE_DIR (devim.exe, torvex.exe, and the test
// launcher.exe, which hands a command line over byte for byte), run through the program named
// in CPMX_TEST_WRAPPER (wine). Every stream is compared as the programs write it, CR LF and all.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tools/lzh/lzh_encoder.h"
#include "tools/vimble/vimble_encoder.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::readFile;
using testsupport::RunResult;
using testsupport::ScratchDir;
using testsupport::toBytes;
using testsupport::writeFile;
using Names = std::vector<std::string>;

const std::string Banner = "Devimbler Version 2.32 (25 Dec 1986)\n\n";
const std::string Usage = "Usage : devim <vimbled_file_name> ...\n";

// What a text stream makes of a text: CR LF for each LF.
std::string crlf(const std::string& text) {
    std::string converted;
    for (const char c : text) {
        if (c == '\n') {
            converted.push_back('\r');
        }
        converted.push_back(c);
    }
    return converted;
}

class WindowsProgramsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* wrapper = std::getenv("CPMX_TEST_WRAPPER");
        const char* exeDir = std::getenv("CPMX_TEST_EXE_DIR");
        if (wrapper == nullptr || exeDir == nullptr) {
            GTEST_SKIP() << "set CPMX_TEST_WRAPPER and CPMX_TEST_EXE_DIR to run these tests";
        }
        wrapper_ = wrapper;
        exeDir_ = exeDir;
    }

    // Runs a Windows program (an .exe of the directory, or a program of the wrapper's own,
    // such as attrib) with an argument vector, which the wrapper turns into a command line.
    RunResult run(const ScratchDir& dir, const std::string& program, const Names& arguments) {
        const fs::path exe = exeDir_ / program;
        Names wrapped{fs::exists(exe) ? exe.string() : program};
        wrapped.insert(wrapped.end(), arguments.begin(), arguments.end());
        return testsupport::runProgram(wrapper_, wrapped, dir.path());
    }

    RunResult devim(const ScratchDir& dir, const Names& arguments) {
        return run(dir, "devim.exe", arguments);
    }

    // Runs devim.exe with exactly `commandLine`, program name included.
    RunResult devimLine(const ScratchDir& dir, const std::string& commandLine) {
        setenv("CPMX_COMMAND_LINE", commandLine.c_str(), 1);
        RunResult result = run(dir, "launcher.exe", {(exeDir_ / "devim.exe").string()});
        unsetenv("CPMX_COMMAND_LINE");
        return result;
    }

    // Sets the file's DOS attributes ("+h", "+s", "+r"); false when the file system here
    // cannot keep them.
    bool setAttribute(const ScratchDir& dir, const std::string& name, const std::string& flag) {
        run(dir, "attrib", {flag, name});
        const std::string listing = run(dir, "attrib", {name}).out;
        // attrib lists the flags, then the full name from its drive on.
        const std::string flags = listing.substr(0, listing.find(":\\"));
        return flags.find(static_cast<char>(std::toupper(flag[1]))) != std::string::npos;
    }

    std::string wrapper_;
    fs::path exeDir_;
};

// A vimbled file at `path` whose name field is `recordedName` and which expands to `data`.
void vimbled(const fs::path& path, const std::string& recordedName, const std::string& data) {
    vimble::FileOptions options;
    options.name = recordedName;
    writeFile(path, vimble::vimbledFile(toBytes(data), options));
}

struct LineCase {
    const char* name;
    std::string commandLine;  // as the program receives it, program name first
    std::string out;          // standard output, before the text stream adds its CRs
};

TEST_F(WindowsProgramsTest, ProgramNameAndQuotingOfTheCommandLine) {
    const std::string expanded = Banner + "a.dzt --> a.txt\n";
    const std::string bothExpanded = Banner + "a.dzt --> a.txt\nmy file.dzt --> my.txt\n";
    const std::string patternAsTyped = Banner + "***** can't open *.dzt\n";
    const LineCase cases[] = {
        // The program name ends at the first blank outside quotes.
        {.name = "PlainName", .commandLine = "devim.exe a.dzt", .out = expanded},
        {.name = "TabEndsName", .commandLine = "devim.exe\ta.dzt", .out = expanded},
        {.name = "QuotedNameWithBlank",
         .commandLine = "\"C:\\Program Files\\devim.exe\" a.dzt",
         .out = expanded},
        {.name = "QuotedPartOfName",
         .commandLine = "C:\\\"Program Files\"\\devim.exe a.dzt",
         .out = expanded},
        // A closing quote does not end the name: it runs on to the blank, and no argument is
        // left.
        {.name = "NameRunsOnAfterQuote", .commandLine = "\"devim.exe\"a.dzt", .out = Usage},
        // In the name a backslash never escapes a quote: this one opens a part that runs to
        // the end of the line.
        {.name = "BackslashInNameIsPlain",
         .commandLine = "C:\\cpm\\\"x y\\devim.exe a.dzt",
         .out = Usage},
        {.name = "NameOnly", .commandLine = "devim.exe", .out = Usage},
        {.name = "BlanksAfterName", .commandLine = "devim.exe  \t ", .out = Usage},
        // Unquoted patterns are expanded; a quoted section anywhere keeps one as typed.
        {.name = "UnquotedPattern", .commandLine = "devim.exe *.dzt", .out = bothExpanded},
        {.name = "QuotedPattern", .commandLine = "devim.exe \"*.dzt\"", .out = patternAsTyped},
        {.name = "QuotedTail", .commandLine = "devim.exe *\".dzt\"", .out = patternAsTyped},
        {.name = "EmptyQuotes", .commandLine = "devim.exe \"\"*.dzt", .out = patternAsTyped},
        {.name = "QuotedBlank",
         .commandLine = "devim.exe \"my file.dzt\" a.dzt",
         .out = Banner + "my file.dzt --> my.txt\na.dzt --> a.txt\n"},
        // An escaped quote is text and quotes nothing: the argument is a pattern.
        {.name = "EscapedQuote",
         .commandLine = "devim.exe \\\"*.dzt",
         .out = Banner + "***** can't open \"*.dzt\n"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        vimbled(dir / "a.dzt", "A.TXT", "alpha");
        vimbled(dir / "my file.dzt", "MY.TXT", "mine");
        const RunResult result = devimLine(dir, c.commandLine);
        EXPECT_EQ(result.out, crlf(c.out)) << c.name;
        EXPECT_EQ(result.err, "") << c.name;
        const bool failed = c.out.find("*****") != std::string::npos;
        EXPECT_EQ(result.exitStatus, failed ? 1 : 0) << c.name;
    }
}

TEST_F(WindowsProgramsTest, HiddenAndSystemEntriesAreNotListed) {
    ScratchDir dir;
    vimbled(dir / "B.DZT", "B.TXT", "bravo");
    vimbled(dir / "A.DZT", "A.TXT", "alpha");
    vimbled(dir / "R.DZT", "R.TXT", "read-only is listed");
    vimbled(dir / "H.DZT", "H.TXT", "hidden");
    vimbled(dir / "S.DZT", "S.TXT", "system");
    vimbled(dir / ".dot.dzt", "DOT.TXT", "hidden as a dot file");
    fs::create_directory(dir / "SUB");
    fs::create_directory(dir / "HIDDEN");
    if (!setAttribute(dir, "H.DZT", "+h") || !setAttribute(dir, "S.DZT", "+s") ||
        !setAttribute(dir, "R.DZT", "+r") || !setAttribute(dir, "HIDDEN", "+h")) {
        GTEST_SKIP() << "this file system keeps no DOS attributes";
    }
    const RunResult result = devim(dir, {"*.*"});
    EXPECT_EQ(result.out, crlf(Banner + "A.DZT --> a.txt\n"
                                        "B.DZT --> b.txt\n"
                                        "R.DZT --> r.txt\n"
                                        "***** can't open SUB\n"));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(dir.entries(), (Names{".dot.dzt", "A.DZT", "B.DZT", "H.DZT", "HIDDEN", "R.DZT",
                                    "S.DZT", "SUB", "a.txt", "b.txt", "r.txt"}));
}

struct PatternCase {
    const char* name;
    std::string pattern;
    std::string out;  // standard output after the banner, before the text stream's CRs
};

TEST_F(WindowsProgramsTest, DirectoryPartsAreKeptAsTyped) {
    const PatternCase cases[] = {
        // "." and ".." are left out, subdirectories listed; all sorted by byte.
        {.name = "Backslash",
         .pattern = "sub\\*.*",
         .out = "sub\\X.DZT --> x.txt\nsub\\Y.DZT --> y.txt\n***** can't open sub\\inner\n"},
        {.name = "CaseAsTyped",
         .pattern = "SUB\\*.dzt",
         .out = "SUB\\X.DZT --> x.txt\nSUB\\Y.DZT --> y.txt\n"},
        {.name = "Slash",
         .pattern = "sub/?.dzt",
         .out = "sub/X.DZT --> x.txt\nsub/Y.DZT --> y.txt\n"},
        {.name = "TwoLevels", .pattern = ".\\sub\\x*", .out = ".\\sub\\X.DZT --> x.txt\n"},
        {.name = "OnlyDotEntries",
         .pattern = "sub\\inner\\*.*",
         .out = "***** can't open sub\\inner\\*.*\n"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        fs::create_directories(dir / "sub" / "inner");
        vimbled(dir / "sub" / "X.DZT", "X.TXT", "x");
        vimbled(dir / "sub" / "Y.DZT", "Y.TXT", "y");
        const RunResult result = devim(dir, {c.pattern});
        EXPECT_EQ(result.out, crlf(Banner + c.out)) << c.name;
        EXPECT_EQ(result.err, "") << c.name;
        // The outputs go to the current directory, never beside their inputs.
        EXPECT_FALSE(fs::exists(dir / "sub" / "x.txt")) << c.name;
    }
}

TEST_F(WindowsProgramsTest, DrivePatterns) {
    // b: is made a drive for this test: a directory of its own, away from the current one.
    const char* prefix = std::getenv("WINEPREFIX");
    const char* home = std::getenv("HOME");
    const fs::path devices = prefix != nullptr ? fs::path(prefix) / "dosdevices"
                             : home != nullptr ? fs::path(home) / ".wine" / "dosdevices"
                                               : fs::path();
    if (devices.empty() || !fs::is_directory(devices) ||
        fs::exists(fs::symlink_status(devices / "b:"))) {
        GTEST_SKIP() << "no wine prefix here, or its drive b: is taken";
    }
    ASSERT_FALSE(fs::exists(fs::symlink_status(devices / "q:"))) << "q: must be no drive";
    ScratchDir disk;
    vimbled(disk / "B.DAT", "B.TXT", "bravo");
    vimbled(disk / "A.DAT", "A.TXT", "alpha");
    fs::create_directory(disk / "sub");
    vimbled(disk / "sub" / "C.DAT", "C.TXT", "charlie");
    // The drive goes again when the test ends, however it ends.
    struct DriveLink {
        fs::path link;
        ~DriveLink() {
            std::error_code ignored;
            fs::remove(link, ignored);
        }
    } drive{devices / "b:"};
    fs::create_directory_symlink(disk.path(), drive.link);

    const PatternCase cases[] = {
        {.name = "DriveB", .pattern = "b:*.dat", .out = "b:A.DAT --> a.txt\nb:B.DAT --> b.txt\n"},
        {.name = "DriveAsTyped",
         .pattern = "B:*.DAT",
         .out = "B:A.DAT --> a.txt\nB:B.DAT --> b.txt\n"},
        {.name = "DriveAndDirectory", .pattern = "b:sub\\*.*", .out = "b:sub\\C.DAT --> c.txt\n"},
        // A drive alone means its current directory: for the current drive, the one devim
        // runs in.
        {.name = "CurrentDrive", .pattern = "z:*.dat", .out = "z:W.DAT --> w.txt\n"},
        {.name = "NoSuchDrive", .pattern = "q:*.dat", .out = "***** can't open q:*.dat\n"},
        // A colon that is not second is no drive: no search is made.
        {.name = "ColonNotSecond", .pattern = "ab:*.dat", .out = "***** can't open ab:*.dat\n"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        vimbled(dir / "W.DAT", "W.TXT", "whiskey");
        const RunResult result = devim(dir, {c.pattern});
        EXPECT_EQ(result.out, crlf(Banner + c.out)) << c.name;
        EXPECT_EQ(result.err, "") << c.name;
    }
    EXPECT_EQ(disk.entries(), (Names{"A.DAT", "B.DAT", "sub"}));  // nothing written on b:
}

TEST_F(WindowsProgramsTest, TextStreamsAndBinaryFiles) {
    // Every LF on standard output and standard error reaches them as CR LF, also in the CR LF
    // that torvex writes itself and in typed data; the files keep their bytes.
    const std::string data = "one\ntwo\r\n\x1A";
    ScratchDir dir;
    vimbled(dir / "in.dzt", "LINES.TXT", data);
    const RunResult devimRun = devim(dir, {"in.dzt"});
    EXPECT_EQ(devimRun.out, "Devimbler Version 2.32 (25 Dec 1986)\r\n\r\nin.dzt --> lines.txt\r\n");
    EXPECT_EQ(readFile(dir / "lines.txt"), toBytes(data));

    lzhencoder::FileOptions options;
    options.nameField = lzhencoder::nameField("TYPED.TXT[a\nb]");
    writeFile(dir / "in.lzh", lzhencoder::lzhFile(toBytes(data), options));
    const RunResult typed = run(dir, "torvex.exe", {"in.lzh", "-t"});
    EXPECT_EQ(typed.out, "\r\nin.lzh --> TYPED.TXT [a\r\nb]\r\r\none\r\ntwo\r\r\n\x1A\r\r\n");
    EXPECT_EQ(typed.err, "");
    EXPECT_EQ(typed.exitStatus, 0);

    const RunResult written = run(dir, "torvex.exe", {"in.lzh"});
    EXPECT_EQ(written.exitStatus, 0);
    Bytes filled = toBytes(data);
    filled.resize(128, 0x1A);
    EXPECT_EQ(readFile(dir / "TYPED.TXT"), filled);

    const RunResult missing = run(dir, "torvex.exe", {"missing.lzh"});
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "\r\nCannot open input file\r\n");
    EXPECT_EQ(missing.exitStatus, 1);
}

struct DeviceCase {
    const char* name;
    std::string recordedName;  // the name field of both files
    std::string devimOutput;   // the output name devim derives from it
    std::string torvexOutput;  // the output name torvex derives from it
    std::string stamp{};       // the stamp both show after it
};

TEST_F(WindowsProgramsTest, DeviceNamesAreNeverCreated) {
    // Windows would open the device under such a name, and the expansion would be lost there:
    // both programs refuse it as they refuse a name holding ':'.
    const DeviceCase cases[] = {
        {.name = "Con", .recordedName = "CON", .devimOutput = "con", .torvexOutput = "CON"},
        {.name = "NulWithExtension",
         .recordedName = "NUL.TXT",
         .devimOutput = "nul.txt",
         .torvexOutput = "NUL.TXT"},
        {.name = "PrnWithStamp",
         .recordedName = "PRN.DOC[v1]",
         .devimOutput = "prn.doc",
         .torvexOutput = "PRN.DOC",
         .stamp = "[v1]"},
        {.name = "AuxBeforeSpaces",
         .recordedName = "AUX  .DAT",
         .devimOutput = "aux  .dat",
         .torvexOutput = "AUX  .DAT"},
        {.name = "Com1",
         .recordedName = "COM1.COM",
         .devimOutput = "com1.com",
         .torvexOutput = "COM1.COM"},
        {.name = "Lpt9", .recordedName = "lpt9", .devimOutput = "lpt9", .torvexOutput = "lpt9"},
        {.name = "ConsoleOutput",
         .recordedName = "CONOUT$",
         .devimOutput = "conout$",
         .torvexOutput = "CONOUT$"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        vimbled(dir / "in.dzt", c.recordedName, "would go to the device");
        lzhencoder::FileOptions options;
        options.nameField = lzhencoder::nameField(c.recordedName);
        writeFile(dir / "in.lzh", lzhencoder::lzhFile(toBytes("would go to the device"), options));

        const RunResult devimRun = devim(dir, {"in.dzt"});
        EXPECT_EQ(devimRun.out, crlf(Banner + "in.dzt --> " + c.devimOutput + c.stamp + "\n" +
                                     "***** can't create " + c.devimOutput + "\n"))
            << c.name;
        EXPECT_EQ(devimRun.err, "") << c.name;
        EXPECT_EQ(devimRun.exitStatus, 1) << c.name;

        const RunResult torvexRun = run(dir, "torvex.exe", {"in.lzh"});
        EXPECT_EQ(torvexRun.out, "\r\nin.lzh --> " + c.torvexOutput + " " + c.stamp + "\r\r\n")
            << c.name;
        EXPECT_EQ(torvexRun.err, "\r\nCannot open output file\r\n") << c.name;
        EXPECT_EQ(torvexRun.exitStatus, 1) << c.name;
        EXPECT_EQ(dir.entries(), (Names{"in.dzt", "in.lzh"})) << c.name;
    }

    // Typing creates nothing, so the name does not matter there.
    ScratchDir dir;
    lzhencoder::FileOptions options;
    options.nameField = lzhencoder::nameField("CON.TXT");
    writeFile(dir / "in.lzh", lzhencoder::lzhFile(toBytes("typed"), options));
    const RunResult typed = run(dir, "torvex.exe", {"in.lzh", "-t"});
    EXPECT_EQ(typed.out, "\r\nin.lzh --> CON.TXT \r\r\ntyped\r\r\n");
    EXPECT_EQ(typed.exitStatus, 0);
}

TEST_F(WindowsProgramsTest, InputNamedLikeADeviceReadsAsEmpty) {
    // For the same reason an input named nul.lzh is the device NUL, not the file of that name
    // on disk, and reads as empty.
    ScratchDir dir;
    vimbled(dir / "nul.dzt", "A.TXT", "never read");
    writeFile(dir / "nul.lzh", lzhencoder::lzhFile(toBytes("never read")));
    const RunResult devimRun = devim(dir, {"nul.dzt"});
    EXPECT_EQ(devimRun.out, crlf(Banner + "***** nul.dzt is not a vimbled file\n"));
    EXPECT_EQ(devimRun.exitStatus, 1);
    const RunResult torvexRun = run(dir, "torvex.exe", {"nul.lzh"});
    EXPECT_EQ(torvexRun.out, "");
    EXPECT_EQ(torvexRun.err, "\r\nFile not LZH encoded\r\n");
    EXPECT_EQ(torvexRun.exitStatus, 1);
    EXPECT_EQ(dir.entries(), (Names{"nul.dzt", "nul.lzh"}));
}

// An LZH file at `path` whose name field is `recordedName` and which expands to `data`.
void lzhFile(const fs::path& path, const std::string& recordedName, const std::string& data) {
    lzhencoder::FileOptions options;
    options.nameField = lzhencoder::nameField(recordedName);
    writeFile(path, lzhencoder::lzhFile(toBytes(data), options));
}

struct CpmxCase {
    const char* name;
    Names arguments;
    int exitStatus;
    std::string out;  // as cpmx.exe writes it, CR LF and all
    std::string err;
    Names entries;          // the folder's entries afterwards, besides the inputs
    Names outEntries = {};  // the entries of out, when it is made
};

TEST_F(WindowsProgramsTest, CpmxOnWindows) {
    // The inputs of every case: vimbled and LZH files recording names Windows takes for devices,
    // an LZH file whose recorded name is its own name in upper case, and two good files.
    const auto makeInputs = [](const ScratchDir& dir) {
        vimbled(dir / "console.dzt", "CON.TXT", "would go to the console");
        lzhFile(dir / "nothing.dat", "NUL", "would go nowhere");
        vimbled(dir / "serial.dzt", "COM1 .DAT", "would go to the serial port");
        lzhFile(dir / "Notes.Doc", "NOTES.DOC", "the input itself");
        vimbled(dir / "other.dzt", "NOTES.DOC", "another input's name in lower case");
        vimbled(dir / "a.dzt", "A.TXT", "one\ntwo\r\n\x1A");
        lzhFile(dir / "b.lzh", "B.TXT", "x\n");
    };
    const Names inputs{"Notes.Doc",   "a.dzt",     "b.lzh",     "console.dzt",
                       "nothing.dat", "other.dzt", "serial.dzt"};
    const CpmxCase cases[] = {
        // Refused as the names of devices, as a name holding ':' is, and so written under a
        // name made from them that names no device; the run goes on.
        {.name = "DeviceNames",
         .arguments = {"-d", "out", "console.dzt", "nothing.dat", "serial.dzt", "a.dzt"},
         .exitStatus = 0,
         .out = "",
         .err = "cpmx: 4 files: 4 expanded, 0 failed, 0 skipped\r\n",
         .entries = {"out"},
         .outEntries = {"_NUL", "_com1 .dat", "_con.txt", "a.txt"}},
        // Names that differ only in case are one file: even -f does not write over the input,
        // nor over another input of the run.
        {.name = "OutputNamingAnInputInAnotherCase",
         .arguments = {"-f", "other.dzt", "Notes.Doc"},
         .exitStatus = 1,
         .out = "",
         .err = "cpmx: other.dzt: notes.doc is a compressed input of this run\r\n"
                "cpmx: Notes.Doc: NOTES.DOC is the input itself\r\n"
                "cpmx: 2 files: 0 expanded, 2 failed, 0 skipped\r\n",
         .entries = {}},
        // Expansions reach standard output in binary, unchanged and without record fill;
        // the lines of -v, and JSON, are text.
        {.name = "StandardOutputInBinary",
         .arguments = {"-c", "a.dzt", "b.lzh"},
         .exitStatus = 0,
         .out = "one\ntwo\r\n\x1Ax\n",
         .err = "cpmx: 2 files: 2 expanded, 0 failed, 0 skipped\r\n",
         .entries = {}},
        {.name = "LinesInText",
         .arguments = {"-v", "-d", "out", "a.dzt", "b.lzh"},
         .exitStatus = 0,
         .out = "a.dzt -> out/a.txt\r\nb.lzh -> out/B.TXT\r\n",
         .err = "cpmx: 2 files: 2 expanded, 0 failed, 0 skipped\r\n",
         .entries = {"out"},
         .outEntries = {"B.TXT", "a.txt"}},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        makeInputs(dir);
        const RunResult result = run(dir, "cpmx.exe", c.arguments);
        EXPECT_EQ(result.exitStatus, c.exitStatus) << c.name;
        EXPECT_EQ(result.out, c.out) << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
        Names entries = inputs;
        entries.insert(entries.end(), c.entries.begin(), c.entries.end());
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(dir.entries(), entries) << c.name;
        if (!c.outEntries.empty()) {
            Names outEntries;
            for (const auto& entry : fs::directory_iterator(dir / "out")) {
                outEntries.push_back(entry.path().filename().string());
            }
            std::sort(outEntries.begin(), outEntries.end());
            EXPECT_EQ(outEntries, c.outEntries) << c.name;
        }
    }
    // Several jobs give what one gives: the same lines in the same order and the same files,
    // with most of them staged in temporary files by the jobs and then put in place.
    const auto makeMany = [](const ScratchDir& dir) {
        for (int i = 0; i < 16; ++i) {
            const std::string number = std::to_string(10 + i);
            vimbled(dir / ("f" + number + ".dzt"), "F" + number + ".TXT", "file " + number);
        }
        vimbled(dir / "g.dzt", "F12.TXT", "the second F12");
    };
    std::optional<RunResult> oneJob;
    for (const char* jobs : {"1", "3"}) {
        ScratchDir many;
        makeMany(many);
        Names arguments{"-j", jobs, "-v", "-d", "out"};
        for (int i = 0; i < 16; ++i) {
            arguments.push_back("f" + std::to_string(10 + i) + ".dzt");
        }
        arguments.push_back("g.dzt");
        const RunResult result = run(many, "cpmx.exe", arguments);
        EXPECT_EQ(result.exitStatus, 1) << jobs;
        EXPECT_EQ(result.err,
                  "cpmx: g.dzt: out/f12.txt was written by this run already\r\n"
                  "cpmx: 17 files: 16 expanded, 1 failed, 0 skipped\r\n")
            << jobs;
        EXPECT_EQ(readFile(many / "out" / "f12.txt"), toBytes("file 12")) << jobs;
        EXPECT_EQ(readFile(many / "out" / "f25.txt"), toBytes("file 25")) << jobs;
        if (oneJob) {
            EXPECT_EQ(result.out, oneJob->out) << jobs;
        } else {
            oneJob = result;
        }
    }

    // What was written is whole, the LZH file filled to a record, and the input untouched.
    ScratchDir dir;
    makeInputs(dir);
    EXPECT_EQ(run(dir, "cpmx.exe", {"-d", "out", "a.dzt", "b.lzh"}).exitStatus, 0);
    EXPECT_EQ(readFile(dir / "out" / "a.txt"), toBytes("one\ntwo\r\n\x1A"));
    Bytes filled = toBytes("x\n");
    filled.resize(128, 0x1A);
    EXPECT_EQ(readFile(dir / "out" / "B.TXT"), filled);
}

TEST_F(WindowsProgramsTest, TorvexTakesItsArgumentAsTyped) {
    // The C runtime expands no wildcard in torvex's arguments: the pattern is the file name.
    ScratchDir dir;
    writeFile(dir / "a.lzh", lzhencoder::lzhFile(toBytes("would be expanded")));
    const RunResult result = run(dir, "torvex.exe", {"*.lzh"});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "\r\nCannot open input file\r\n");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(dir.entries(), Names{"a.lzh"});
}

}  // namespace
