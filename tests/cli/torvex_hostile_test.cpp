// torvex end to end against a hostile file system: a full disk behind standard output in
// typing mode (a full disk behind the output file is among the CLI tests), a current directory that
// cannot be written, an input that cannot be read. Every failure ends the run with its message and
// status 1.
//
// Permission bits do not stop root, so the cases that rely on them are skipped when the
// tests run as root; CI runs them again as an unprivileged user (.ci/unprivileged-check.sh).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "tests/support/test_support.h"
#include "tools/lzh/lzh_encoder.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::readFile;
using testsupport::RunResult;
using testsupport::ScratchDir;
using testsupport::toBytes;
using testsupport::writeFile;

RunResult torvex(const ScratchDir& dir, const std::vector<std::string>& arguments) {
    return testsupport::runProgram(TORVEX_PROGRAM, arguments, dir.path());
}

Bytes file(const std::string& data, const std::string& name) {
    lzhencoder::FileOptions options;
    options.nameField = lzhencoder::nameField(name);
    return lzhencoder::lzhFile(toBytes(data), options);
}

// Runs torvex in `dir` with standard output on /dev/full; gives the exit status and what
// reached standard error.
struct FullOutputRun {
    int exitStatus = -1;
    std::string err;
};

FullOutputRun torvexOntoFullDevice(const ScratchDir& dir, std::vector<std::string> arguments) {
    const fs::path errPath = dir / "stderr.txt";
    std::string program = TORVEX_PROGRAM;
    std::vector<char*> argv{program.data()};
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open("/dev/full", O_WRONLY);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
            dup2(err, 2) < 0 || chdir(dir.path().c_str()) != 0) {
            _exit(126);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    FullOutputRun run;
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = testsupport::toText(readFile(errPath));
    fs::remove(errPath);
    return run;
}

TEST(TorvexHostileTest, TypingOntoAFullDeviceFails) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full on this system";
    }
    // Short: only the progress line and a few bytes, which fail when standard output is
    // flushed at the end; long: the typed bytes fail while decoding.
    for (const std::size_t size : {std::size_t{0}, std::size_t{5}, std::size_t{100000}}) {
        ScratchDir dir;
        writeFile(dir / "in.lzh", file(std::string(size, 't'), "TYPED.TXT"));
        const auto run = torvexOntoFullDevice(dir, {"in.lzh", "-t"});
        EXPECT_EQ(run.err, "\nError in output stream\n") << size;
        EXPECT_EQ(run.exitStatus, 1) << size;
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.lzh"})) << size;
    }
}

TEST(TorvexHostileTest, UnwritableCurrentDirectoryCreatesNothing) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root writes into any directory";
    }
    ScratchDir dir;
    writeFile(dir / "in.lzh", file("data", "OUT.TXT"));
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    const auto result = torvex(dir, {"in.lzh"});
    fs::permissions(dir.path(), fs::perms::owner_all);
    EXPECT_EQ(result.out, "\nin.lzh --> OUT.TXT \r\n");
    EXPECT_EQ(result.err, "\nCannot open output file\n");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.lzh"}));
}

TEST(TorvexHostileTest, UnreadableInputIsNotOpened) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root reads any file";
    }
    ScratchDir dir;
    writeFile(dir / "in.lzh", file("secret", "OUT.TXT"));
    fs::permissions(dir / "in.lzh", fs::perms::none);
    const auto result = torvex(dir, {"in.lzh"});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "\nCannot open input file\n");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.lzh"}));
}

}  // namespace
