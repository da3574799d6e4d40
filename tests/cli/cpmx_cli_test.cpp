// cpmx end to end: the built program in a scratch tree, its exit status, both output streams
// and every file it leaves, byte for byte. One table of trees and runs covers detection, the
// walk, the output place, the name rules and the refusals; the damaged files of each kind
// are run in each mode; the JSON lines are read member by member.

#include "tests/cli/cpmx_cli.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "formats/vimbled/code_stream.h"
#include "tests/support/test_data.h"
#include "tests/support/test_support.h"
#include "tools/lzh/lzh_encoder.h"
#include "tools/vimble/vimble_encoder.h"

namespace {

namespace fs = std::filesystem;
using cpmxcli::cpmx;
using cpmxcli::fileEntry;
using cpmxcli::filled;
using cpmxcli::JsonNull;
using cpmxcli::jsonNumber;
using cpmxcli::jsonString;
using cpmxcli::JsonValue;
using cpmxcli::lzh;
using cpmxcli::Tree;
using cpmxcli::TreeEntry;
using cpmxcli::UsageLine;
using cpmxcli::vimbled;
using testsupport::Bytes;
using testsupport::ScratchDir;
using testsupport::toBytes;

// The three texts differ, so the bytes of an output tell which input it came from. Notes is 29
// bytes long, so its LZH expansion on disk is expected as one 128-byte record with 99 bytes of
// 0x1A behind the text, while Hello from a vimbled file is expected as its bare 18 bytes.
const std::string Hello = "Hello from CP/M.\r\n";
const std::string Notes = "Notes, kept in an LZH file.\r\n";
const std::string Other = "Another file that records the same name.\r\n";

// One row of the table in TreesAndRuns. The rows use designated initializers, which must name the
// members in the order declared here, so moving a member means reordering the rows as well.
struct TreeCase {
    const char* name;
    // The two-part form {path, bytes} makes a file, and {path, {}} an empty one. A third,
    // non-empty string makes a symbolic link whose target is relative to the link's own folder, as
    // in "../victim.txt" below out.
    std::vector<TreeEntry> tree;  // made before the run
    std::vector<std::string> arguments;
    int exitStatus;
    // Both streams are compared whole, so the order of the lines counts as well as their text.
    std::string out;
    std::string err;
    // Laid over the tree as it was before the run, by path. It can add an entry or replace one but
    // cannot express a removal, so a run that deletes something fails its case. New folders need
    // their own "dir" entry.
    Tree added;  // what the run adds or changes; everything else must stay as it was
    // The case holds only where names differ by case, symbolic links are kept and a name is
    // its bytes, not for the Windows build under wine (names beyond ASCII are in its code
    // page).
    bool posixOnly = false;
};

TEST(CpmxCliTest, TreesAndRuns) {
    const Bytes hello = vimbled(Hello, "HELLO.TXT[1984]");
    const Bytes notes = lzh(Notes, "NOTES.DOC");
    const std::string dir = "dir";
    const TreeCase cases[] = {
        {.name = "BothFormatsUnderMisleadingExtensions",
         .tree = {{"a.lzh", hello}, {"b.dzt", notes}},
         .arguments = {"-v", "a.lzh", "b.dzt"},
         .exitStatus = 0,
         .out = "a.lzh -> hello.txt\nb.dzt -> NOTES.DOC\n",
         .err = "cpmx: 2 files: 2 expanded, 0 failed, 0 skipped\n",
         .added = {{"hello.txt", fileEntry(toBytes(Hello))},
                   {"NOTES.DOC", fileEntry(filled(Notes))}}},
        {.name = "NamedFilesOfNeitherFormatFail",
         .tree = {{"plain.txt", toBytes("just text")},
                  {"empty.dat", {}},
                  {"sig.dat", {0x76}},
                  {"other.dat", {0x76, 0x00, 0, 0}},
                  {"a.dzt", hello}},
         .arguments = {"plain.txt", "empty.dat", "sig.dat", "other.dat", "a.dzt"},
         .exitStatus = 1,
         .out = "",
         .err = "cpmx: plain.txt: not a vimbled, LZH or squeezed file, an LBR library, an ARC "
                "archive or a CP/M disk image\n"
                "cpmx: empty.dat: empty file\n"
                "cpmx: sig.dat: not a vimbled, LZH or squeezed file, an LBR library, an ARC "
                "archive or a CP/M disk image\n"
                "cpmx: other.dat: not a vimbled, LZH or squeezed file, an LBR library, an ARC "
                "archive or a CP/M disk image\n"
                "cpmx: 5 files: 1 expanded, 4 failed, 0 skipped\n",
         .added = {{"hello.txt", fileEntry(toBytes(Hello))}}},
        {.name = "NestedFoldersMirroredUnderDir",
         .tree = {{"coll/a.dzt", vimbled(Hello, "A.TXT")},
                  {"coll/B.dzt", vimbled(Notes, "UPPER.TXT")},
                  {"coll/sub/deeper/b.lzh", lzh(Notes, "B.TXT")},
                  {"coll/sub/readme", toBytes("not compressed")},
                  {"coll/z.dzt", vimbled(Other, "Z.TXT")}},
         .arguments = {"-r", "-v", "-d", "out", "coll"},
         .exitStatus = 0,
         .out = "coll/B.dzt -> out/upper.txt\n"
                "coll/a.dzt -> out/a.txt\n"
                "coll/sub/deeper/b.lzh -> out/sub/deeper/B.TXT\n"
                "coll/sub/readme: skipped, not a vimbled, LZH or squeezed file, an LBR library, "
                "an ARC archive or a CP/M disk image\n"
                "coll/z.dzt -> out/z.txt\n",
         .err = "cpmx: 5 files: 4 expanded, 0 failed, 1 skipped\n",
         .added = {{"out", "dir"},
                   {"out/upper.txt", fileEntry(toBytes(Notes))},
                   {"out/a.txt", fileEntry(toBytes(Hello))},
                   {"out/sub", "dir"},
                   {"out/sub/deeper", "dir"},
                   {"out/sub/deeper/B.TXT", fileEntry(filled(Notes))},
                   {"out/z.txt", fileEntry(toBytes(Other))}}},
        {.name = "NamesBeyondAsciiAreWalkedLast",
         .tree = {{"coll/z.dzt", vimbled(Other, "Z.TXT")},
                  {"coll/\xC3\xA9t\xC3\xA9.dzt", vimbled(Hello, "ETE.TXT")}},
         .arguments = {"-r", "-v", "-d", "out", "coll"},
         .exitStatus = 0,
         .out = "coll/z.dzt -> out/z.txt\n"
                "coll/\xC3\xA9t\xC3\xA9.dzt -> out/ete.txt\n",  // bytes above 'z' come last
         .err = "cpmx: 2 files: 2 expanded, 0 failed, 0 skipped\n",
         .added = {{"out", "dir"},
                   {"out/ete.txt", fileEntry(toBytes(Hello))},
                   {"out/z.txt", fileEntry(toBytes(Other))}},
         .posixOnly = true},
        {.name = "WalkWithoutDirMirrorsIntoTheCurrentFolder",
         .tree = {{"coll/sub/x.dzt", vimbled(Hello, "X.TXT")}, {"coll/y.lzh", notes}},
         .arguments = {"-r", "coll/"},
         .exitStatus = 0,
         .out = "",
         .err = "cpmx: 2 files: 2 expanded, 0 failed, 0 skipped\n",
         .added = {{"sub", "dir"},
                   {"sub/x.txt", fileEntry(toBytes(Hello))},
                   {"NOTES.DOC", fileEntry(filled(Notes))}}},
        {.name = "LinksToFoldersAreNotFollowedLinksToFilesAre",
         .tree = {{"other/c.dzt", vimbled(Hello, "C.TXT")},
                  {"coll/folder", {}, "../other"},
                  {"coll/file.lnk", {}, "../other/c.dzt"},
                  {"coll/dangling", {}, "../nowhere"}},
         .arguments = {"-r", "-v", "-d", "out", "coll"},
         .exitStatus = 0,
         .out = "coll/dangling: skipped, a dangling symbolic link\n"
                "coll/file.lnk -> out/c.txt\n"
                "coll/folder: skipped, a symbolic link to a folder, not followed\n",
         .err = "cpmx: 3 files: 1 expanded, 0 failed, 2 skipped\n",
         .added = {{"out", "dir"}, {"out/c.txt", fileEntry(toBytes(Hello))}},
         .posixOnly = true},
        {.name = "DirIsMadeWithItsParents",
         .tree = {{"a.dzt", hello}},
         .arguments = {"-d", "new/deeper/", "a.dzt"},
         .exitStatus = 0,
         .out = "",
         .err = "cpmx: 1 file: 1 expanded, 0 failed, 0 skipped\n",
         .added = {{"new", "dir"},
                   {"new/deeper", "dir"},
                   {"new/deeper/hello.txt", fileEntry(toBytes(Hello))}}},
        {.name = "DirThatIsAFile",
         .tree = {{"a.dzt", hello}, {"out", toBytes("a file")}},
         .arguments = {"-d", "out", "a.dzt"},
         .exitStatus = 1,
         .out = "",
         .err = "cpmx: out: cannot make the output folder: Not a directory\n"
                "cpmx: 1 file: 0 expanded, 1 failed, 0 skipped\n",
         .added = {}},
        {.name = "ExistingOutputKeptWithoutForce",
         .tree = {{"a.dzt", hello}, {"hello.txt", toBytes("old")}, {"b.lzh", notes}},
         .arguments = {"a.dzt", "b.lzh"},
         .exitStatus = 1,
         .out = "",
         .err = "cpmx: a.dzt: hello.txt exists (-f replaces it)\n"
                "cpmx: 2 files: 1 expanded, 1 failed, 0 skipped\n",
         .added = {{"NOTES.DOC", fileEntry(filled(Notes))}}},
        {.name = "ExistingOutputReplacedWithForce",
         .tree = {{"a.dzt", hello}, {"hello.txt", toBytes("old")}},
         .arguments = {"-f", "a.dzt"},
         .exitStatus = 0,
         .out = "",
         .err = "cpmx: 1 file: 1 expanded, 0 failed, 0 skipped\n",
         .added = {{"hello.txt", fileEntry(toBytes(Hello))}}},
        {.name = "TwoInputsRecordingOneNameWithoutForce",
         .tree = {{"a.dzt", hello}, {"b.dzt", vimbled(Other, "HELLO.TXT")}},
         .arguments = {"a.dzt", "b.dzt"},
         .exitStatus = 1,
         .out = "",
         .err = "cpmx: b.dzt: hello.txt was written by this run already\n"
                "cpmx: 2 files: 1 expanded, 1 failed, 0 skipped\n",
         .added = {{"hello.txt", fileEntry(toBytes(Hello))}}},
        {.name = "TwoInputsRecordingOneNameWithForce",
         .tree = {{"a.dzt", hello}, {"b.dzt", vimbled(Other, "HELLO.TXT")}, {"c.dzt", hello}},
         .arguments = {"-f", "-d", dir, "a.dzt", "b.dzt", "a.dzt"},
         .exitStatus = 1,
         .out = "",
         .err = "cpmx: b.dzt: dir/hello.txt was written by this run already\n"
                "cpmx: a.dzt: dir/hello.txt was written by this run already\n"
                "cpmx: 3 files: 1 expanded, 2 failed, 0 skipped\n",
         .added = {{"dir", "dir"}, {"dir/hello.txt", fileEntry(toBytes(Hello))}}},
        {.name = "NamesThatWouldLeaveDir",
         .tree = {{"e1.dzt", vimbled(Hello, "../EVIL.TXT")},
                  {"e2.lzh", lzh(Hello, "..\\EVIL")},
                  {"e3.dzt", vimbled(Hello, "..")},
                  {"e4.lzh", lzh(Hello, "C:X.TXT")},
                  {"e5.dzt", vimbled(Hello, "")},
                  {"e6.lzh", lzh(Hello, "/ETC/X")},
                  {"e7.dzt", vimbled(Hello, ".")}},
         .arguments = {"-d", "out", "e1.dzt", "e2.lzh", "e3.dzt", "e4.lzh", "e5.dzt", "e6.lzh",
                       "e7.dzt"},
         // Each is written under a name made from the refused one; the names of no letter
         // at all are one name, "unnamed", which only the first of them gets.
         .exitStatus = 1,
         .out = "",
         .err = "cpmx: e5.dzt: out/unnamed was written by this run already\n"
                "cpmx: e7.dzt: out/unnamed was written by this run already\n"
                "cpmx: 7 files: 5 expanded, 2 failed, 0 skipped\n",
         .added = {{"out", "dir"},
                   {"out/_._e", fileEntry(toBytes(Hello))},
                   {"out/_._EV", fileEntry(cpmxcli::filled(Hello))},
                   {"out/unnamed", fileEntry(toBytes(Hello))},
                   {"out/C_X.TXT", fileEntry(cpmxcli::filled(Hello))},
                   {"out/_ETC_X", fileEntry(cpmxcli::filled(Hello))}}},
        {.name = "LinkAtOutputNameIsNotFollowed",
         .tree = {{"a.dzt", hello},
                  {"victim.txt", toBytes("precious")},
                  {"out/hello.txt", {}, "../victim.txt"}},
         .arguments = {"-d", "out", "a.dzt"},
         .exitStatus = 1,
         .out = "",
         .err = "cpmx: a.dzt: out/hello.txt exists (-f replaces it)\n"
                "cpmx: 1 file: 0 expanded, 1 failed, 0 skipped\n",
         .added = {}},
        {.name = "LinkAtOutputNameIsReplacedWithForce",
         .tree = {{"a.dzt", hello},
                  {"victim.txt", toBytes("precious")},
                  {"out/hello.txt", {}, "../victim.txt"},
                  {"out/NOTES.DOC", {}, "../nowhere/at/all"},
                  {"b.lzh", notes}},
         .arguments = {"-f", "-d", "out", "a.dzt", "b.lzh"},
         .exitStatus = 0,
         .out = "",
         .err = "cpmx: 2 files: 2 expanded, 0 failed, 0 skipped\n",
         .added = {{"out/hello.txt", fileEntry(toBytes(Hello))},
                   {"out/NOTES.DOC", fileEntry(filled(Notes))}}},
        {.name = "OutputNeverReplacesTheInput",
         .tree = {{"readme", vimbled(Hello, "README")}, {"sub/README", lzh(Hello, "README")}},
         .arguments = {"-f", "readme", "-d", "sub", "sub/README"},
         .exitStatus = 1,
         .out = "",
         .err = "cpmx: sub/README: sub/README is the input itself\n"
                "cpmx: 2 files: 1 expanded, 1 failed, 0 skipped\n",
         .added = {{"sub/readme", fileEntry(toBytes(Hello))}},
         .posixOnly = true},
        {.name = "OutputNeverReplacesTheInputItself",
         .tree = {{"readme", vimbled(Hello, "README")}},
         .arguments = {"-f", "readme"},
         .exitStatus = 1,
         .out = "",
         .err = "cpmx: readme: readme is the input itself\n"
                "cpmx: 1 file: 0 expanded, 1 failed, 0 skipped\n",
         .added = {}},
        {.name = "ForceNeverReplacesAnotherInputOfTheRun",
         .tree = {{"coll/a.dzt", vimbled(Hello, "B.DZT")},
                  {"coll/b.dzt", vimbled(Notes, "A.DZT")},
                  {"coll/c.dzt", vimbled(Other, "OLD.TXT")},
                  {"coll/old.txt", toBytes("an earlier expansion")}},
         .arguments = {"-f", "-r", "-d", "coll", "coll"},
         .exitStatus = 1,
         .out = "",
         .err = "cpmx: coll/a.dzt: coll/b.dzt is a compressed input of this run\n"
                "cpmx: coll/b.dzt: coll/a.dzt is a compressed input of this run\n"
                "cpmx: 4 files: 1 expanded, 2 failed, 1 skipped\n",
         .added = {{"coll/old.txt", fileEntry(toBytes(Other))}}},
        {.name = "OutputNameThatIsAFolder",
         .tree = {{"a.dzt", hello}, {"hello.txt/inside", toBytes("x")}},
         .arguments = {"-f", "a.dzt"},
         .exitStatus = 1,
         .out = "",
         .err = "cpmx: a.dzt: hello.txt is a folder\n"
                "cpmx: 1 file: 0 expanded, 1 failed, 0 skipped\n",
         .added = {}},
        {.name = "FolderNamedWithoutWalk",
         .tree = {{"coll/a.dzt", hello}},
         .arguments = {"coll"},
         .exitStatus = 1,
         .out = "",
         .err = "cpmx: coll: is a folder (-r walks it)\n"
                "cpmx: 1 file: 0 expanded, 1 failed, 0 skipped\n",
         .added = {}},
        {.name = "MissingFileFailsAndTheRunGoesOn",
         .tree = {{"a.dzt", hello}},
         .arguments = {"in\x1B[2J.dzt", "a.dzt"},
         .exitStatus = 1,
         .out = "",
         .err = "cpmx: in\\x1B[2J.dzt: cannot open: No such file or directory\n"
                "cpmx: 2 files: 1 expanded, 1 failed, 0 skipped\n",
         .added = {{"hello.txt", fileEntry(toBytes(Hello))}}},
        {.name = "ControlBytesInAnOutputNameBecomeUnderscores",
         .tree = {{"h.dzt", vimbled(Hello, "BELL\x07\x1B[31m.TXT")},
                  {"l.lzh", lzh(Notes, "\x1B]0;HI\x07")}},
         .arguments = {"-v", "h.dzt", "l.lzh"},
         .exitStatus = 0,
         .out = "h.dzt -> bell__[31m.txt\nl.lzh -> _]0;HI_\n",
         .err = "cpmx: 2 files: 2 expanded, 0 failed, 0 skipped\n",
         .added = {{"bell__[31m.txt", fileEntry(toBytes(Hello))},
                   {"_]0;HI_", fileEntry(filled(Notes))}}},
        {.name = "DoubleDashEndsTheOptions",
         .tree = {{"-x.dzt", hello}},
         .arguments = {"-v", "--", "-x.dzt"},
         .exitStatus = 0,
         .out = "-x.dzt -> hello.txt\n",
         .err = "cpmx: 1 file: 1 expanded, 0 failed, 0 skipped\n",
         .added = {{"hello.txt", fileEntry(toBytes(Hello))}}},
        {.name = "OptionsAfterNames",
         .tree = {{"a.dzt", hello}},
         .arguments = {"a.dzt", "-t", "-v"},
         .exitStatus = 0,
         .out = "a.dzt: ok\n",
         .err = "cpmx: 1 file: 1 tested, 0 failed, 0 skipped\n",
         .added = {}},
        {.name = "TestAndListWriteNothing",
         .tree = {{"a.dzt", hello}, {"b.lzh", notes}},
         .arguments = {"-t", "-d", "never", "a.dzt", "b.lzh"},
         .exitStatus = 0,
         .out = "",
         .err = "cpmx: 2 files: 2 tested, 0 failed, 0 skipped\n",
         .added = {}},
        {.name = "StandardOutputWithoutRecordFill",
         .tree = {{"a.dzt", hello}, {"b.lzh", lzh(Notes, "../../ETC/PASSWD")}},
         .arguments = {"-c", "a.dzt", "b.lzh"},
         .exitStatus = 0,
         .out = Hello + Notes,
         .err = "cpmx: 2 files: 2 expanded, 0 failed, 0 skipped\n",
         .added = {}},
        {.name = "QuietKeepsOnlyTheMessages",
         .tree = {{"a.dzt", hello}, {"p", toBytes("plain")}},
         .arguments = {"-q", "-r", "p", "a.dzt"},
         .exitStatus = 1,
         .out = "",
         .err = "cpmx: p: not a vimbled, LZH or squeezed file, an LBR library, an ARC archive or a "
                "CP/M disk image\n",
         .added = {{"hello.txt", fileEntry(toBytes(Hello))}}},
    };
    for (const auto& c : cases) {
        if (c.posixOnly && testsupport::runsWrapped()) {
            continue;
        }
        ScratchDir scratch;
        cpmxcli::makeTree(scratch.path(), c.tree);
        Tree expected = cpmxcli::readTree(scratch.path());
        for (const auto& [path, entry] : c.added) {
            expected[path] = entry;
        }
        const auto result = cpmx(scratch, c.arguments);
        EXPECT_EQ(result.exitStatus, c.exitStatus) << c.name;
        EXPECT_EQ(result.out, c.out) << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
        EXPECT_EQ(cpmxcli::readTree(scratch.path()), expected) << c.name;
    }
}

TEST(CpmxCliTest, WalkOrderIsByBytes) {
    // Upper case before lower case, and a name with bytes above 0x7F after every ASCII one.
    ScratchDir scratch;
    cpmxcli::makeTree(scratch.path(), {{"coll/b.dzt", vimbled(Hello, "B.TXT")},
                                       {"coll/\xC3\xA9t\xC3\xA9.dzt", vimbled(Hello, "E.TXT")},
                                       {"coll/Z.dzt", vimbled(Hello, "Z.TXT")},
                                       {"coll/_.dzt", vimbled(Hello, "U.TXT")}});
    const auto result = cpmx(scratch, {"-t", "-v", "-r", "coll"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out,
              "coll/Z.dzt: ok\ncoll/_.dzt: ok\ncoll/b.dzt: ok\ncoll/\xC3\xA9t\xC3\xA9.dzt: ok\n");
    EXPECT_EQ(result.err, "cpmx: 4 files: 4 tested, 0 failed, 0 skipped\n");
}

TEST(CpmxCliTest, UsageErrorsHelpAndVersion) {
    const struct {
        std::vector<std::string> arguments;
        std::string problem;  // the first line on standard error
    } usageErrors[] = {
        {{}, "no FILE given"},
        {{"-v"}, "no FILE given"},
        {{"-x", "-t", "a"}, "-x, -t and -l exclude each other (but -l -t lists by decoding)"},
        {{"-l", "-x", "a"}, "-x, -t and -l exclude each other (but -l -t lists by decoding)"},
        {{"-f", "-n", "a"}, "-f and -n exclude each other"},
        {{"--ver", "a"}, "ambiguous option --ver (--verbose, --version)"},
        {{"-q", "-v", "a"}, "-q and -v exclude each other"},
        {{"-c", "-t", "a"}, "-c goes with -x only"},
        {{"-c", "--json", "a"}, "-c and --json both write to standard output"},
        {{"-c", "-d", "out", "a"}, "-c creates no file, so -d has nothing to do"},
        {{"-z", "a"}, "unknown option -z"},
        {{"--bogus", "a"}, "unknown option --bogus"},
        {{"--json=1", "a"}, "unknown option --json=1"},
        {{"--\x1B[2J", "a"}, "unknown option --\\x1B[2J"},
        {{"a", "-d"}, "-d needs the name of a folder"},
        {{"-d", "", "a"}, "-d needs the name of a folder"},
        {{"a", "-j"}, "-j needs a number of jobs from 1 to 256"},
        {{"a", "--jobs"}, "-j needs a number of jobs from 1 to 256"},
        {{"-j", "0", "a"}, "-j takes a number of jobs from 1 to 256, not \"0\""},
        {{"-j", "257", "a"}, "-j takes a number of jobs from 1 to 256, not \"257\""},
        {{"-j", "99999999999999999999", "a"},
         "-j takes a number of jobs from 1 to 256, not \"99999999999999999999\""},
        {{"--jobs=", "a"}, "-j takes a number of jobs from 1 to 256, not \"\""},
        {{"-j", "-1", "a"}, "-j takes a number of jobs from 1 to 256, not \"-1\""},
        {{"-j", "+2", "a"}, "-j takes a number of jobs from 1 to 256, not \"+2\""},
        {{"-j", "2x", "a"}, "-j takes a number of jobs from 1 to 256, not \"2x\""},
        {{"-j", " 2", "a"}, "-j takes a number of jobs from 1 to 256, not \" 2\""},
        {{"-j", "\x1B[2J", "a"}, "-j takes a number of jobs from 1 to 256, not \"\\x1B[2J\""},
        {{"--j", "a"}, "ambiguous option --j (--jobs, --json)"},
        {{"a", "--exclude"}, "--exclude needs a pattern"},
        {{"a", "--member"}, "--member needs a pattern"},
        {{"--member=", "a"}, "--member needs a pattern"},
        {{"--member", "3:", "a"}, "--member needs a pattern after the user area"},
        {{"--member", "32:*.COM", "a"}, "--member takes a user area from 0 to 31, not \"32\""},
        {{"--rename", "-f", "a"}, "--rename and -f exclude each other"},
        {{"-n", "--ren", "a"}, "--rename and -n exclude each other"},
        {{"--te", "a"}, "ambiguous option --te (--test, --text)"},
    };
    for (const auto& c : usageErrors) {
        ScratchDir scratch;
        const auto result = cpmx(scratch, c.arguments);
        EXPECT_EQ(result.exitStatus, 2) << c.problem;
        EXPECT_EQ(result.out, "") << c.problem;
        EXPECT_EQ(result.err, "cpmx: " + c.problem + "\n" + UsageLine) << c.problem;
        EXPECT_EQ(scratch.entries(), std::vector<std::string>{}) << c.problem;
    }

    ScratchDir scratch;
    const auto help = cpmx(scratch, {"--help", "-v"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind(UsageLine, 0), 0u);
    for (const char* option :
         {"-x  --extract ", "-t  --test ", "-l  --list ", "-d DIR  --directory=DIR",
          "-c  --stdout ", "-f  --force ", "-n  --skip-existing ", "-r  --recursive ",
          "-q  --quiet ", "-v  --verbose ", "-j N  --jobs=N ", "--json ", "--no-expand ",
          "--exclude PATTERN ", "--member PATTERN ", "--rename ", "--text ", "-h  --help ",
          "-V  --version "}) {
        EXPECT_NE(help.out.find(std::string("\n  ") + option), std::string::npos) << option;
    }
    // Every kind of input, in lines that fit the terminal.
    EXPECT_NE(help.out.find("ARC archives"), std::string::npos) << help.out;
    for (const std::string& line : cpmxcli::linesOf(help.out)) {
        EXPECT_LT(line.size(), 80u) << line;
    }
    const auto version = cpmx(scratch, {"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.out, "cpmx 1.0.0\n");
    EXPECT_EQ(version.err, "");
}

// A damaged input of each kind, run in each mode.
struct Damage {
    // Used in failure messages only. The rows in damagedInputs are filled by position, so a member
    // added or moved here shifts the values of all of them.
    const char* name;
    // The names end in .dat, which says nothing about the format, so the runs depend on detection
    // by content.
    const char* file;  // the input's name in the scratch tree
    // Its size, after the damage, is what the listing and the JSON member "compressed" must show.
    Bytes input;
    const char* format;  // in listings and JSON
    // Compared without the 0x1A record fill for LZH inputs too, unlike the undamaged LZH files in
    // TreesAndRuns.
    std::string data;    // the whole expansion of the undamaged file
    bool exact;          // all of data comes out; otherwise a prefix of it
    // When false, no output name is expected in any mode, -c writes nothing and the expanded size
    // is "-" or null. An -x run still makes the -d folder.
    bool decodes;        // decoding begins, so an output is made
    // The same text is expected on standard error and in the JSON member "error", so both must
    // stay in step.
    const char* message;
    const char* output;  // the output name
    // Can be known even when decoding never begins: LzhCutHeader still reports HDR.DOC. Empty
    // stands for no name, shown as "-" in the listing and null in JSON.
    const char* name_;   // the recorded name
    const char* check;   // the listing's check column
    // Null when the data ended or broke off before a checksum could be compared, which is a
    // different outcome from "bad".
    JsonValue checksum;
    // Null when the header was cut, since the revision could not be read.
    JsonValue revision;
};

// Takes the bytes by value, so the caller's file stays whole. `dropped` must not exceed the size:
// the subtraction is unsigned and would wrap to a huge length.
Bytes cut(Bytes bytes, std::size_t dropped) {
    bytes.resize(bytes.size() - dropped);
    return bytes;
}

std::vector<Damage> damagedInputs() {
    const std::string prose = testsupport::toText(testsupport::englishText(6000, 3));
    vimble::FileOptions wrongSum;
    wrongSum.name = "SUM.TXT";
    wrongSum.checksum = 0x1234;
    lzhencoder::FileOptions lzhWrongSum;
    lzhWrongSum.nameField = lzhencoder::nameField("SUM.DOC");
    lzhWrongSum.checksum = 0x4321;
    // "AB", then a code above the table's entries.
    vimble::FileOptions invalidName;
    invalidName.name = "BAD.TXT";
    Bytes invalid = vimble::vimbledHeader(invalidName);
    vimble::CodeWriter codes;
    codes.put('A', 9);
    codes.put('B', 9);
    codes.put(300, 9);
    codes.put(vimble::EndCode, 9);
    for (const std::uint8_t b : codes.finish()) {
        invalid.push_back(b);
    }
    const std::string noise =
        testsupport::toText(testsupport::noise(2 * vimbled::InputBlockSize, 7));
    const Bytes edgeFile = vimbled(noise, "EDGE.TXT");
    return {
        {"VimbledChecksum", "v1.dat", vimble::vimbledFile(toBytes(prose), wrongSum), "vimbled",
         prose, true, true, "checksum error", "sum.txt", "SUM.TXT", "bad", jsonString("bad"),
         jsonNumber(0x20)},
        {"VimbledInvalidCode", "v2.dat", invalid, "vimbled", "AB", true, true,
         "invalid code stream", "bad.txt", "BAD.TXT", "-", JsonNull, jsonNumber(0x20)},
        {"VimbledCutPayload", "v3.dat", cut(vimbled(prose, "CUT.TXT"), 40), "vimbled", prose, false,
         true, "unexpected end of input", "cut.txt", "CUT.TXT", "-", JsonNull, jsonNumber(0x20)},
        // Cut where a block of the decoder's read-ahead ends: noise grows under LZW, so the
        // file is longer than two blocks.
        {"VimbledCutAtBlockEdge", "v5.dat",
         Bytes(edgeFile.begin(), edgeFile.begin() + 2 * static_cast<long>(vimbled::InputBlockSize)),
         "vimbled", noise, false, true, "unexpected end of input", "edge.txt", "EDGE.TXT", "-",
         JsonNull, jsonNumber(0x20)},
        {"VimbledCutName",
         "v4.dat",
         {0x76, 0xFE, 'A', 'B'},
         "vimbled",
         "",
         true,
         false,
         "the name field is too long or cut short",
         "",
         "",
         "-",
         JsonNull,
         JsonNull},
        {"LzhChecksum", "l1.dat", lzhencoder::lzhFile(toBytes(prose), lzhWrongSum), "lzh", prose,
         true, true, "checksum error", "SUM.DOC", "SUM.DOC", "bad", jsonString("bad"),
         jsonNumber(0x20)},
        {"LzhCutPayload", "l2.dat", cut(lzh(prose, "CUT.DOC"), 40), "lzh", prose, false, true,
         "unexpected end of input", "CUT.DOC", "CUT.DOC", "-", JsonNull, jsonNumber(0x20)},
        {"LzhCutHeader", "l3.dat", cut(lzh(prose, "HDR.DOC"), lzh(prose, "HDR.DOC").size() - 12),
         "lzh", "", true, false, "the input ends inside the header", "", "HDR.DOC", "-", JsonNull,
         JsonNull},
    };
}

// Splits a listing line at its runs of blanks.
std::vector<std::string> fieldsOf(const std::string& line) {
    // Tracing "lzh  0x20": the first field spans 0 to 3, the search then skips both blanks to 5,
    // and no further blank is found, so the second ends at 9. Blank columns vanish, which is why
    // the listing's "-" for a missing value matters to the field count.
    std::vector<std::string> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t start = line.find_first_not_of(' ', at);
        // Only blanks are left, as at the end of a padded line; without this check start would be
        // npos and substr would throw.
        if (start == std::string::npos) {
            break;
        }
        std::size_t end = line.find(' ', start);
        // The last field has no blank behind it, so it runs to the end of the line.
        end = end == std::string::npos ? line.size() : end;
        fields.push_back(line.substr(start, end - start));
        at = end;
    }
    return fields;
}

// The expansion a damaged input gave: all of it, or a prefix, as the case says.
void expectExpansion(const Damage& d, const Bytes& got, const std::string& mode) {
    const Bytes whole = toBytes(d.data);
    if (d.exact) {
        // firstDifference adds a short account of the mismatch, as the expansions run to thousands
        // of bytes.
        EXPECT_EQ(got, whole) << d.name << mode << ": " << testsupport::firstDifference(whole, got);
    } else {
        // Strictly less, since a cut file must lose something. It has to be an ASSERT: with more
        // bytes than expected, the iterator on the next line would pass the end of `whole`. It
        // leaves this helper alone, and the calling test goes on. An empty result passes as a
        // prefix.
        ASSERT_LT(got.size(), whole.size()) << d.name << mode;
        EXPECT_EQ(got, Bytes(whole.begin(), whole.begin() + static_cast<long>(got.size())))
            << d.name << mode;
    }
}

TEST(CpmxCliTest, DamagedFilesInEachMode) {
    for (const Damage& d : damagedInputs()) {
        const std::string in = d.file;
        const std::string message = "cpmx: " + in + ": " + d.message;
        // The run's summary on standard error after the message: one file, failed.
        const auto summary = [](const char* done) {
            return std::string("cpmx: 1 file: 0 ") + done + ", 1 failed, 0 skipped\n";
        };
        {  // -x: a damaged input keeps what it gave under the real name, and fails
            ScratchDir scratch;
            testsupport::writeFile(scratch / in, d.input);
            const auto result = cpmx(scratch, {"-d", "out", in});
            EXPECT_EQ(result.exitStatus, 1) << d.name;
            EXPECT_EQ(result.out, "") << d.name;
            const std::string kept =
                d.decodes ? std::string(" (kept as out/") + d.output + ")" : "";
            EXPECT_EQ(result.err, message + kept + "\n" + summary("expanded")) << d.name;
            const std::vector<std::string> expected =
                d.decodes ? std::vector<std::string>{d.output} : std::vector<std::string>{};
            std::vector<std::string> left;
            for (const auto& entry : fs::directory_iterator(scratch / "out")) {
                left.push_back(entry.path().filename().string());
            }
            EXPECT_EQ(left, expected) << d.name;  // no temporary file stays
            if (d.decodes) {
                expectExpansion(d, testsupport::readFile(scratch / "out" / d.output), " -x");
            }
        }
        {  // -t and -lt: the message, and with -lt the listing line; nothing written
            for (const char* mode : {"-t", "-lt"}) {
                ScratchDir scratch;
                testsupport::writeFile(scratch / in, d.input);
                const auto result = cpmx(scratch, {mode, in});
                EXPECT_EQ(result.exitStatus, 1) << d.name << mode;
                EXPECT_EQ(result.err,
                          message + "\n" + summary(std::string(mode) == "-t" ? "tested" : "listed"))
                    << d.name << mode;
                EXPECT_EQ(scratch.entries(), std::vector<std::string>{in}) << d.name << mode;
                if (std::string(mode) == "-t") {
                    EXPECT_EQ(result.out, "") << d.name;
                    continue;
                }
                // The listing's heading and totals around the file's line.
                auto lines = cpmxcli::linesOf(result.out);
                ASSERT_EQ(lines.size(), 3u) << d.name << ": " << result.out;
                EXPECT_EQ(lines[0].rfind("format ", 0), 0u) << lines[0];
                EXPECT_EQ(lines[2].rfind("total ", 0), 0u) << lines[2];
                lines.erase(lines.begin());
                const auto fields = fieldsOf(lines[0]);
                ASSERT_EQ(fields.size(), 7u) << lines[0];
                EXPECT_EQ(fields[0], d.format) << lines[0];
                EXPECT_EQ(fields[1], d.revision == JsonNull ? "-" : "0x20") << lines[0];
                EXPECT_EQ(fields[2], std::to_string(d.input.size())) << lines[0];
                if (!d.decodes) {
                    EXPECT_EQ(fields[3], "-") << lines[0];
                } else if (d.exact) {
                    EXPECT_EQ(fields[3], std::to_string(d.data.size())) << lines[0];
                }
                EXPECT_EQ(fields[4], d.check) << lines[0];
                EXPECT_EQ(fields[5], *d.name_ == '\0' ? "-" : d.name_) << lines[0];
                EXPECT_EQ(fields[6], in) << lines[0];
            }
        }
        {  // -c: what was expanded reaches standard output, and the file fails
            ScratchDir scratch;
            testsupport::writeFile(scratch / in, d.input);
            const auto result = cpmx(scratch, {"-c", in});
            EXPECT_EQ(result.exitStatus, 1) << d.name;
            EXPECT_EQ(result.err, message + "\n" + summary("expanded")) << d.name;
            if (d.decodes) {
                expectExpansion(d, toBytes(result.out), " -c");
            } else {
                EXPECT_EQ(result.out, "") << d.name;
            }
        }
        {  // --json, expanding and testing
            for (const bool testing : {false, true}) {
                ScratchDir scratch;
                testsupport::writeFile(scratch / in, d.input);
                std::vector<std::string> arguments{"--json", in};
                if (testing) {
                    arguments.insert(arguments.begin(), "-t");
                }
                const auto result = cpmx(scratch, arguments);
                EXPECT_EQ(result.exitStatus, 1) << d.name;
                EXPECT_EQ(result.err,
                          message +
                              (testing || !d.decodes ? std::string()
                                                     : std::string(" (kept as ") + d.output + ")") +
                              "\n" + summary(testing ? "tested" : "expanded"))
                    << d.name;
                const auto lines = cpmxcli::linesOf(result.out);
                ASSERT_EQ(lines.size(), 1u) << d.name;
                const auto members = cpmxcli::parseJsonObject(lines[0]);
                ASSERT_TRUE(members.has_value()) << lines[0];
                ASSERT_EQ(members->size(), 12u) << lines[0];
                const std::pair<std::string, JsonValue> expected[] = {
                    {"path", jsonString(in)},
                    {"format", jsonString(d.format)},
                    {"name", *d.name_ == '\0' ? JsonNull : jsonString(d.name_)},
                    {"stamp", JsonNull},
                    {"revision", d.revision},
                    {"output", testing || !d.decodes ? JsonNull : jsonString(d.output)},
                    {"compressed", jsonNumber(d.input.size())},
                    {"expanded", (*members)[7].second},  // checked below
                    {"checksum", d.checksum},
                    {"status", jsonString("failed")},
                    {"error", jsonString(d.message)},
                    {"member", JsonNull},
                };
                for (std::size_t i = 0; i < 12; ++i) {
                    EXPECT_EQ((*members)[i].first, expected[i].first) << lines[0];
                    EXPECT_EQ((*members)[i].second, expected[i].second)
                        << d.name << " " << expected[i].first << ": " << lines[0];
                }
                const JsonValue& expanded = (*members)[7].second;
                if (!d.decodes) {
                    EXPECT_EQ(expanded, JsonNull) << lines[0];
                } else if (d.exact) {
                    EXPECT_EQ(expanded, jsonNumber(d.data.size())) << lines[0];
                } else {
                    ASSERT_EQ(expanded.kind, JsonValue::Kind::Number) << lines[0];
                    EXPECT_LT(std::stoul(expanded.text), d.data.size()) << lines[0];
                }
            }
        }
    }
}

}  // namespace
