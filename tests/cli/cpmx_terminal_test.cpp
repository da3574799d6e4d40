// cpmx end to end on a pseudo-terminal, where the progress line is shown: it counts the bytes
// of a large file while it is being expanded, fits the terminal's width, and is cleared at
// the end and on an interrupt.

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "tests/cli/cpmx_cli.h"
#include "tests/support/terminal.h"
#include "tools/lbr/lbr_builder.h"
#include "tools/vimble/vimble_encoder.h"

namespace {

using testsupport::Bytes;
using testsupport::ScratchDir;
using testsupport::writeFile;

constexpr const char* Clear = "\r\033[K";

// A vimbled file that expands to 254 bytes of zeros (2 GiB in all here) for every 0x90 0xFF pair of
// its payload (each repeats the byte before it 254 times more), so that a small input takes a
// while.
Bytes largeExpansion(std::size_t pairs) {
    Bytes packed{0x00};
    for (std::size_t i = 0; i < pairs; ++i) {
        packed.push_back(0x90);
        packed.push_back(0xFF);
    }
    vimble::FileOptions options;
    options.name = "ZEROS.BIN";
    options.repeatLayer = false;
    options.checksum = 0;  // the sum of zeros
    return vimble::vimbledFile(packed, options);
}

// Each drawing of the progress line: what stands between a CR and the erase to its end.
std::vector<std::string> drawings(const std::string& screen) {
    std::vector<std::string> found;
    for (std::size_t at = screen.find('\r'); at != std::string::npos;
         at = screen.find('\r', at + 1)) {
        const std::size_t end = screen.find("\033[K", at);
        if (end != std::string::npos && screen.find('\n', at) > end) {
            found.push_back(screen.substr(at + 1, end - at - 1));
        }
    }
    return found;
}

TEST(CpmxTerminalTest, BytesOfALargeFileAreCountedWhileItIsExpanded) {
    ScratchDir dir;
    writeFile(dir / "big.dzt", largeExpansion(1 << 23));
    writeFile(dir / "small.dzt", cpmxcli::vimbled("small\r\n", "SMALL.TXT"));
    const auto run =
        testsupport::runInTerminal(CPMX_PROGRAM, {"-t", "big.dzt", "small.dzt"}, dir.path(), 80);
    EXPECT_EQ(run.exitStatus, 0) << run.screen;
    bool counting = false;
    bool mebibytes = false;
    bool gibibytes = false;
    for (const std::string& line : drawings(run.screen)) {
        counting = counting ||
                   (line.rfind("0/2 files, ", 0) == 0 && line.rfind("0/2 files, 0 bytes", 0) != 0);
        // Sizes in binary units, with one decimal: "0/2 files, 512.3 MiB  big.dzt".
        const std::size_t unit = line.find("iB  big.dzt");
        if (unit != std::string::npos && unit >= 6 && line[unit - 4] == '.') {
            mebibytes = mebibytes || line[unit - 1] == 'M';
            gibibytes = gibibytes || line[unit - 1] == 'G';
        }
    }
    EXPECT_TRUE(counting) << run.screen;
    EXPECT_TRUE(mebibytes) << run.screen;
    EXPECT_TRUE(gibibytes) << run.screen;
    EXPECT_TRUE(run.screen.ends_with(std::string(Clear) +
                                     "cpmx: 2 files: 2 tested, 0 failed, 0 skipped\r\n"))
        << run.screen;
}

TEST(CpmxTerminalTest, LineFitsANarrowTerminalAndIsCleared) {
    ScratchDir dir;
    const std::string folder = "a-rather-long-folder-name";
    std::vector<std::string> arguments{"-t"};
    for (int i = 0; i < 3; ++i) {
        const std::string path = folder + "/and-a-long-file-name-" + std::to_string(i) + ".dzt";
        cpmxcli::makeTree(dir.path(), {{path, cpmxcli::vimbled("x", "X.TXT")}});
        arguments.push_back(path);
    }
    const auto run = testsupport::runInTerminal(CPMX_PROGRAM, arguments, dir.path(), 40);
    EXPECT_EQ(run.exitStatus, 0) << run.screen;
    const auto lines = drawings(run.screen);
    ASSERT_FALSE(lines.empty()) << run.screen;
    for (const std::string& line : lines) {
        EXPECT_LE(line.size(), 39u) << line;  // never the last column, so never a wrap
    }
    // The name is cut in its middle: its start and its end stay in sight.
    EXPECT_NE(lines[0].find("a-rather"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("..."), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].substr(lines[0].size() - 5), "0.dzt") << lines[0];
    EXPECT_TRUE(run.screen.ends_with(std::string(Clear) +
                                     "cpmx: 3 files: 3 tested, 0 failed, 0 skipped\r\n"))
        << run.screen;
}

// On a terminal a run of more than one file ends with its summary on standard error: the
// files that came out clean, failed and were skipped (found by a walk and left alone, or left
// alone by -n); a container with a failed member fails.
TEST(CpmxTerminalTest, RunEndsWithItsSummary) {
    ScratchDir dir;
    lbrbuild::Member good;
    good.name = "GOOD";
    good.data = testsupport::toBytes("good\r\n");
    lbrbuild::Member bad = good;
    bad.name = "BAD";
    bad.crc = 0x1234;  // a wrong member CRC
    cpmxcli::Bytes cut = cpmxcli::vimbled("cut short\r\n", "CUT.TXT");
    cut.resize(cut.size() - 3);
    cpmxcli::makeTree(dir.path(), {{"coll/a.dzt", cpmxcli::vimbled("a\r\n", "A.TXT")},
                                   {"coll/b.dzt", cpmxcli::vimbled("b\r\n", "B.TXT")},
                                   {"coll/cut.dzt", cut},
                                   {"coll/lib.lbr", lbrbuild::libraryFile({good, bad})},
                                   {"coll/readme", testsupport::toBytes("plain text\r\n")},
                                   {"out/b.txt", testsupport::toBytes("an earlier b\r\n")}});
    const struct {
        std::vector<std::string> arguments;
        std::string summary;  // the last line on the terminal
    } cases[] = {
        {{"-n", "-d", "out", "-r", "coll"}, "cpmx: 5 files: 1 expanded, 2 failed, 2 skipped"},
        {{"-t", "-r", "coll"}, "cpmx: 5 files: 2 tested, 2 failed, 1 skipped"},
        {{"-l", "-r", "coll"}, "cpmx: 5 files: 3 listed, 1 failed, 1 skipped"},
        {{"-t", "coll/a.dzt", "coll/readme"}, "cpmx: 2 files: 1 tested, 1 failed, 0 skipped"},
        {{"-q", "-t", "-r", "coll"}, ""},
    };
    for (const auto& c : cases) {
        const auto run = testsupport::runInTerminal(CPMX_PROGRAM, c.arguments, dir.path(), 200);
        const std::size_t start = run.screen.rfind('\n', run.screen.size() - 3);
        const std::string last = run.screen.substr(start == std::string::npos ? 0 : start + 1);
        if (c.summary.empty()) {
            EXPECT_EQ(run.screen.find("cpmx: 5 files"), std::string::npos) << run.screen;
        } else {
            EXPECT_EQ(last, c.summary + "\r\n") << run.screen;
        }
    }
}

TEST(CpmxTerminalTest, InterruptClearsTheLine) {
    ScratchDir dir;
    // Three large expansions of 4 GiB each, one after another: the run is still under way
    // when the line has been drawn and the interrupt comes, however busy the machine is.
    const Bytes big = largeExpansion(1 << 24);
    for (const char* name : {"big1.dzt", "big2.dzt", "big3.dzt"}) {
        writeFile(dir / name, big);
    }
    writeFile(dir / "small.dzt", cpmxcli::vimbled("small\r\n", "SMALL.TXT"));
    const auto run = testsupport::runInTerminal(
        CPMX_PROGRAM, {"-t", "-j", "1", "big1.dzt", "big2.dzt", "big3.dzt", "small.dzt"},
        dir.path(), 80, "files, ");
    EXPECT_EQ(run.signal, SIGINT) << run.screen;
    ASSERT_GE(run.screen.size(), 4u);
    EXPECT_EQ(run.screen.substr(run.screen.size() - 4), Clear) << run.screen;
}

TEST(CpmxTerminalTest, NamesAreShownInTheTerminalsCharacterSet) {
    ScratchDir dir;
    writeFile(dir / "caf\xE9.dzt", cpmxcli::vimbled("x", "A.TXT"));
    const auto run =
        testsupport::runInTerminal(CPMX_PROGRAM, {"-t", "-v", "caf\xE9.dzt"}, dir.path(), 80);
    EXPECT_EQ(run.exitStatus, 0) << run.screen;
    EXPECT_EQ(
        run.screen,
        "caf\\xE9.dzt: ok\r\n"
        "cpmx: 1 file: 1 tested, 0 failed, 0 skipped\r\n");  // a byte of no character, never raw
}

TEST(CpmxTerminalTest, LeadingDotOfARecordedNameBecomesAnUnderscore) {
    ScratchDir dir;
    // devim cuts the name three characters after its first dot: ".pro", then "_pro".
    writeFile(dir / "a.dzt", cpmxcli::vimbled("x", ".PROFILE"));
    const auto run = testsupport::runInTerminal(CPMX_PROGRAM, {"-v", "a.dzt"}, dir.path(), 80);
    EXPECT_EQ(run.exitStatus, 0) << run.screen;
    EXPECT_EQ(run.screen,
              "a.dzt -> _pro\r\n"
              "cpmx: 1 file: 1 expanded, 0 failed, 0 skipped\r\n");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"_pro", "a.dzt"}));
}

}  // namespace
