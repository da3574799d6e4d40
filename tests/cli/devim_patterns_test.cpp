// devim end to end with wildcard arguments: patterns that reach the program unexpanded, as
// when the user quoted them for the shell, are expanded by devim itself.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/devim_cli.h"
#include "tests/support/test_support.h"
#include "tools/vimble/vimble_encoder.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::ScratchDir;
using testsupport::toBytes;
using testsupport::writeFile;
using Names = std::vector<std::string>;
using devimcli::Banner;
using devimcli::devim;

// A vimbled file at `path` whose name field is `recordedName` and which expands to `data`.
void vimbled(const fs::path& path, const std::string& recordedName, const std::string& data) {
    vimble::FileOptions options;
    options.name = recordedName;
    writeFile(path, vimble::vimbledFile(toBytes(data), options));
}

Names entriesOf(const fs::path& directory) {
    Names names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DevimPatternsTest, QuotedPatternMatchesWithoutRegardToCase) {
    ScratchDir dir;
    vimbled(dir / "a.dzt", "A.TXT", "first");
    vimbled(dir / "B.DZT", "B.TXT", "second");
    writeFile(dir / "c.txt", toBytes("not a match"));
    // As `devim '*.DZT'` hands it over: the names sorted by byte, 'B' (0x42) before 'a'.
    const auto result = devim(dir, {"*.DZT"});
    EXPECT_EQ(result.out, Banner + "B.DZT --> b.txt\na.dzt --> a.txt\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(dir.entries(), (Names{"B.DZT", "a.dzt", "a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(readFile(dir / "a.txt"), toBytes("first"));
    EXPECT_EQ(readFile(dir / "b.txt"), toBytes("second"));
}

TEST(DevimPatternsTest, EachPatternSortedInItsOwnPlace) {
    ScratchDir dir;
    vimbled(dir / "b1.dzt", "B1.TXT", "b1");
    vimbled(dir / "a1.dzt", "A1.TXT", "a1");
    vimbled(dir / ".h.dzt", "H.TXT", "hidden");
    fs::create_directory(dir / "d.dzt");
    fs::create_symlink("gone.dzt", dir / "z.dzt");
    fs::create_directory(dir / "sub");
    vimbled(dir / "sub" / "s.dzt", "S.TXT", "s");

    const auto result = devim(dir, {"b*.dzt", "sub/*.dzt", "plain.dzt", "*.dzt", "b*.dzt"});
    // The subdirectory d.dzt is listed and then cannot be opened; the hidden file and the
    // dangling link are not listed at all.
    EXPECT_EQ(result.out, Banner +
                              "b1.dzt --> b1.txt\n"
                              "sub/s.dzt --> s.txt\n"
                              "***** can't open plain.dzt\n"
                              "a1.dzt --> a1.txt\n"
                              "b1.dzt --> b1.txt\n"
                              "***** can't open d.dzt\n"
                              "b1.dzt --> b1.txt\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 1);  // a file failed
    EXPECT_EQ(dir.entries(), (Names{".h.dzt", "a1.dzt", "a1.txt", "b1.dzt", "b1.txt", "d.dzt",
                                    "s.txt", "sub", "z.dzt"}));
    EXPECT_EQ(readFile(dir / "s.txt"), toBytes("s"));
    EXPECT_EQ(entriesOf(dir / "sub"), (Names{"s.dzt"}));
}

TEST(DevimPatternsTest, UnexpandedPatternsReachTheDriverAsTyped) {
    const struct {
        const char* name;
        std::string pattern;
    } cases[] = {
        {"NoMatch", "x*.dat"},          {"OnlyDotEntries", "sub/.*"},
        {"ColonNotSecond", "ab:*.dzt"},  // no search, although ab:x.dzt would match
        {"Drive", "b:*.dzt"},           {"BackslashDirectory", "sub\\*.dzt"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        fs::create_directory(dir / "sub");
        vimbled(dir / "ab:x.dzt", "AB.TXT", "ab");
        vimbled(dir / "b:x.dzt", "B.TXT", "b");
        vimbled(dir / "sub\\x.dzt", "SUB.TXT", "sub");
        const Names before = dir.entries();
        const auto result = devim(dir, {c.pattern});
        EXPECT_EQ(result.out, Banner + "***** can't open " + c.pattern + "\n") << c.name;
        EXPECT_EQ(result.err, "") << c.name;
        EXPECT_EQ(result.exitStatus, 1) << c.name;
        EXPECT_EQ(dir.entries(), before) << c.name;
    }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif
#else
constexpr bool Sanitized = false;
#endif

TEST(DevimPatternsTest, ArgumentListBeyondMemoryEndsWith255BeforeAnyFile) {
    if (Sanitized) {
        GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
    }
    // Every name is listed behind the directory part as typed, 4000 bytes of "./" here, so
    // 100 patterns over 1000 files ask for some 400 MB; the address space is cut to 128 MB.
    ScratchDir dir;
    vimbled(dir / "first.dzt", "FIRST.TXT", "must not be expanded");
    for (int i = 0; i < 999; ++i) {
        writeFile(dir / ("f" + std::to_string(i)), {});
    }
    std::string pattern;
    for (int i = 0; i < 2000; ++i) {
        pattern += "./";
    }
    pattern += "*";
    Names arguments{"-c", "ulimit -v 131072 && exec \"$0\" \"$@\"", DEVIM_PROGRAM, "first.dzt"};
    arguments.insert(arguments.end(), 100, pattern);
    const Names before = dir.entries();

    const auto result = testsupport::runProgram("/bin/sh", arguments, dir.path());
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Not enough space for arguments\n");
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_EQ(dir.entries(), before);
}

}  // namespace
