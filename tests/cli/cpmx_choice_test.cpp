// cpmx end to end on what a rescue asks of it: only some members of a container (--member),
// outputs written beside the files whose names they would take (--rename), and texts made
// ready for today's systems (--text).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/cpmx_cli.h"
#include "tools/arc/arc_builder.h"
#include "tools/cpmdisk/disk_builder.h"
#include "tools/lbr/lbr_builder.h"
#include "tools/squeeze/squeeze_encoder.h"

namespace {

using cpmxcli::cpmx;
using cpmxcli::fileEntry;
using cpmxcli::filled;
using cpmxcli::lzh;
using cpmxcli::Tree;
using cpmxcli::vimbled;
using testsupport::Bytes;
using testsupport::ScratchDir;
using testsupport::toBytes;
using testsupport::writeFile;

const std::string Letter = "Dear Margaret,\r\nthe disks came.\r\n";
const std::string Notes = "Notes, kept in an LZH file.\r\n";
const std::string Plain = "plain\r\n";
const std::string Inside = "inside\r\n";

lbrbuild::Member inLibrary(const std::string& name, const std::string& extension,
                           const Bytes& data) {
    lbrbuild::Member m;
    m.name = name;
    m.extension = extension;
    m.data = data;
    return m;
}

Bytes squeezed(const std::string& name, const std::string& data) {
    squeezer::SqueezeOptions options;
    options.name = name;
    return squeezer::squeezedFile(toBytes(data), options);
}

// A library of a vimbled, an LZH and a stored file, and a library inside it.
Bytes sampleLibrary() {
    return lbrbuild::libraryFile(
        {inLibrary("LETTER", "DZT", vimbled(Letter, "LETTER.TXT")),
         inLibrary("NOTES", "LZH", lzh(Notes, "NOTES.TXT")),
         inLibrary("PLAIN", "TXT", toBytes(Plain)),
         inLibrary("DOCS", "LBR",
                   lbrbuild::libraryFile({inLibrary("INSIDE", "DOC", toBytes(Inside))}))});
}

// A disk of the PCW's 180K format: user 0 holds PLAIN.TXT and NOTE.DZT, user 3 DOCS.LBR and
// README.TXT.
Bytes sampleDisk() {
    diskbuild::DiskBuilder builder(diskbuild::pcw180());
    const auto add = [&builder](std::uint8_t user, const char* name, const char* type,
                                const Bytes& data) {
        diskbuild::File file;
        file.user = user;
        file.name = name;
        file.type = type;
        file.data = data;
        builder.addFile(file);
    };
    add(0, "PLAIN", "TXT", toBytes(Plain));
    add(0, "NOTE", "DZT", vimbled(Letter, "NOTE.TXT"));
    add(3, "DOCS", "LBR", lbrbuild::libraryFile({inLibrary("INSIDE", "DOC", toBytes(Inside))}));
    add(3, "README", "TXT", toBytes(Inside));
    return builder.image();
}

TEST(CpmxChoiceTest, MemberTakesOnlyTheMembersThatMatch) {
    ScratchDir dir;
    writeFile(dir / "lib.lbr", sampleLibrary());
    writeFile(dir / "in.arc",
              arcbuild::archiveFile({arcbuild::member("A.TXT", 2, toBytes(Plain)),
                                     arcbuild::member("B.DOC", 9, toBytes(Letter)),
                                     arcbuild::member("C.TXT", 3, toBytes(Notes))}));
    writeFile(dir / "disk.img", sampleDisk());
    writeFile(dir / "a.dzt", vimbled(Letter, "A.TXT"));
    const struct {
        const char* name;
        std::vector<std::string> arguments;  // after -v -d out
        int exitStatus;
        std::string out;
        std::string err;
        Tree tree;  // what out/ holds
    } cases[] = {
        {"OneMemberOfALibrary",
         {"--member", "*.DZT", "lib.lbr"},
         0,
         "lib.lbr: library -> out/lib/\nlib.lbr: LETTER.DZT -> out/lib/letter.txt\n",
         "cpmx: 1 file: 1 expanded, 0 failed, 0 skipped\n",
         {{"lib", "dir"}, {"lib/letter.txt", fileEntry(toBytes(Letter))}}},
        // Repeatable, any case; a library among the members taken is taken whole, though
        // what it holds matches no pattern.
        {"SeveralPatternsAndANestedLibraryTakenWhole",
         {"--member", "plain.txt", "--member=docs.*", "lib.lbr"},
         0,
         "lib.lbr: library -> out/lib/\nlib.lbr: PLAIN.TXT -> out/lib/PLAIN.TXT\n"
         "lib.lbr: DOCS.LBR: library -> out/lib/DOCS/\n"
         "lib.lbr: INSIDE.DOC -> out/lib/DOCS/INSIDE.DOC\n",
         "cpmx: 1 file: 1 expanded, 0 failed, 0 skipped\n",
         {{"lib", "dir"},
          {"lib/PLAIN.TXT", fileEntry(toBytes(Plain))},
          {"lib/DOCS", "dir"},
          {"lib/DOCS/INSIDE.DOC", fileEntry(toBytes(Inside))}}},
        // As a file that is not there: said, failed, and nothing of it written.
        {"NoMemberMatches",
         {"--member", "*.COM", "lib.lbr", "a.dzt"},
         1,
         "lib.lbr: failed\na.dzt -> out/a.txt\n",
         "cpmx: lib.lbr: no member matches --member\n"
         "cpmx: 2 files: 1 expanded, 1 failed, 0 skipped\n",
         {{"a.txt", fileEntry(toBytes(Letter))}}},
        // The members of an archive, whatever their methods.
        {"MembersOfAnArchive",
         {"--member", "?.TXT", "in.arc"},
         0,
         "in.arc: archive -> out/in/\nin.arc: A.TXT -> out/in/A.TXT\n"
         "in.arc: C.TXT -> out/in/C.TXT\n",
         "cpmx: 1 file: 1 expanded, 0 failed, 0 skipped\n",
         {{"in", "dir"},
          {"in/A.TXT", fileEntry(toBytes(Plain))},
          {"in/C.TXT", fileEntry(toBytes(Notes))}}},
        // A pattern without a user matches in every user; "3:" only in user 3.
        {"FilesOfADiskInEveryUser",
         {"--member", "*.TXT", "disk.img"},
         0,
         "disk.img: disk image, format pcw-180k, confidence 100% -> out/disk/\n"
         "disk.img: PLAIN.TXT -> out/disk/PLAIN.TXT\n"
         "disk.img: README.TXT -> out/disk/user3/README.TXT\n",
         "cpmx: 1 file: 1 expanded, 0 failed, 0 skipped\n",
         {{"disk", "dir"},
          {"disk/PLAIN.TXT", fileEntry(toBytes(Plain))},
          {"disk/user3", "dir"},
          {"disk/user3/README.TXT", fileEntry(toBytes(Inside))}}},
        {"FilesOfOneUser",
         {"--member", "3:*", "disk.img"},
         0,
         "disk.img: disk image, format pcw-180k, confidence 100% -> out/disk/\n"
         "disk.img: DOCS.LBR: library -> out/disk/user3/DOCS/\n"
         "disk.img: INSIDE.DOC -> out/disk/user3/DOCS/INSIDE.DOC\n"
         "disk.img: README.TXT -> out/disk/user3/README.TXT\n",
         "cpmx: 1 file: 1 expanded, 0 failed, 0 skipped\n",
         {{"disk", "dir"},
          {"disk/user3", "dir"},
          {"disk/user3/DOCS", "dir"},
          {"disk/user3/DOCS/INSIDE.DOC", fileEntry(toBytes(Inside))},
          {"disk/user3/README.TXT", fileEntry(toBytes(Inside))}}},
        {"NoFileOfThatUser",
         {"--member", "0:DOCS.LBR", "disk.img"},
         1,
         "disk.img: failed\n",
         "cpmx: disk.img: no member matches --member\n"
         "cpmx: 1 file: 0 expanded, 1 failed, 0 skipped\n",
         {}},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(dir / "out");
        std::vector<std::string> arguments{"-v", "-d", "out"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto result = cpmx(dir, arguments);
        EXPECT_EQ(result.exitStatus, c.exitStatus) << c.name;
        EXPECT_EQ(result.out, c.out) << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
        EXPECT_EQ(cpmxcli::readTree(dir / "out"), c.tree) << c.name;
    }

    // -c with one member taken gives its bytes alone; -l and -t list and test only those.
    const auto typed = cpmx(dir, {"-c", "--member", "NOTES.LZH", "lib.lbr"});
    EXPECT_EQ(typed.exitStatus, 0) << typed.err;
    EXPECT_EQ(typed.out, Notes);
    const auto listed = cpmx(dir, {"-l", "--member", "*.LZH", "lib.lbr"});
    EXPECT_EQ(listed.exitStatus, 0) << listed.err;
    const auto lines = cpmxcli::linesOf(listed.out);
    ASSERT_EQ(lines.size(), 4u) << listed.out;  // the heading, the library, NOTES.LZH, totals
    EXPECT_EQ(lines[2].rfind("lzh ", 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find("NOTES.LZH"), std::string::npos) << lines[2];
    const auto tested = cpmx(dir, {"-t", "-v", "--member", "*.LZH", "lib.lbr"});
    EXPECT_EQ(tested.exitStatus, 0) << tested.err;
    EXPECT_EQ(tested.out, "lib.lbr: library\nlib.lbr: NOTES.LZH: ok\n");
}

TEST(CpmxChoiceTest, RenameWritesBesideANameTaken) {
    const Bytes twins = lbrbuild::libraryFile(
        {inLibrary("SAME", "TXT", toBytes(Plain)), inLibrary("SAME", "TXT", toBytes(Inside))});
    const struct {
        const char* name;
        std::vector<cpmxcli::TreeEntry> tree;
        std::vector<std::string> arguments;  // after --rename -v
        std::string out;
        Tree added;
    } cases[] = {
        // A file there already, and an earlier output of the run: the first free number.
        {"FileThereAndAnEarlierOutput",
         {{"a.dzt", vimbled(Letter, "LETTER.TXT")},
          {"b.dzt", vimbled(Notes, "LETTER.TXT")},
          {"letter.txt", toBytes("old")}},
         {"a.dzt", "b.dzt"},
         "a.dzt -> letter~2.txt (numbered: the name is taken)\n"
         "b.dzt -> letter~3.txt (numbered: the name is taken)\n",
         {{"letter~2.txt", fileEntry(toBytes(Letter))},
          {"letter~3.txt", fileEntry(toBytes(Notes))}}},
        // Case ignored, as a system that ignores it would take the names.
        {"EarlierOutputInAnotherCase",
         {{"a.lzh", lzh(Notes, "LETTER.TXT")}, {"b.dzt", vimbled(Letter, "LETTER.TXT")}},
         {"a.lzh", "b.dzt"},
         "a.lzh -> LETTER.TXT\nb.dzt -> letter~2.txt (numbered: the name is taken)\n",
         {{"LETTER.TXT", fileEntry(filled(Notes))}, {"letter~2.txt", fileEntry(toBytes(Letter))}}},
        // The input itself, and a folder, take the name too.
        {"TheInputItselfAndAFolder",
         {{"letter.txt", vimbled(Letter, "LETTER.TXT")},
          {"notes.txt/keep", toBytes("x")},
          {"n.dzt", vimbled(Notes, "NOTES.TXT")}},
         {"letter.txt", "n.dzt"},
         "letter.txt -> letter~2.txt (numbered: the name is taken)\n"
         "n.dzt -> notes~2.txt (numbered: the name is taken)\n",
         {{"letter~2.txt", fileEntry(toBytes(Letter))},
          {"notes~2.txt", fileEntry(toBytes(Notes))}}},
        // Two members of one name in a library.
        {"TwoMembersOfOneName",
         {{"twins.lbr", twins}},
         {"twins.lbr"},
         "twins.lbr: library -> twins/\ntwins.lbr: SAME.TXT -> twins/SAME.TXT\n"
         "twins.lbr: SAME.TXT -> twins/SAME~2.TXT (numbered: the name is taken)\n",
         {{"twins", "dir"},
          {"twins/SAME.TXT", fileEntry(toBytes(Plain))},
          {"twins/SAME~2.TXT", fileEntry(toBytes(Inside))}}},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        cpmxcli::makeTree(dir.path(), c.tree);
        Tree expected = cpmxcli::readTree(dir.path());
        for (const auto& [path, entry] : c.added) {
            expected[path] = entry;
        }
        std::vector<std::string> arguments{"--rename", "-v"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto result = cpmx(dir, arguments);
        EXPECT_EQ(result.exitStatus, 0) << c.name << result.err;
        EXPECT_EQ(result.out, c.out) << c.name;
        EXPECT_EQ(cpmxcli::readTree(dir.path()), expected) << c.name;
    }
    // JSON names the output taken, and says it is numbered.
    ScratchDir dir;
    writeFile(dir / "a.dzt", vimbled(Letter, "LETTER.TXT"));
    writeFile(dir / "letter.txt", toBytes("old"));
    const auto json = cpmx(dir, {"--rename", "--json", "a.dzt"});
    EXPECT_EQ(json.exitStatus, 0) << json.err;
    EXPECT_NE(json.out.find("\"output\":\"letter~2.txt\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"numbered\":true"), std::string::npos) << json.out;
    const auto plain = cpmx(dir, {"--json", "-f", "a.dzt"});
    EXPECT_EQ(plain.out.find("numbered"), std::string::npos) << plain.out;
}

TEST(CpmxChoiceTest, TextOutputsGetLfLineEndsWithoutTheirFill) {
    ScratchDir dir;
    const std::string binary("bytes\0\x01\x02\r\n", 10);
    writeFile(dir / "notes.lzh", lzh(Notes + Notes, "NOTES.TXT"));  // with its record fill
    writeFile(dir / "bin.dzt", vimbled(binary, "BIN.DAT"));
    writeFile(dir / "marked.dzt", vimbled("one\r\n\x1Atwo\r\n", "MARKED.TXT"));
    writeFile(dir / "read.tqt", squeezed("READ.ME", "read\r\nme\r\n\x1A\x1A\x1A"));
    writeFile(dir / "lib.lbr",
              lbrbuild::libraryFile({inLibrary("PLAIN", "TXT", toBytes(Plain + "\x1A\x1A")),
                                     inLibrary("LETTER", "DZT", vimbled(Letter, "LETTER.TXT"))}));
    writeFile(dir / "in.arc",
              arcbuild::archiveFile({arcbuild::member("B.DOC", 9, toBytes(Letter))}));
    const auto result = cpmx(dir, {"--text", "-v", "-d", "out", "notes.lzh", "bin.dzt",
                                   "marked.dzt", "read.tqt", "lib.lbr", "in.arc"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out,
              "notes.lzh -> out/NOTES.TXT (text)\n"
              "bin.dzt -> out/bin.dat\n"
              "marked.dzt -> out/marked.txt\n"  // text after its end mark: not a text
              "read.tqt -> out/read.me (text)\n"
              "lib.lbr: library -> out/lib/\n"
              "lib.lbr: PLAIN.TXT -> out/lib/PLAIN.TXT (text)\n"
              "lib.lbr: LETTER.DZT -> out/lib/letter.txt (text)\n"
              "in.arc: archive -> out/in/\n"
              "in.arc: B.DOC -> out/in/B.DOC (text)\n");
    const std::string letter = "Dear Margaret,\nthe disks came.\n";
    EXPECT_EQ(cpmxcli::readTree(dir / "out"),
              (Tree{{"NOTES.TXT", fileEntry(toBytes("Notes, kept in an LZH file.\n"
                                                    "Notes, kept in an LZH file.\n"))},
                    {"bin.dat", fileEntry(toBytes(binary))},
                    {"marked.txt", fileEntry(toBytes("one\r\n\x1Atwo\r\n"))},
                    {"read.me", fileEntry(toBytes("read\nme\n"))},
                    {"lib", "dir"},
                    {"lib/PLAIN.TXT", fileEntry(toBytes("plain\n"))},
                    {"lib/letter.txt", fileEntry(toBytes(letter))},
                    {"in", "dir"},
                    {"in/B.DOC", fileEntry(toBytes(letter))}}));

    // To standard output too; JSON says which outputs are text, and keeps the size expanded.
    const auto typed = cpmx(dir, {"--text", "-c", "notes.lzh", "bin.dzt"});
    EXPECT_EQ(typed.out, "Notes, kept in an LZH file.\nNotes, kept in an LZH file.\n" + binary);
    const auto json = cpmx(dir, {"--text", "--json", "-d", "json", "notes.lzh", "bin.dzt"});
    const auto lines = cpmxcli::linesOf(json.out);
    ASSERT_EQ(lines.size(), 2u) << json.out;
    EXPECT_NE(lines[0].find("\"expanded\":" + std::to_string(2 * Notes.size())), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find("\"text\":true"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].find("\"text\""), std::string::npos) << lines[1];
    // Testing is not writing: nothing of --text shows.
    const auto tested = cpmx(dir, {"--text", "-t", "-v", "notes.lzh"});
    EXPECT_EQ(tested.out, "notes.lzh: ok\n");
}

}  // namespace
