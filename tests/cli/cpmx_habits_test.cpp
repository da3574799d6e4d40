// cpmx end to end on the habits users bring from gzip, tar and unzip: standard input as -,
// long options and their shortenings, -n, several folders under DIR, one message for one
// cause, the listing of headers, and the JSON of skipped files.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/cpmx_cli.h"
#include "tools/lbr/lbr_builder.h"

namespace {

namespace fs = std::filesystem;
using cpmxcli::cpmx;
using cpmxcli::cpmxRedirected;
using cpmxcli::fileEntry;
using cpmxcli::filled;
using cpmxcli::lzh;
using cpmxcli::Tree;
using cpmxcli::TreeEntry;
using cpmxcli::vimbled;
using testsupport::Bytes;
using testsupport::ScratchDir;
using testsupport::toBytes;
using testsupport::writeFile;

// Runs the cpmx program as a user's shell would and compares exit status, both streams and the
// resulting files with exact expectations. Most tests lay out a tree in their own scratch folder,
// run the program once or more on it, and read the output folder back as a Tree. Where a test runs
// the program repeatedly in one folder, the later runs often depend on files the earlier ones
// left. JSON rows are checked by member position, so a change in the order of the members breaks
// these tests.
const std::string Hello = "Hello from CP/M.\r\n";
const std::string Notes = "Notes, kept in an LZH file.\r\n";

lbrbuild::Member storedMember(const std::string& name, const std::string& extension,
                              const std::string& data) {
    lbrbuild::Member member;
    member.name = name;
    member.extension = extension;
    member.data = toBytes(data);
    return member;
}

std::string fileText(const fs::path& path) {
    return testsupport::toText(testsupport::readFile(path));
}

TEST(CpmxHabitsTest, StandardInputInEveryMode) {
    ScratchDir dir;
    writeFile(dir / "a.dzt", vimbled(Hello, "HELLO.TXT"));
    writeFile(dir / "n.lzh", lzh(Notes, "NOTES.DOC"));
    lbrbuild::Member member;
    member.name = "HELLO";
    member.extension = "DZT";
    member.data = vimbled(Hello, "HELLO.TXT");
    writeFile(dir / "lib.lbr", lbrbuild::libraryFile({member}));
    const struct {
        const char* name;
        std::string command;  // arguments and redirection, through /bin/sh
        int exitStatus;
        std::string out;
        std::string err;
        Tree added;  // below out/
    } cases[] = {
        {"RedirectedFile",
         "-v -d out - <a.dzt",
         0,
         "- -> out/hello.txt\n",
         "cpmx: 1 file: 1 expanded, 0 failed, 0 skipped\n",
         {{"hello.txt", fileEntry(toBytes(Hello))}}},
        {"Pipe",
         "-v -d out /dev/stdin",
         0,
         "/dev/stdin -> out/NOTES.DOC\n",
         "cpmx: 1 file: 1 expanded, 0 failed, 0 skipped\n",
         {{"NOTES.DOC", fileEntry(filled(Notes))}}},
        {"PipedLibrary",
         "-v -d out -",
         0,
         "-: library -> out/stdin/\n-: HELLO.DZT -> out/stdin/hello.txt\n",
         "cpmx: 1 file: 1 expanded, 0 failed, 0 skipped\n",
         {{"stdin", "dir"}, {"stdin/hello.txt", fileEntry(toBytes(Hello))}}},
        {"ToStandardOutput",
         "-c - <a.dzt",
         0,
         Hello,
         "cpmx: 1 file: 1 expanded, 0 failed, 0 skipped\n",
         {}},
        {"Test",
         "-v -t - <a.dzt",
         0,
         "-: ok\n",
         "cpmx: 1 file: 1 tested, 0 failed, 0 skipped\n",
         {}},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir / "out");
        std::vector<std::string> shell{"-c", std::string("exec \"$0\" ") + c.command, CPMX_PROGRAM};
        if (std::string(c.name) == "Pipe") {
            shell = {"-c", "cat n.lzh | \"$0\" -v -d out /dev/stdin", CPMX_PROGRAM};
        } else if (std::string(c.name) == "PipedLibrary") {
            shell = {"-c", "cat lib.lbr | \"$0\" -v -d out -", CPMX_PROGRAM};
        }
        const auto result = testsupport::runProgram("/bin/sh", shell, dir.path());
        EXPECT_EQ(result.exitStatus, c.exitStatus) << c.name << result.err;
        EXPECT_EQ(result.out, c.out) << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
        if (!c.added.empty()) {
            EXPECT_EQ(cpmxcli::readTree(dir / "out"), c.added) << c.name;
        }
    }
    const auto listed = cpmxRedirected(dir, {"-l", "-"}, "<n.lzh");
    EXPECT_EQ(listed.exitStatus, 0);
    EXPECT_EQ(cpmxcli::linesOf(listed.out).at(1), "lzh      0x20          " +
                                                      std::to_string(fs::file_size(dir / "n.lzh")) +
                                                      "          -  -       NOTES.DOC  -");
}

TEST(CpmxHabitsTest, ListingReadsHeadersOnlyUnlessTestingToo) {
    ScratchDir dir;
    writeFile(dir / "a.dzt", vimbled(Hello, "A.TXT[1984]"));
    writeFile(dir / "e.dzt", vimbled(Hello, ""));  // an empty recorded name
    cpmxcli::Bytes damaged = vimbled(Hello, "D.TXT");
    damaged.back() ^= 0xFF;  // a wrong checksum, which only decoding finds
    writeFile(dir / "d.dzt", damaged);
    const std::string a = std::to_string(fs::file_size(dir / "a.dzt"));
    const std::string e = std::to_string(fs::file_size(dir / "e.dzt"));
    const auto listed = cpmx(dir, {"-l", "-v", "a.dzt", "e.dzt", "d.dzt"});
    EXPECT_EQ(listed.exitStatus, 0);
    EXPECT_EQ(listed.err,
              "cpmx: 3 files: 3 listed, 0 failed, 0 skipped\n");  // no -v line mixes into the
                                                                  // listing, nor goes beside it
    const auto lines = cpmxcli::linesOf(listed.out);
    ASSERT_EQ(lines.size(), 5u) << listed.out;
    EXPECT_EQ(lines[0], "format   rev   compressed   expanded  check   name  path");
    EXPECT_EQ(lines[1], "vimbled  0x20          " + a + "          -  -       A.TXT[1984]  a.dzt");
    EXPECT_EQ(lines[2], "vimbled  0x20          " + e + "          -  -       -  e.dzt");
    EXPECT_EQ(lines[4].rfind("total ", 0), 0u) << lines[4];
    EXPECT_NE(lines[4].find("          -          3 files"), std::string::npos) << lines[4];

    const auto decoded = cpmx(dir, {"-lt", "a.dzt", "d.dzt"});
    EXPECT_EQ(decoded.exitStatus, 1);
    EXPECT_EQ(decoded.err,
              "cpmx: d.dzt: checksum error\n"
              "cpmx: 2 files: 1 listed, 1 failed, 0 skipped\n");
    EXPECT_EQ(cpmxcli::linesOf(decoded.out).at(1),
              "vimbled  0x20          " + a + "         18  ok      A.TXT[1984]  a.dzt");
}

TEST(CpmxHabitsTest, LongOptionsAndTheirShortenings) {
    const struct {
        std::vector<std::string> arguments;
        std::string out;
        std::string err;
    } cases[] = {
        {{"--extract", "--verbose", "--directory=out", "a.dzt"},
         "a.dzt -> out/hello.txt\n",
         "cpmx: 1 file: 1 expanded, 0 failed, 0 skipped\n"},
        {{"--verb", "--dir", "out", "--force", "a.dzt"},
         "a.dzt -> out/hello.txt\n",
         "cpmx: 1 file: 1 expanded, 0 failed, 0 skipped\n"},
        {{"--test", "--verbose", "a.dzt"},
         "a.dzt: ok\n",
         "cpmx: 1 file: 1 tested, 0 failed, 0 skipped\n"},
        {{"--stdout", "a.dzt"}, Hello, "cpmx: 1 file: 1 expanded, 0 failed, 0 skipped\n"},
        {{"--recursive", "--quiet", "--skip-existing", "-d", "out", "coll"}, "", ""},
        {{"-V"}, "cpmx 1.0.0\n", ""},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        writeFile(dir / "a.dzt", vimbled(Hello, "HELLO.TXT"));
        cpmxcli::makeTree(dir.path(), {{"coll/a.dzt", vimbled(Hello, "HELLO.TXT")}});
        const auto result = cpmx(dir, c.arguments);
        EXPECT_EQ(result.exitStatus, 0) << c.arguments[0] << result.err;
        EXPECT_EQ(result.out, c.out) << c.arguments[0];
        EXPECT_EQ(result.err, c.err) << c.arguments[0];
    }
    ScratchDir dir;
    const auto help = cpmx(dir, {"-h"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_EQ(help.out.rfind(cpmxcli::UsageLine, 0), 0u) << help.out;
    // --list-disk-formats begins with --list, so --list is given whole; --test shortened (but
    // not to --te, which --text begins with too).
    const auto listed = cpmx(dir, {"--list", "--tes", "x"});
    EXPECT_EQ(listed.err,
              "cpmx: x: cannot open: No such file or directory\n"
              "cpmx: 1 file: 0 listed, 1 failed, 0 skipped\n");
    const auto shortened = cpmx(dir, {"--li", "x"});
    EXPECT_EQ(shortened.err,
              "cpmx: ambiguous option --li (--list, --list-disk-formats)\n" + cpmxcli::UsageLine);
}

TEST(CpmxHabitsTest, SkipExistingLeavesOutputsAloneAndResumes) {
    ScratchDir dir;
    cpmxcli::makeTree(dir.path(), {{"coll/a.dzt", vimbled(Hello, "A.TXT")},
                                   {"coll/b.lzh", lzh(Notes, "B.TXT")},
                                   {"out/a.txt", toBytes("kept as it was")}});
    const auto quiet = cpmx(dir, {"-n", "-r", "-d", "out", "coll"});
    EXPECT_EQ(quiet.exitStatus, 0);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "cpmx: 2 files: 1 expanded, 0 failed, 1 skipped\n");
    EXPECT_EQ(fileText(dir / "out" / "a.txt"), "kept as it was");
    EXPECT_EQ(testsupport::readFile(dir / "out" / "B.TXT"), filled(Notes));

    const auto shown = cpmx(dir, {"-n", "-v", "-r", "-d", "out", "coll"});
    EXPECT_EQ(shown.exitStatus, 0);
    EXPECT_EQ(shown.out,
              "coll/a.dzt: skipped, out/a.txt exists, left alone\n"
              "coll/b.lzh: skipped, out/B.TXT exists, left alone\n");
    EXPECT_EQ(shown.err, "cpmx: 2 files: 0 expanded, 0 failed, 2 skipped\n");
    // The JSON of a skipped file, or member, names the output that stands there.
    lbrbuild::Member member;
    member.name = "HELLO";
    member.extension = "DZT";
    member.data = vimbled(Hello, "HELLO.TXT");
    writeFile(dir / "coll" / "lib.lbr", lbrbuild::libraryFile({member}));
    ASSERT_EQ(cpmx(dir, {"-q", "-d", "out", "coll/lib.lbr"}).exitStatus, 0);
    const struct {
        const char* file;
        std::size_t line;  // of the JSON lines
        std::string output;
    } skipped[] = {{"coll/a.dzt", 0, "out/a.txt"}, {"coll/lib.lbr", 1, "out/lib/hello.txt"}};
    for (const auto& c : skipped) {
        const auto json = cpmx(dir, {"-n", "--json", "-d", "out", c.file});
        EXPECT_EQ(json.exitStatus, 0) << c.file << json.err;
        const auto members = cpmxcli::parseJsonObject(cpmxcli::linesOf(json.out).at(c.line));
        ASSERT_TRUE(members.has_value()) << json.out;
        EXPECT_EQ((*members)[5].first, "output");
        EXPECT_EQ((*members)[5].second, cpmxcli::jsonString(c.output)) << c.file;
        EXPECT_EQ((*members)[9].second, cpmxcli::jsonString("skipped")) << c.file;
        EXPECT_EQ((*members)[10].second, cpmxcli::jsonString(c.output + " exists, left alone"))
            << c.file;
    }
}

TEST(CpmxHabitsTest, ExcludeLeavesOutWhatTheWalkFinds) {
    ScratchDir dir;
    cpmxcli::makeTree(dir.path(), {{"coll/a.dzt", vimbled(Hello, "A.TXT")},
                                   {"coll/B.DZT", vimbled(Hello, "B.TXT")},
                                   {"coll/backup/c.dzt", vimbled(Hello, "C.TXT")},
                                   {"coll/keep/d.dzt", vimbled(Hello, "D.TXT")},
                                   {"coll/readme", toBytes("not compressed")}});
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string out;
        std::string err;
    } cases[] = {
        // Case does not count; a folder excluded is not walked.
        {"FilesAndFolders",
         {"--exclude", "b*", "-r", "coll"},
         "coll/B.DZT: skipped, excluded\ncoll/a.dzt: ok\ncoll/backup: skipped, excluded\n"
         "coll/keep/d.dzt: ok\ncoll/readme: skipped, not a vimbled, LZH or squeezed file, an "
         "LBR library, an ARC archive or a CP/M disk image\n",
         "cpmx: 5 files: 2 tested, 0 failed, 3 skipped\n"},
        // Repeatable; "NAME.*" matches NAME without an extension too; ? is one character.
        {"SeveralPatterns",
         {"--exclude=README.*", "--exclude", "b.?zt", "--exc", "KEEP", "-r", "coll"},
         "coll/B.DZT: skipped, excluded\ncoll/a.dzt: ok\ncoll/backup/c.dzt: ok\n"
         "coll/keep: skipped, excluded\ncoll/readme: skipped, excluded\n",
         "cpmx: 5 files: 2 tested, 0 failed, 3 skipped\n"},
        // What is named is never excluded, a folder named neither: only what is found in it.
        {"NamedInputs",
         {"--exclude", "*", "coll/a.dzt", "-r", "coll/keep"},
         "coll/a.dzt: ok\ncoll/keep/d.dzt: skipped, excluded\n",
         "cpmx: 2 files: 1 tested, 0 failed, 1 skipped\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"-t", "-v"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto result = cpmx(dir, arguments);
        EXPECT_EQ(result.exitStatus, 0) << c.name;
        EXPECT_EQ(result.out, c.out) << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
    }
    const auto json = cpmx(dir, {"--json", "-t", "--exclude", "a.dzt", "-r", "coll/a.dzt", "coll"});
    const auto lines = cpmxcli::linesOf(json.out);
    ASSERT_EQ(lines.size(), 6u) << json.out;
    const auto members = cpmxcli::parseJsonObject(lines[2]);
    ASSERT_TRUE(members.has_value()) << lines[2];
    EXPECT_EQ((*members)[0].second, cpmxcli::jsonString("coll/a.dzt"));
    EXPECT_EQ((*members)[9].second, cpmxcli::jsonString("skipped"));
    EXPECT_EQ((*members)[10].second, cpmxcli::jsonString("excluded"));
}

// The modification time and permission bits of a file, as stat gives them.
struct Attributes {
    std::int64_t time = 0;
    unsigned permissions = 0;
};

Attributes attributesOf(const fs::path& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return {-1, 0};
    }
    return {static_cast<std::int64_t>(info.st_mtime), static_cast<unsigned>(info.st_mode & 0777)};
}

TEST(CpmxHabitsTest, OutputsKeepTheTimeAndPermissionsOfTheirInputs) {
    if (testsupport::runsWrapped()) {
        GTEST_SKIP() << "permission bits are POSIX ones";
    }
    // Inputs of their own times and permissions; a library member dated by its entry keeps its
    // own date, one with none takes its library's.
    constexpr std::int64_t Day = 86400;
    constexpr std::int64_t LetterTime = 500000000;  // 1985-11-05
    constexpr std::int64_t NotesTime = LetterTime + 10 * Day;
    constexpr std::int64_t GamesTime = LetterTime + 20 * Day;
    lbrbuild::Member undated = storedMember("UNDATED", "TXT", "no date of its own\r\n");
    lbrbuild::Member dated = storedMember("DATED", "TXT", "dated by its entry\r\n");
    dated.changedDate = 3000;  // 1986-03-19, in the local time of the run
    const struct {
        const char* file;
        Bytes bytes;
        std::int64_t time;
        unsigned permissions;
    } inputs[] = {
        {"letter.dzt", vimbled(Hello, "LETTER.TXT"), LetterTime, 0640},
        {"notes.lzh", lzh("Notes.\r\n", "NOTES.TXT"), NotesTime, 0755},
        {"games.lbr", lbrbuild::libraryFile({undated, dated}), GamesTime, 0604},
    };
    const struct {
        const char* name;
        std::string command;  // after "umask MASK; exec cpmx"
        unsigned umask;
    } runs[] = {
        {"OneJob", "-j 1 -d out letter.dzt notes.lzh games.lbr", 022},
        {"Jobs", "-j 4 -d out letter.dzt notes.lzh games.lbr", 022},
        {"AnotherUmask", "-d out letter.dzt notes.lzh games.lbr", 077},
        {"Replaced", "-f -d out letter.dzt notes.lzh games.lbr", 002},
    };
    for (const auto& run : runs) {
        ScratchDir dir;
        for (const auto& input : inputs) {
            writeFile(dir / input.file, input.bytes);
            fs::permissions(dir / input.file, static_cast<fs::perms>(input.permissions));
            fs::last_write_time(dir / input.file,
                                std::chrono::file_clock::from_sys(
                                    std::chrono::sys_seconds{std::chrono::seconds{input.time}}));
        }
        if (std::string(run.name) == "Replaced") {
            cpmx(dir, {"-q", "-d", "out", "letter.dzt", "notes.lzh", "games.lbr"});
        }
        char mask[8];
        std::snprintf(mask, sizeof mask, "%03o", run.umask);
        const auto result = testsupport::runProgram(
            "/bin/sh",
            {"-c", "umask " + std::string(mask) + "; exec \"$0\" " + run.command, CPMX_PROGRAM},
            dir.path());
        EXPECT_EQ(result.exitStatus, 0) << run.name << result.err;
        const struct {
            const char* output;
            std::int64_t time;
            unsigned permissions;
        } expected[] = {
            {"out/letter.txt", LetterTime, 0640 & ~run.umask},
            {"out/NOTES.TXT", NotesTime, 0755 & ~run.umask},
            {"out/games/UNDATED.TXT", GamesTime, 0604 & ~run.umask},
        };
        for (const auto& e : expected) {
            const Attributes got = attributesOf(dir / e.output);
            EXPECT_EQ(got.time, e.time) << run.name << " " << e.output;
            EXPECT_EQ(got.permissions, e.permissions) << run.name << " " << e.output;
        }
        const Attributes own = attributesOf(dir / "out/games/DATED.TXT");
        EXPECT_GT(own.time, GamesTime + 60 * Day)
            << run.name;  // its entry's date, not the library's
        EXPECT_LT(own.time, GamesTime + 150 * Day) << run.name;
        EXPECT_EQ(own.permissions, 0604 & ~run.umask) << run.name;
    }
    // A pipe has neither: its output is a new file of the run.
    ScratchDir dir;
    writeFile(dir / "letter.dzt", vimbled(Hello, "LETTER.TXT"));
    const auto piped = testsupport::runProgram(
        "/bin/sh", {"-c", "umask 022; cat letter.dzt | \"$0\" -d out -", CPMX_PROGRAM}, dir.path());
    EXPECT_EQ(piped.exitStatus, 0) << piped.err;
    const Attributes got = attributesOf(dir / "out/letter.txt");
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    EXPECT_LT(now - got.time, 3600);
    EXPECT_EQ(got.permissions, 0644u);
}

TEST(CpmxHabitsTest, SeveralFoldersEachKeepTheirName) {
    ScratchDir dir;
    cpmxcli::makeTree(dir.path(), {{"a/sub/x.dzt", vimbled(Hello, "X.TXT")},
                                   {"b/y.lzh", lzh(Notes, "Y.TXT")},
                                   {"z.dzt", vimbled(Hello, "Z.TXT")}});
    // With several inputs each folder keeps its own name under OUT, so that equal paths in a and b
    // cannot collide. The slash in "b/" does not change the name, and a file named directly lands
    // at the top.
    const auto several = cpmx(dir, {"-r", "-d", "OUT", "a", "b/", "z.dzt"});
    EXPECT_EQ(several.exitStatus, 0) << several.err;
    EXPECT_EQ(cpmxcli::readTree(dir / "OUT"), (Tree{{"a", "dir"},
                                                    {"a/sub", "dir"},
                                                    {"a/sub/x.txt", fileEntry(toBytes(Hello))},
                                                    {"b", "dir"},
                                                    {"b/Y.TXT", fileEntry(filled(Notes))},
                                                    {"z.txt", fileEntry(toBytes(Hello))}}));
    // A single folder has nothing to collide with, so its contents go straight into ONE, without a
    // level named a.
    const auto single = cpmx(dir, {"-r", "-d", "ONE", "a"});
    EXPECT_EQ(single.exitStatus, 0) << single.err;
    EXPECT_EQ(cpmxcli::readTree(dir / "ONE"),
              (Tree{{"sub", "dir"}, {"sub/x.txt", fileEntry(toBytes(Hello))}}));
}

TEST(CpmxHabitsTest, OneCauseOneMessage) {
    const struct {
        const char* name;
        std::vector<TreeEntry> tree;
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {"MirroredFolderIsAFile",
         {{"out/sub", toBytes("a file")}},
         {"-r", "-d", "out", "coll"},
         "cpmx: coll/sub/a.dzt: cannot make the folder out/sub: Not a directory\n"
         "cpmx: 3 files: 0 expanded, 3 failed, 0 skipped\n"},
        {"MirroredFolderIsALinkToAFolder",
         {{"elsewhere/keep", toBytes("x")}, {"out/sub", {}, "../elsewhere"}},
         {"-r", "-d", "out", "coll"},
         "cpmx: coll/sub/a.dzt: cannot make the folder out/sub: out/sub is a symbolic link, "
         "not followed\n"
         "cpmx: 3 files: 0 expanded, 3 failed, 0 skipped\n"},
        {"OutputFolderBelowAFile",
         {{"file", toBytes("a file")}},
         {"-r", "-d", "file/out", "coll"},
         "cpmx: file/out: cannot make the output folder: file: Not a directory\n"
         "cpmx: 3 files: 0 expanded, 3 failed, 0 skipped\n"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        cpmxcli::makeTree(dir.path(), {{"coll/sub/a.dzt", vimbled(Hello, "A.TXT")},
                                       {"coll/sub/b.dzt", vimbled(Hello, "B.TXT")},
                                       {"coll/sub/c.dzt", vimbled(Hello, "C.TXT")}});
        cpmxcli::makeTree(dir.path(), c.tree);
        const auto result = cpmx(dir, c.arguments);
        EXPECT_EQ(result.exitStatus, 1) << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
        const auto json =
            cpmx(dir, {"--json", c.arguments[0], c.arguments[1], c.arguments[2], c.arguments[3]});
        if (std::string(c.name) != "OutputFolderBelowAFile") {
            EXPECT_EQ(cpmxcli::linesOf(json.out).size(), 3u) << c.name;  // a row for each
        }
    }
}

TEST(CpmxHabitsTest, UnwritableFolderIsToldOnce) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root writes into any folder";
    }
    ScratchDir dir;
    cpmxcli::makeTree(dir.path(), {{"a.dzt", vimbled(Hello, "A.TXT")},
                                   {"b.dzt", vimbled(Hello, "B.TXT")},
                                   {"c.dzt", vimbled(Hello, "C.TXT")}});
    fs::create_directories(dir / "out");
    fs::permissions(dir / "out", fs::perms::owner_read | fs::perms::owner_exec);
    const auto result = cpmx(dir, {"-d", "out", "a.dzt", "b.dzt", "c.dzt"});
    const auto json = cpmx(dir, {"--json", "-d", "out", "a.dzt", "b.dzt", "c.dzt"});
    fs::permissions(dir / "out", fs::perms::owner_all);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err,
              "cpmx: a.dzt: cannot create out/a.txt: Permission denied\n"
              "cpmx: 3 files: 0 expanded, 3 failed, 0 skipped\n");
    const auto lines = cpmxcli::linesOf(json.out);
    ASSERT_EQ(lines.size(), 3u) << json.out;
    const auto last = cpmxcli::parseJsonObject(lines[2]);
    ASSERT_TRUE(last.has_value()) << lines[2];
    EXPECT_EQ((*last)[10].second,
              cpmxcli::jsonString("cannot write into the folder out: Permission denied"));
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

TEST(CpmxHabitsTest, NamedLinkToAFolderIsNotFollowed) {
    ScratchDir dir;
    cpmxcli::makeTree(dir.path(), {{"real/a.dzt", vimbled(Hello, "A.TXT")}, {"link", {}, "real"}});
    const auto result = cpmx(dir, {"-r", "-v", "-d", "out", "link"});
    // Finding nothing to expand is reported on standard error but is not a failure.
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, "link: skipped, a symbolic link to a folder, not followed\n");
    EXPECT_EQ(result.err, "cpmx: no compressed file found\n");
    EXPECT_EQ(cpmxcli::readTree(dir / "out"), Tree{});
    // "link/" names the folder it leads to.
    const auto followed = cpmx(dir, {"-r", "-d", "out", "link/"});
    EXPECT_EQ(followed.exitStatus, 0) << followed.err;
    EXPECT_EQ(cpmxcli::readTree(dir / "out"), (Tree{{"a.txt", fileEntry(toBytes(Hello))}}));
}

TEST(CpmxHabitsTest, NoCompressedFileFoundIsSaidOnce) {
    ScratchDir dir;
    cpmxcli::makeTree(dir.path(), {{"coll/plain.txt", toBytes("plain")},
                                   {"coll/sub/other.txt", toBytes("other")}});
    // Plain files met on a walk are passed over silently, and the closing message comes once
    // although two folders held nothing.
    const auto result = cpmx(dir, {"-r", "coll"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "cpmx: no compressed file found\n");
}

TEST(CpmxHabitsTest, TemporaryFilesOfAnEndedRunAreRemoved) {
    if (testsupport::runsWrapped()) {
        GTEST_SKIP() << "the process numbers of this system are not those the program sees";
    }
    // A process number that no process has: a child's, once it has ended and been reaped.
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    waitpid(child, nullptr, 0);
    ScratchDir dir;
    const std::string ended = ".cpmx-" + std::to_string(child) + "-0.tmp";
    const std::string running = ".cpmx-" + std::to_string(getpid()) + "-0.tmp";
    cpmxcli::makeTree(dir.path(), {{"a.dzt", vimbled(Hello, "A.TXT")},
                                   {"out/" + ended, toBytes("half")},
                                   {"out/" + running, toBytes("in use")},
                                   {"out/.cpmx-notes.tmp", toBytes("not ours")}});
    const auto result = cpmx(dir, {"-d", "out", "a.dzt"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "cpmx: out/" + ended +
                              ": removed, a temporary file that an ended run left\n"
                              "cpmx: 1 file: 1 expanded, 0 failed, 0 skipped\n");
    EXPECT_EQ(cpmxcli::readTree(dir / "out"),
              (Tree{{"a.txt", fileEntry(toBytes(Hello))},
                    {running, fileEntry(toBytes("in use"))},
                    {".cpmx-notes.tmp", fileEntry(toBytes("not ours"))}}));
}

TEST(CpmxHabitsTest, InterruptedRunRemovesTheFoldersItMadeAndLeftEmpty) {
    if (testsupport::runsWrapped()) {
        GTEST_SKIP() << "the folders are removed on POSIX systems only";
    }
    ScratchDir dir;
    cpmxcli::makeTree(dir.path(), {{"coll/sub/a.dzt", vimbled(Hello, "A.TXT")}});
    // Each run waits on standard input, a pipe that stays open, after the folders are made;
    // SIGTERM ends it there.
    for (const char* arguments : {"-d made/deeper -", "-r -d kept coll -"}) {
        // sleep 3 writes nothing but holds the pipe open, so cpmx blocks on reading "-". $! is the
        // last process of the background pipeline, which is cpmx. One second gives it time to make
        // its folders, and the final half second time to remove them before the checks.
        const std::string script =
            std::string("sleep 3 | \"$0\" ") + arguments + " & sleep 1; kill -TERM $!; sleep 0.5";
        testsupport::runProgram("/bin/sh", {"-c", script, CPMX_PROGRAM}, dir.path());
    }
    // The run made both made and made/deeper and both were empty, so the parent must go too.
    EXPECT_FALSE(fs::exists(dir / "made"));
    // coll comes before "-" among the arguments, so a.txt was complete when the signal arrived. A
    // folder with a finished output in it stays.
    EXPECT_EQ(cpmxcli::readTree(dir / "kept"),
              (Tree{{"sub", "dir"}, {"sub/a.txt", fileEntry(toBytes(Hello))}}));
}

// The bytes of a base64 text.
std::string fromBase64(const std::string& text) {
    // The position of a character here is its six-bit value.
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    unsigned group = 0;
    int bits = 0;
    for (const char c : text) {
        // Padding only ends the text. The bits still waiting are filler and are dropped.
        if (c == '=') {
            break;
        }
        // The text may hold only the alphabet and padding, as find gives npos for other characters
        // and that would set all the bits. Old bits shifted out at the top do no harm, since only
        // the lowest ones are read.
        group = (group << 6) | static_cast<unsigned>(alphabet.find(c));
        bits += 6;
        // A byte is taken as soon as eight bits wait. For "SGk=", S and G (18, 6) give 12 bits:
        // the upper 8 are 0x48, "H", and 4 remain. k (36) makes 10, which gives 0x69, "i", and 2
        // are left over.
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((group >> bits) & 0xFF);
        }
    }
    return bytes;
}

TEST(CpmxHabitsTest, JsonBytesOfNamesThatAreNotUtf8FindTheFiles) {
    if (testsupport::runsWrapped()) {
        GTEST_SKIP() << "a name is its bytes only where names are not in a code page";
    }
    ScratchDir dir;
    // 0xE9 would open a three-byte UTF-8 sequence, but only one continuation byte follows before
    // the dot, so the name is not valid UTF-8.
    const std::string input = "coll/caf\xE9\x85.dzt";  // Latin-1 bytes, not UTF-8
    cpmxcli::makeTree(dir.path(), {{input, vimbled(Hello, "R\xE9SUM\xE9.TXT")},
                                   {"coll/plain.dzt", vimbled(Hello, "PLAIN.TXT")}});
    const auto result = cpmx(dir, {"--json", "-r", "-d", "out", "coll"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    const auto lines = cpmxcli::linesOf(result.out);
    ASSERT_EQ(lines.size(), 2u) << result.out;
    // No C1 control reaches a line raw: U+0085 is escaped.
    EXPECT_NE(lines[0].find("caf\xC3\xA9\\u0085.dzt"), std::string::npos) << lines[0];
    const auto members = cpmxcli::parseJsonObject(lines[0]);
    ASSERT_TRUE(members.has_value()) << lines[0];
    // The usual 12 members and two more with the raw bytes, because the readable text alone does
    // not tell which bytes the name had.
    ASSERT_EQ(members->size(), 14u) << lines[0];
    EXPECT_EQ((*members)[12].first, "path_bytes");
    EXPECT_EQ((*members)[13].first, "output_bytes");
    EXPECT_EQ(fromBase64((*members)[12].second.text), input);
    const std::string output = fromBase64((*members)[13].second.text);
    // Only the ASCII letters are made lower case; the byte 0xE9 goes through unchanged.
    EXPECT_EQ(output, "out/r\xE9sum\xE9.txt");
    EXPECT_EQ(testsupport::readFile(dir / output), toBytes(Hello));  // the file is found
    // A row whose names are UTF-8 has no such members.
    const auto plain = cpmxcli::parseJsonObject(lines[1]);
    ASSERT_TRUE(plain.has_value()) << lines[1];
    EXPECT_EQ(plain->size(), 12u) << lines[1];
}

}  // namespace
