// cpmx end to end on the folders of containers: each container's members go into a folder of
// their own, which no other input of the run shares, named in the order of the run whatever
// the jobs, and found again by a later run.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/cpmx_cli.h"
#include "tests/support/test_data.h"
#include "tools/arc/arc_builder.h"
#include "tools/lbr/lbr_builder.h"

namespace {

using cpmxcli::Bytes;
using cpmxcli::fileEntry;
using cpmxcli::Tree;
using cpmxcli::TreeEntry;
using testsupport::ScratchDir;
using testsupport::toBytes;

Bytes library(const std::string& text) {
    lbrbuild::Member member;
    member.name = "NOTE";
    member.extension = "TXT";
    member.data = toBytes(text);
    return lbrbuild::libraryFile({member});
}

Bytes archive(const std::string& text) {
    arcbuild::Member member;
    member.name = "NOTE.TXT";
    member.method = 2;
    member.data = toBytes(text);
    return arcbuild::archiveFile({member});
}

struct Case {
    const char* name;
    std::vector<TreeEntry> before;  // laid out in the scratch folder
    std::vector<std::string> args;  // after -v -d out
    std::string out;                // standard output
    Tree tree;                      // what out/ holds after the run
};

std::vector<Case> cases() {
    return {
        // A folder the walk mirrors keeps its name; the containers beside it take the next.
        {"ContainersBesideAFolderOfTheirName",
         {{"coll/games.lbr", library("from the library\n")},
          {"coll/games.arc", archive("from the archive\n")},
          {"coll/games/letter.dzt", cpmxcli::vimbled("a letter\n", "LETTER.TXT")}},
         {"-r", "coll"},
         "coll/games/letter.dzt -> out/games/letter.txt\n"
         "coll/games.arc: archive -> out/games~2/\n"
         "coll/games.arc: NOTE.TXT -> out/games~2/NOTE.TXT\n"
         "coll/games.lbr: library -> out/games~3/\n"
         "coll/games.lbr: NOTE.TXT -> out/games~3/NOTE.TXT\n",
         {{"games", "dir"},
          {"games/letter.txt", fileEntry(toBytes("a letter\n"))},
          {"games~2", "dir"},
          {"games~2/NOTE.TXT", fileEntry(toBytes("from the archive\n"))},
          {"games~3", "dir"},
          {"games~3/NOTE.TXT", fileEntry(toBytes("from the library\n"))}}},
        // Two containers of one name from two places: the first named keeps it.
        {"TwoContainersFromTwoPlaces",
         {{"a/games.lbr", library("first\n")}, {"b/GAMES.LBR", library("second\n")}},
         {"b/GAMES.LBR", "a/games.lbr"},
         "b/GAMES.LBR: library -> out/GAMES/\n"
         "b/GAMES.LBR: NOTE.TXT -> out/GAMES/NOTE.TXT\n"
         "a/games.lbr: library -> out/games~2/\n"
         "a/games.lbr: NOTE.TXT -> out/games~2/NOTE.TXT\n",
         {{"GAMES", "dir"},
          {"GAMES/NOTE.TXT", fileEntry(toBytes("second\n"))},
          {"games~2", "dir"},
          {"games~2/NOTE.TXT", fileEntry(toBytes("first\n"))}}},
        // A file written earlier in the run under the name, case ignored.
        {"FileWrittenEarlierInTheRun",
         {{"a.dzt", cpmxcli::vimbled("a file\n", "GAMES")}, {"GAMES.LBR", library("members\n")}},
         {"a.dzt", "GAMES.LBR"},
         "a.dzt -> out/games\n"
         "GAMES.LBR: library -> out/GAMES~2/\n"
         "GAMES.LBR: NOTE.TXT -> out/GAMES~2/NOTE.TXT\n",
         {{"games", fileEntry(toBytes("a file\n"))},
          {"GAMES~2", "dir"},
          {"GAMES~2/NOTE.TXT", fileEntry(toBytes("members\n"))}}},
        // A file that is no folder lies at the name already.
        {"FileInTheWay",
         {{"out/games", toBytes("kept\n")}, {"games.lbr", library("members\n")}},
         {"games.lbr"},
         "games.lbr: library -> out/games~2/\n"
         "games.lbr: NOTE.TXT -> out/games~2/NOTE.TXT\n",
         {{"games", fileEntry(toBytes("kept\n"))},
          {"games~2", "dir"},
          {"games~2/NOTE.TXT", fileEntry(toBytes("members\n"))}}},
        // A folder an earlier run left is written into again.
        {"FolderOfAnEarlierRun",
         {{"out/games/OLD.TXT", toBytes("old\n")}, {"games.lbr", library("members\n")}},
         {"games.lbr"},
         "games.lbr: library -> out/games/\n"
         "games.lbr: NOTE.TXT -> out/games/NOTE.TXT\n",
         {{"games", "dir"},
          {"games/OLD.TXT", fileEntry(toBytes("old\n"))},
          {"games/NOTE.TXT", fileEntry(toBytes("members\n"))}}},
    };
}

TEST(CpmxFoldersTest, EachContainerGetsAFolderOfItsOwn) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        for (const char* jobs : {"1", "4"}) {
            SCOPED_TRACE(jobs);
            ScratchDir dir;
            cpmxcli::makeTree(dir.path(), c.before);
            std::vector<std::string> args = {"-j", jobs, "-v", "-d", "out"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            const auto result = cpmxcli::cpmx(dir, args);
            EXPECT_EQ(result.exitStatus, 0) << result.err;
            EXPECT_EQ(result.out, c.out);
            EXPECT_TRUE(cpmxcli::readTree(dir / "out") == c.tree);
        }
    }
}

// A run with -n after a first one finds each container's folder again, and the JSON row of
// a container names its folder.
TEST(CpmxFoldersTest, ResumedRunFindsTheSameFolders) {
    ScratchDir dir;
    cpmxcli::makeTree(dir.path(), {{"games.lbr", library("from the library\n")},
                                   {"games.arc", archive("from the archive\n")}});
    const auto first = cpmxcli::cpmx(dir, {"-q", "-d", "out", "games.lbr", "games.arc"});
    ASSERT_EQ(first.exitStatus, 0) << first.err;
    const Tree written = cpmxcli::readTree(dir / "out");
    const auto again = cpmxcli::cpmx(dir, {"-n", "--json", "-d", "out", "games.lbr", "games.arc"});
    EXPECT_EQ(again.exitStatus, 0) << again.err;
    EXPECT_TRUE(cpmxcli::readTree(dir / "out") == written);
    const auto lines = cpmxcli::linesOf(again.out);
    ASSERT_EQ(lines.size(), 4u) << again.out;
    EXPECT_NE(lines[0].find("\"folder\":\"out/games\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("\"status\":\"skipped\""), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("\"folder\":\"out/games~2\""), std::string::npos) << lines[2];
    EXPECT_TRUE(written == (Tree{{"games", "dir"},
                                 {"games/NOTE.TXT", fileEntry(toBytes("from the library\n"))},
                                 {"games~2", "dir"},
                                 {"games~2/NOTE.TXT", fileEntry(toBytes("from the archive\n"))}}));
}

}  // namespace
