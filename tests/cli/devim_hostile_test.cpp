// devim end to end against a hostile file system: a full disk behind the output name, a
// current directory that cannot be written, inputs that are directories or cannot be read.
// Every failure is reported for its file and the run goes on with the next name.
//
// Permission bits do not stop root, so the cases that rely on them are skipped when the
// tests run as root; CI runs them again as an unprivileged user (.ci/unprivileged-check.sh).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/cli/devim_cli.h"
#include "tests/support/test_support.h"
#include "tools/vimble/vimble_encoder.h"

namespace {

namespace fs = std::filesystem;
using devimcli::Banner;
using devimcli::devim;
using devimcli::namedFile;
using testsupport::Bytes;
using testsupport::readFile;
using testsupport::ScratchDir;
using testsupport::toBytes;
using testsupport::writeFile;

// Restores a directory's permissions when the test ends, so that it can be removed.
class Permissions {
  public:
    Permissions(const fs::path& path, fs::perms perms) : path_(path) {
        fs::permissions(path_, perms);
    }
    ~Permissions() { fs::permissions(path_, fs::perms::owner_all); }
    Permissions(const Permissions&) = delete;
    Permissions& operator=(const Permissions&) = delete;

  private:
    fs::path path_;
};

struct FullDiskCase {
    const char* name;
    std::size_t size;  // bytes the file expands to
    bool reported;     // the failed write is reported
};

TEST(DevimHostileTest, FullDiskIsReportedAtAnySizeAndTheRunGoesOn) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full on this system";
    }
    const FullDiskCase cases[] = {
        // Nothing to write: nothing can fail.
        {.name = "Empty", .size = 0, .reported = false},
        // Less than a buffer: the write fails only when the output is closed.
        {.name = "OneByte", .size = 1, .reported = true},
        {.name = "Short", .size = 100, .reported = true},
        // More than a buffer: the writes fail while decoding, and the close fails again.
        {.name = "Long", .size = 300000, .reported = true},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        fs::create_symlink("/dev/full", dir / "full.txt");
        writeFile(dir / "in.dat", namedFile(std::string(c.size, 'x'), "FULL.TXT"));
        writeFile(dir / "next.dat", namedFile("the next file", "NEXT.TXT"));
        const auto result = devim(dir, {"in.dat", "next.dat"});
        const std::string failure = c.reported ? "***** error writing full.txt\n" : "";
        EXPECT_EQ(result.out,
                  Banner + "in.dat --> full.txt\n" + failure + "next.dat --> next.txt\n")
            << c.name;
        EXPECT_EQ(result.exitStatus, c.reported ? 1 : 0) << c.name;
        EXPECT_EQ(readFile(dir / "next.txt"), toBytes("the next file")) << c.name;
        EXPECT_TRUE(fs::is_symlink(dir / "full.txt")) << c.name;
    }
}

TEST(DevimHostileTest, UnwritableCurrentDirectoryCreatesNothing) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root writes into any directory";
    }
    ScratchDir dir;
    writeFile(dir / "a.dat", namedFile("first", "A.TXT"));
    writeFile(dir / "b.dat", namedFile("second", "B.TXT"));
    {
        const Permissions readOnly(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
        const auto result = devim(dir, {"a.dat", "b.dat"});
        EXPECT_EQ(result.out, Banner + "a.dat --> a.txt\n***** can't create a.txt\n" +
                                  "b.dat --> b.txt\n***** can't create b.txt\n");
        EXPECT_EQ(result.exitStatus, 1);
    }
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.dat", "b.dat"}));
}

TEST(DevimHostileTest, DirectoryAsInputIsNotOpenedAndTheRunGoesOn) {
    // Named directly, named through a link, and found by a pattern, which lists
    // subdirectories.
    ScratchDir dir;
    fs::create_directory(dir / "SUB.DZT");
    fs::create_directory_symlink("SUB.DZT", dir / "LINK.DZT");
    writeFile(dir / "a.dzt", namedFile("fine", "A.TXT"));
    const auto result = devim(dir, {"SUB.DZT", "LINK.DZT", "*.dzt"});
    EXPECT_EQ(result.out, Banner + "***** can't open SUB.DZT\n***** can't open LINK.DZT\n" +
                              "***** can't open LINK.DZT\n***** can't open SUB.DZT\n" +
                              "a.dzt --> a.txt\n");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(readFile(dir / "a.txt"), toBytes("fine"));
}

TEST(DevimHostileTest, UnreadableInputIsNotOpenedAndTheRunGoesOn) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root reads any file";
    }
    ScratchDir dir;
    writeFile(dir / "locked.dat", namedFile("secret", "LOCKED.TXT"));
    fs::permissions(dir / "locked.dat", fs::perms::none);
    writeFile(dir / "open.dat", namedFile("fine", "OPEN.TXT"));
    const auto result = devim(dir, {"locked.dat", "open.dat"});
    EXPECT_EQ(result.out, Banner + "***** can't open locked.dat\nopen.dat --> open.txt\n");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_FALSE(fs::exists(dir / "locked.txt"));
    EXPECT_EQ(readFile(dir / "open.txt"), toBytes("fine"));
}

}  // namespace
