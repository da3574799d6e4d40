// cpmx end to end against a hostile file system and terminal: full devices behind standard
// output, a file size limit that makes a write fail half way, folders and inputs it may not
// use, FIFOs, and the progress line, which only a terminal sees.
//
// Permission bits do not stop root, so the cases that rely on them are skipped when the
// tests run as root.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "tests/cli/cpmx_cli.h"
#include "tests/support/test_data.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using cpmxcli::cpmx;
using cpmxcli::cpmxRedirected;
using cpmxcli::lzh;
using cpmxcli::vimbled;
using testsupport::ScratchDir;
using testsupport::toBytes;
using testsupport::writeFile;

const std::string Hello = "Hello from CP/M.\r\n";

TEST(CpmxHostileTest, FullDeviceBehindStandardOutput) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full on this system";
    }
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {"ExpansionsToStandardOutput",
         {"-c", "a.dzt", "b.lzh"},
         // The reason is given, and the run ends there: nothing after it could be written.
         "cpmx: a.dzt: error writing standard output: No space left on device\n"
         "cpmx: 1 file: 0 expanded, 1 failed, 0 skipped\n"},
        {"ExpansionLargerThanTheBuffer",
         {"-c", "big.dzt", "b.lzh"},
         "cpmx: big.dzt: error writing standard output: No space left on device\n"
         "cpmx: 1 file: 0 expanded, 1 failed, 0 skipped\n"},
        {"JsonLines",
         {"--json", "-t", "a.dzt", "b.lzh"},
         "cpmx: 1 file: 1 tested, 0 failed, 0 skipped\n"
         "cpmx: standard output: error writing: No space left on device\n"},
        {"Listing",
         {"-l", "a.dzt"},
         "cpmx: 1 file: 1 listed, 0 failed, 0 skipped\n"
         "cpmx: standard output: error writing: No space left on device\n"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        writeFile(dir / "a.dzt", vimbled(Hello, "A.TXT"));
        writeFile(dir / "b.lzh", lzh(Hello, "B.TXT"));
        writeFile(dir / "big.dzt", vimbled(std::string(1 << 20, 'x'), "BIG.TXT"));
        const auto result = cpmxRedirected(dir, c.arguments, ">/dev/full");
        EXPECT_EQ(result.exitStatus, 1) << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.dzt", "b.lzh", "big.dzt"})) << c.name;
    }
}

TEST(CpmxHostileTest, FailedWriteLeavesNoFile) {
    // A file size limit of 512 bytes makes the write of a larger expansion fail with EFBIG
    // (the signal it would raise is ignored); the temporary file goes, and nothing stays
    // under the real name. The small file before it is written whole.
    ScratchDir dir;
    const std::string big = testsupport::toText(testsupport::englishText(20000, 5));
    writeFile(dir / "big.dzt", vimbled(big, "BIG.TXT"));
    writeFile(dir / "big.lzh", lzh(big, "BIG.DOC"));
    writeFile(dir / "small.dzt", vimbled(Hello, "SMALL.TXT"));
    const auto result = testsupport::runProgram(
        "/bin/sh",
        {"-c", "trap '' XFSZ; ulimit -f 1 && exec \"$0\" -d out small.dzt big.dzt big.lzh",
         CPMX_PROGRAM},
        dir.path());
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err,
              "cpmx: big.dzt: error writing out/big.txt: File too large\n"
              "cpmx: big.lzh: error writing out/BIG.DOC: File too large\n"
              "cpmx: 3 files: 1 expanded, 2 failed, 0 skipped\n");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir / "out")) {
        left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"small.txt"});
}

// Names in `folder`, sorted.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(CpmxHostileTest, InterruptedRunLeavesNoTemporaryFile) {
    // A large expansion is interrupted while it is being written. Replacing a file (-f), it
    // is written under a temporary name beside it: that file is removed, the old file stays
    // as it was, and the run ends by the signal. A new output has no name at all until it
    // is complete (where the system allows it), so nothing of it stays either.
    const std::string old = "the earlier expansion";
    for (const bool replacing : {true, false}) {
        ScratchDir dir;
        writeFile(dir / "big.dzt", vimbled(std::string(std::size_t{1} << 27, '\0'), "BIG.DAT"));
        fs::create_directories(dir / "out");
        if (replacing) {
            writeFile(dir / "out" / "big.dat", toBytes(old));
        }
        std::vector<std::string> arguments{"-d", "out", "big.dzt"};
        if (replacing) {
            arguments.emplace_back("-f");
        }
        const pid_t child = testsupport::startInFolder(CPMX_PROGRAM, arguments, dir.path());
        // Wait for the temporary file to appear (or, with no name to see, a moment), then
        // interrupt.
        const std::size_t before = replacing ? 1 : 0;
        bool seen = false;
        for (int wait = 0; wait < (replacing ? 10000 : 20) && !seen; ++wait) {
            seen = replacing && namesIn(dir / "out").size() > before;
            usleep(1000);
        }
        kill(child, SIGINT);
        int status = 0;
        waitpid(child, &status, 0);
        if ((replacing && !seen) || !WIFSIGNALED(status)) {
            GTEST_SKIP() << "the run ended before it could be interrupted";
        }
        EXPECT_EQ(WTERMSIG(status), SIGINT);
        EXPECT_EQ(namesIn(dir / "out"),
                  replacing ? std::vector<std::string>{"big.dat"} : std::vector<std::string>{});
        if (replacing) {
            EXPECT_EQ(testsupport::readFile(dir / "out" / "big.dat"), toBytes(old));
        }
    }
}

TEST(CpmxHostileTest, UnwritableDirCreatesNothing) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root writes into any folder";
    }
    ScratchDir dir;
    writeFile(dir / "a.dzt", vimbled(Hello, "A.TXT"));
    fs::create_directories(dir / "out" / "sub");
    fs::create_directories(dir / "coll" / "sub");
    writeFile(dir / "coll" / "sub" / "b.dzt", vimbled(Hello, "B.TXT"));
    fs::permissions(dir / "out", fs::perms::owner_read | fs::perms::owner_exec);
    const auto result = cpmx(dir, {"-d", "out", "a.dzt"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err,
              "cpmx: a.dzt: cannot create out/a.txt: Permission denied\n"
              "cpmx: 1 file: 0 expanded, 1 failed, 0 skipped\n");
    const auto walk = cpmx(dir, {"-r", "-d", "out/new", "coll"});
    EXPECT_EQ(walk.exitStatus, 1);
    EXPECT_EQ(walk.err,
              "cpmx: out/new: cannot make the output folder: Permission denied\n"
              "cpmx: 1 file: 0 expanded, 1 failed, 0 skipped\n");
    fs::permissions(dir / "out", fs::perms::owner_all);
    fs::permissions(dir / "out" / "sub", fs::perms::owner_read | fs::perms::owner_exec);
    const auto mirrored = cpmx(dir, {"-r", "-d", "out", "coll"});
    EXPECT_EQ(mirrored.exitStatus, 1);
    EXPECT_EQ(mirrored.err,
              "cpmx: coll/sub/b.dzt: cannot create out/sub/b.txt: Permission denied\n"
              "cpmx: 1 file: 0 expanded, 1 failed, 0 skipped\n");
    fs::permissions(dir / "out" / "sub", fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(dir / "out" / "sub"));
}

TEST(CpmxHostileTest, UnreadableInputsFailAndTheRunGoesOn) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root reads any file";
    }
    ScratchDir dir;
    writeFile(dir / "a.dzt", vimbled(Hello, "A.TXT"));
    fs::create_directories(dir / "coll" / "closed");
    writeFile(dir / "coll" / "x.dzt", vimbled(Hello, "X.TXT"));
    writeFile(dir / "b.dzt", vimbled(Hello, "B.TXT"));
    fs::permissions(dir / "a.dzt", fs::perms::none);
    fs::permissions(dir / "coll" / "closed", fs::perms::none);
    const auto result = cpmx(dir, {"-t", "-v", "a.dzt", "-r", "coll", "b.dzt"});
    fs::permissions(dir / "coll" / "closed", fs::perms::owner_all);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err,
              "cpmx: a.dzt: cannot open: Permission denied\n"
              "cpmx: coll/closed: cannot read the folder: Permission denied\n"
              "cpmx: 4 files: 2 tested, 2 failed, 0 skipped\n");
    EXPECT_EQ(result.out, "a.dzt: failed\ncoll/closed: failed\ncoll/x.dzt: ok\nb.dzt: ok\n");
}

TEST(CpmxHostileTest, FifosNeverHangTheRun) {
    ScratchDir dir;
    ASSERT_EQ(mkfifo((dir / "pipe.dzt").c_str(), 0600), 0);
    fs::create_directories(dir / "coll");
    ASSERT_EQ(mkfifo((dir / "coll" / "pipe").c_str(), 0600), 0);
    writeFile(dir / "coll" / "a.dzt", vimbled(Hello, "A.TXT"));
    // A FIFO at the output name is an existing entry like any other.
    ASSERT_EQ(mkfifo((dir / "a.txt").c_str(), 0600), 0);
    // A FIFO named is read as standard input is, without waiting for a writer: with none,
    // it is empty.
    const auto result = cpmx(dir, {"-v", "pipe.dzt", "-r", "coll"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err,
              "cpmx: pipe.dzt: empty file\n"
              "cpmx: coll/a.dzt: a.txt exists (-f replaces it)\n"
              "cpmx: 3 files: 0 expanded, 2 failed, 1 skipped\n");
    EXPECT_EQ(result.out,
              "pipe.dzt: failed\ncoll/a.dzt: failed\ncoll/pipe: skipped, not a regular file\n");
    const auto forced = cpmx(dir, {"-f", "-r", "coll"});
    EXPECT_EQ(forced.exitStatus, 0);
    EXPECT_EQ(testsupport::readFile(dir / "a.txt"), toBytes(Hello));
}

// Runs cpmx with its standard error on a new terminal; gives everything that reached it.
std::string runOnTerminal(const ScratchDir& dir, const std::vector<std::string>& arguments) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        return "no terminal";
    }
    const std::string slaveName = ptsname(master);
    std::string program = CPMX_PROGRAM;
    std::vector<std::string> texts = arguments;
    std::vector<char*> argv{program.data()};
    for (auto& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        const int slave = open(slaveName.c_str(), O_RDWR);
        const int null = open("/dev/null", O_RDWR);
        if (slave < 0 || null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(slave, 2) < 0 ||
            chdir(dir.path().c_str()) != 0) {
            _exit(126);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    std::string seen;
    for (;;) {
        pollfd ready{master, POLLIN, 0};
        if (poll(&ready, 1, 10000) <= 0) {
            break;
        }
        char buffer[4096];
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) {
            break;  // the child has ended and closed the terminal
        }
        seen.append(buffer, static_cast<std::size_t>(got));
    }
    int status = 0;
    waitpid(child, &status, 0);
    close(master);
    return seen;
}

TEST(CpmxHostileTest, ProgressLineOnlyOnATerminal) {
    ScratchDir dir;
    writeFile(dir / "a.dzt", vimbled(Hello, "A.TXT"));
    writeFile(dir / "b\x1B]0;x.dzt", vimbled(Hello, "B.TXT"));
    const std::string shown = runOnTerminal(dir, {"-t", "b\x1B]0;x.dzt", "a.dzt"});
    if (shown == "no terminal") {
        GTEST_SKIP() << "no pseudo-terminal here";
    }
    // Drawn as the first file begins (then at most ten times a second), the name escaped,
    // and cleared; the run's summary stands in its place.
    EXPECT_EQ(shown,
              "\r0/2 files, 0 bytes  b\\x1B]0;x.dzt\x1B[K\r\x1B[K"
              "cpmx: 2 files: 2 tested, 0 failed, 0 skipped\r\n");
    EXPECT_EQ(shown.find('\x1B' + std::string("]")), std::string::npos);
    const struct {
        std::vector<std::string> arguments;
        std::string shown;  // no progress line; the summary but with -q
    } withoutLine[] = {
        {{"-q", "-t", "a.dzt", "b\x1B]0;x.dzt"}, ""},
        {{"--json", "-t", "a.dzt", "a.dzt"}, "cpmx: 2 files: 2 tested, 0 failed, 0 skipped\r\n"},
        {{"-c", "a.dzt", "a.dzt"}, "cpmx: 2 files: 2 expanded, 0 failed, 0 skipped\r\n"},
        {{"-t", "a.dzt"}, "cpmx: 1 file: 1 tested, 0 failed, 0 skipped\r\n"},
    };
    for (const auto& c : withoutLine) {
        EXPECT_EQ(runOnTerminal(dir, c.arguments), c.shown) << c.arguments[0];
    }
}

}  // namespace
