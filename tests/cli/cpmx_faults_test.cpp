// cpmx end to end on the faults that use on a real collection found: the order of both
// streams in one log, an output folder inside the walked tree, a listing of a cut library,
// pipes and devices named as inputs, the rows of a run whose output folder cannot be made,
// the words of a few failures, a tree deeper than a path the system takes, and (in
// cpmx_terminal_test.cpp) the progress line on a terminal.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/cpmx_cli.h"
#include "tools/arc/arc_builder.h"
#include "tools/lbr/lbr_builder.h"

namespace {

namespace fs = std::filesystem;
using cpmxcli::cpmx;
using cpmxcli::cpmxRedirected;
using cpmxcli::fileEntry;
using cpmxcli::lzh;
using cpmxcli::Tree;
using cpmxcli::vimbled;
using testsupport::Bytes;
using testsupport::ScratchDir;
using testsupport::toBytes;
using testsupport::writeFile;

// Builds small inputs in a scratch folder, runs the cpmx program on them and compares its exit
// status, streams and files with exact expectations. The ordering test sends both streams to one
// log, while the other tests check them apart. Sizes in the expected listings follow from this
// text: 16 characters and CR LF make 18 bytes.
const std::string Hello = "Hello from CP/M.\r\n";

TEST(CpmxFaultsTest, BothStreamsInOneLogKeepTheOrderOfEvents) {
    ScratchDir dir;
    writeFile(dir / "a.dzt", vimbled(Hello, "A.TXT"));
    writeFile(dir / "b.txt", toBytes("not compressed"));
    writeFile(dir / "c.dzt", vimbled(Hello, "C.TXT"));
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string log;
    } cases[] = {
        {"VerboseLines",
         {"-v", "a.dzt", "b.txt", "c.dzt"},
         "a.dzt -> a.txt\n"
         "cpmx: b.txt: not a vimbled, LZH or squeezed file, an LBR library, an ARC archive or a "
         "CP/M disk image\n"
         "b.txt: failed\n"
         "c.dzt -> c.txt\n"
         "cpmx: 3 files: 2 expanded, 1 failed, 0 skipped\n"},
        {"Listing",
         {"-lt", "-v", "a.dzt", "b.txt", "c.dzt"},
         "format   rev   compressed   expanded  check   name  path\n"
         "vimbled  0x20          36         18  ok      A.TXT  a.dzt\n"
         "cpmx: b.txt: not a vimbled, LZH or squeezed file, an LBR library, an ARC archive or a "
         "CP/M disk image\n"
         "vimbled  0x20          36         18  ok      C.TXT  c.dzt\n"
         "total                  72         36          2 files\n"
         "cpmx: 3 files: 2 listed, 1 failed, 0 skipped\n"},
    };
    for (const auto& c : cases) {
        fs::remove(dir / "a.txt");
        fs::remove(dir / "c.txt");
        const auto result = cpmxRedirected(dir, c.arguments, ">log 2>&1");
        EXPECT_EQ(result.exitStatus, 1) << c.name;
        EXPECT_EQ(testsupport::toText(testsupport::readFile(dir / "log")), c.log) << c.name;
    }
}

TEST(CpmxFaultsTest, OutputFolderInsideTheWalkedTreeIsNeverWalked) {
    ScratchDir dir;
    cpmxcli::makeTree(dir.path(), {{"d/GAMES/x.dzt", vimbled(Hello, "X.TXT")}});
    const Tree written = {
        {"out", "dir"}, {"out/GAMES", "dir"}, {"out/GAMES/x.txt", fileEntry(toBytes(Hello))}};
    const auto first = cpmx(dir, {"-r", "-v", "-d", "d/out", "d"});
    EXPECT_EQ(first.exitStatus, 0) << first.err;
    // The folder is made before the walk, which finds it and leaves it alone, in this run and
    // in the next.
    EXPECT_EQ(first.out,
              "d/GAMES/x.dzt -> d/out/GAMES/x.txt\n"
              "d/out: skipped, the output folder, not walked\n");
    // -f is needed because x.txt is there from the first run.
    const auto second = cpmx(dir, {"-r", "-v", "-f", "-d", "d/out", "d"});
    EXPECT_EQ(second.exitStatus, 0) << second.err;
    EXPECT_EQ(second.out,
              "d/GAMES/x.dzt -> d/out/GAMES/x.txt\n"
              "d/out: skipped, the output folder, not walked\n");
    Tree expected = written;
    expected["GAMES"] = "dir";
    expected["GAMES/x.dzt"] = fileEntry(vimbled(Hello, "X.TXT"));
    Tree tree;
    for (const auto& [path, entry] : cpmxcli::readTree(dir / "d")) {
        tree[path] = entry;
    }
    // Comparing the whole tree also catches extra entries, such as a nested out/out or a leftover
    // temporary file.
    EXPECT_EQ(tree, expected);
}

TEST(CpmxFaultsTest, ListingOfACutLibraryHasARowForEachMemberEntry) {
    ScratchDir dir;
    lbrbuild::Member inside;
    inside.name = "INSIDE";
    inside.data = toBytes("kept\r\n");
    lbrbuild::Member deleted;
    deleted.status = 0xFE;
    deleted.name = "OLD";
    deleted.data = toBytes("old\r\n");
    lbrbuild::Member past;
    past.name = "PAST";
    past.data = Bytes(300, 'p');
    Bytes library = lbrbuild::libraryFile({inside, deleted, past});
    library.resize(library.size() - 3 * 128);  // PAST lies wholly past the end
    writeFile(dir / "cut.lbr", library);
    const auto json = cpmx(dir, {"--json", "-t", "cut.lbr"});
    const auto listed = cpmx(dir, {"-l", "cut.lbr"});
    EXPECT_EQ(listed.exitStatus, 1);
    EXPECT_EQ(listed.err,
              "cpmx: cut.lbr: PAST.DAT: the member runs past the end of the library\n"
              "cpmx: 1 file: 0 listed, 1 failed, 0 skipped\n");
    auto lines = cpmxcli::linesOf(listed.out);
    ASSERT_EQ(lines.size(), 6u) << listed.out;  // with the heading and the totals
    lines.erase(lines.begin());
    lines.pop_back();
    EXPECT_EQ(lines.size(), cpmxcli::linesOf(json.out).size()) << listed.out;
    EXPECT_NE(lines[1].find("cut.lbr: INSIDE.DAT  1 sector"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("cut.lbr: OLD.DAT  1 sector"), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find(", deleted"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[3].rfind("-        -", 0), 0u) << lines[3];
    EXPECT_NE(lines[3].find("cut.lbr: PAST.DAT  3 sectors"), std::string::npos) << lines[3];
}

// Each case runs through /bin/sh in a fresh folder holding a.dzt, b.lzh, a library, an
// archive of a member with no name, a file named "afile", a dangling link and a folder with a
// FIFO and a dangling link in it; `added` is what the run leaves beside them.
TEST(CpmxFaultsTest, InputsNamedAndTheWordsOfTheirFailures) {
    const struct {
        const char* name;
        std::string command;  // after the program, through /bin/sh; $0 is the program
        int exitStatus;
        std::string out;
        std::string err;
        Tree added;
    } cases[] = {
        // A pipe or a device named is read as standard input is, in every mode.
        {"PipeNamedIsRead",
         "cat a.dzt | \"$0\" -v -d out /dev/fd/0 b.lzh",
         0,
         "/dev/fd/0 -> out/hello.txt\nb.lzh -> out/NOTES.TXT\n",
         "cpmx: 2 files: 2 expanded, 0 failed, 0 skipped\n",
         {{"out", "dir"},
          {"out/hello.txt", fileEntry(toBytes(Hello))},
          {"out/NOTES.TXT", fileEntry(cpmxcli::filled("Notes.\r\n"))}}},
        {"PipeNamedIsTestedAndWalked",
         "cat a.dzt | \"$0\" -t -v -r /dev/fd/0 coll",
         0,
         "/dev/fd/0: ok\ncoll/dangling: skipped, a dangling symbolic link\n"
         "coll/pipe: skipped, not a regular file\n",
         "cpmx: 3 files: 1 tested, 0 failed, 2 skipped\n",
         {}},
        {"PipeNamedToStandardOutput",
         "cat a.dzt | \"$0\" -c /dev/fd/0",
         0,
         Hello,
         "cpmx: 1 file: 1 expanded, 0 failed, 0 skipped\n",
         {}},
        {"DeviceNamedIsEmpty",
         "\"$0\" -t /dev/null a.dzt",
         1,
         "",
         "cpmx: /dev/null: empty file\n"
         "cpmx: 2 files: 1 tested, 1 failed, 0 skipped\n",
         {}},
        // Every file keeps its row when the output folder cannot be made.
        {"RowsWhenTheFolderCannotBeMade",
         "\"$0\" --json -d afile a.dzt missing.dzt",
         1,
         "{\"path\":\"a.dzt\",\"format\":null,\"name\":null,\"stamp\":null,\"revision\":null,"
         "\"output\":null,\"compressed\":0,\"expanded\":null,\"checksum\":null,\"status\":"
         "\"failed\",\"error\":\"cannot make the output folder: Not a directory\",\"member\":null}"
         "\n"
         "{\"path\":\"missing.dzt\",\"format\":null,\"name\":null,\"stamp\":null,\"revision\":"
         "null,\"output\":null,\"compressed\":0,\"expanded\":null,\"checksum\":null,\"status\":"
         "\"failed\",\"error\":\"cannot make the output folder: Not a directory\",\"member\":null}"
         "\n",
         "cpmx: afile: cannot make the output folder: Not a directory\n"
         "cpmx: 2 files: 0 expanded, 2 failed, 0 skipped\n",
         {}},
        {"VerboseRowsWhenTheFolderCannotBeMade",
         "\"$0\" -v -r -d afile/sub a.dzt coll",
         1,
         "a.dzt: failed\ncoll/dangling: skipped, a dangling symbolic link\n"
         "coll/pipe: skipped, not a regular file\n",
         "cpmx: afile/sub: cannot make the output folder: afile: Not a directory\n"
         "cpmx: 3 files: 0 expanded, 1 failed, 2 skipped\n",
         {}},
        // The words of a few failures.
        {"DanglingLinkNamed",
         "\"$0\" -t dangling; \"$0\" -t -r dangling",
         1,
         "",
         "cpmx: dangling: a dangling symbolic link\n"
         "cpmx: 1 file: 0 tested, 1 failed, 0 skipped\n"
         "cpmx: dangling: a dangling symbolic link\n"
         "cpmx: 1 file: 0 tested, 1 failed, 0 skipped\n",
         {}},
        // Written under a name made from the empty one.
        {"MemberWithNoName",
         "\"$0\" -d out nameless.arc",
         0,
         "",
         "cpmx: 1 file: 1 expanded, 0 failed, 0 skipped\n",
         {{"out", "dir"},
          {"out/nameless", "dir"},
          {"out/nameless/unnamed", fileEntry(toBytes("no name\r\n"))}}},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        writeFile(dir / "a.dzt", vimbled(Hello, "HELLO.TXT"));
        writeFile(dir / "b.lzh", lzh("Notes.\r\n", "NOTES.TXT"));
        writeFile(dir / "afile", toBytes("a file where the output folder would go\n"));
        arcbuild::Member nameless;
        nameless.name = "";
        nameless.data = toBytes("no name\r\n");
        writeFile(dir / "nameless.arc", arcbuild::archiveFile({nameless}));
        fs::create_symlink("nowhere", dir / "dangling");
        fs::create_directories(dir / "coll");
        fs::create_symlink("nowhere", dir / "coll" / "dangling");
        ASSERT_EQ(mkfifo((dir / "coll" / "pipe").c_str(), 0600), 0);
        const Tree before = cpmxcli::readTree(dir.path());
        const auto result =
            testsupport::runProgram("/bin/sh", {"-c", c.command, CPMX_PROGRAM}, dir.path());
        EXPECT_EQ(result.exitStatus, c.exitStatus) << c.name;
        EXPECT_EQ(result.out, c.out) << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
        Tree added;
        for (const auto& [path, entry] : cpmxcli::readTree(dir.path())) {
            if (before.count(path) == 0) {
                added[path] = entry;
            }
        }
        EXPECT_EQ(added, c.added) << c.name;
    }
}

// A tree deeper than a path the system takes in one call is made, read and removed here
// folder by folder, each opened relative to the one above it.
constexpr int DeepLevels = 120;
const std::string DeepFolder(40, 'd');  // 120 levels of 41 bytes: past 4096

// Opens the folder `levels` DeepFolders below `root` (made when `make`); -1 on failure.
int openDeep(const fs::path& root, int levels, bool make) {
    int folder = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < levels && folder >= 0; ++level) {
        if (make) {
            mkdirat(folder, DeepFolder.c_str(), 0777);
        }
        const int next = openat(folder, DeepFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(folder);
        folder = next;
    }
    return folder;
}

void writeAt(int folder, const char* name, const Bytes& bytes) {
    const int fd = openat(folder, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

// The bytes of `name` in `folder`, or "missing".
std::string readAt(int folder, const char* name) {
    const int fd = openat(folder, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return "missing";
    }
    std::string text;
    char block[256];
    for (ssize_t got; (got = read(fd, block, sizeof block)) > 0;) {
        text.append(block, static_cast<std::size_t>(got));
    }
    close(fd);
    return text;
}

// Removes everything in the open folder `folder`, which it closes.
void emptyAt(int folder) {
    DIR* listing = fdopendir(folder);
    if (listing == nullptr) {
        close(folder);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(listing)) {
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") {
            names.push_back(entry->d_name);
        }
    }
    for (const std::string& name : names) {
        struct stat info {};
        if (fstatat(dirfd(listing), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(info.st_mode)) {
            emptyAt(openat(dirfd(listing), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            unlinkat(dirfd(listing), name.c_str(), AT_REMOVEDIR);
        } else {
            unlinkat(dirfd(listing), name.c_str(), 0);
        }
    }
    closedir(listing);
}

TEST(CpmxFaultsTest, TreeDeeperThanAPathIsWalkedAndMirrored) {
    ScratchDir dir;
    fs::create_directories(dir / "tree");
    const int levels[] = {1, 60, DeepLevels};
    for (const int level : levels) {
        const int folder = openDeep(dir / "tree", level, true);
        ASSERT_GE(folder, 0) << level;
        writeAt(folder, "a.dzt", vimbled("level " + std::to_string(level) + "\r\n", "A.TXT"));
        close(folder);
    }
    const auto tested = cpmx(dir, {"-t", "-q", "-r", "tree"});
    EXPECT_EQ(tested.exitStatus, 0) << tested.err;
    EXPECT_EQ(tested.err, "");
    const auto listed = cpmx(dir, {"--json", "-t", "-r", "tree"});
    EXPECT_EQ(cpmxcli::linesOf(listed.out).size(), 3u) << listed.out << listed.err;
    for (const char* jobs : {"-j1", "-j4"}) {
        const auto expanded = cpmx(dir, {jobs, "-q", "-r", "-d", "out", "tree"});
        EXPECT_EQ(expanded.exitStatus, 0) << jobs << expanded.err;
        for (const int level : levels) {
            const int folder = openDeep(dir / "out", level, false);
            EXPECT_EQ(readAt(folder, "a.txt"), "level " + std::to_string(level) + "\r\n")
                << jobs << " level " << level;
            close(folder);
        }
        // Again with -f: every output is replaced at its depth.
        const auto forced = cpmx(dir, {jobs, "-q", "-f", "-r", "-d", "out", "tree"});
        EXPECT_EQ(forced.exitStatus, 0) << jobs << forced.err;
        emptyAt(open((dir / "out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    emptyAt(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace
