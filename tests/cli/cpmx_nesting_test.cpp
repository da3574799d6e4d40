// cpmx end to end on containers inside containers: libraries and archives of our own builders
// nested in each other, expanded in one run into folders inside their containers' folders,
// and a nest deeper than the bound kept as it stands at its last level.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/cpmx_cli.h"
#include "tests/support/test_data.h"
#include "tools/arc/arc_builder.h"
#include "tools/lbr/lbr_builder.h"
#include "tools/squeeze/squeeze_encoder.h"

namespace {

using cpmxcli::Bytes;
using cpmxcli::fileEntry;
using cpmxcli::Tree;
using testsupport::ScratchDir;
using testsupport::toBytes;
using testsupport::toText;

lbrbuild::Member inLibrary(const std::string& name, const std::string& extension,
                           const Bytes& data) {
    lbrbuild::Member m;
    m.name = name;
    m.extension = extension;
    m.data = data;
    return m;
}

Bytes squeezed(const std::string& name, const Bytes& data) {
    squeezer::SqueezeOptions options;
    options.name = name;
    return squeezer::squeezedFile(data, options);
}

// `levels` libraries, each the one member of the next, the innermost holding A.TXT.
Bytes nest(int levels, const Bytes& text) {
    Bytes inner = lbrbuild::libraryFile({inLibrary("A", "TXT", text)});
    for (int level = 1; level < levels; ++level) {
        inner = lbrbuild::libraryFile({inLibrary("L" + std::to_string(level), "LBR", inner)});
    }
    return inner;
}

struct Case {
    const char* name;
    Bytes input;        // written as in.arc
    int exitStatus;     // of every mode
    std::string err;    // standard error of -x -d out
    Tree tree;          // what out/ holds after -x -d out
    std::string typed;  // standard output of -c
    // Each JSON row of -t, "format|status|error|member" ("-" for null).
    std::vector<std::string> rows;
};

// The value of `key` in a JSON row, "-" for null or none.
std::string field(const std::vector<std::pair<std::string, cpmxcli::JsonValue>>& row,
                  const std::string& key) {
    for (const auto& [name, value] : row) {
        if (name == key) {
            return value.kind == cpmxcli::JsonValue::Kind::Null ? "-" : value.text;
        }
    }
    return "-";
}

std::vector<Case> cases() {
    const Bytes prose = testsupport::englishText(3000, 11);
    const Bytes code = testsupport::machineCode(2000, 12, 30);
    const Bytes note = toBytes("a note\r\n");
    const Bytes games = lbrbuild::libraryFile(
        {inLibrary("PROSE", "TQT", squeezed("PROSE.TXT", prose)), inLibrary("NOTE", "TXT", note)});
    const Bytes tools =
        lbrbuild::libraryFile({inLibrary("CODE", "CQM", squeezed("CODE.COM", code))});
    arcbuild::Member wrongCrc = arcbuild::member("GAMES.LBR", 2, games);
    wrongCrc.crc = 0x1234;
    const std::string deep = "in/L7/L6/L5/L4/L3/L2/L1";
    const Bytes inner = arcbuild::archiveFile({arcbuild::member("A.TXT", 2, note)});
    return {
        // A member the archive packs, squeezes or crunches is undone by its method, and what
        // that gives is expanded or opened as a stored member would be.
        {"CrunchedLibraryIsOpened",
         arcbuild::archiveFile({arcbuild::member("GAMES.LBR", 9, games)}),
         0,
         "cpmx: 1 file: 1 expanded, 0 failed, 0 skipped\n",
         {{"in", "dir"},
          {"in/GAMES", "dir"},
          {"in/GAMES/prose.txt", fileEntry(prose)},
          {"in/GAMES/NOTE.TXT", fileEntry(note)}},
         toText(prose) + toText(note),
         {"arc|ok|-|-", "lbr|ok|-|GAMES.LBR", "squeezed|ok|-|PROSE.TQT", "stored|ok|-|NOTE.TXT"}},
        {"SqueezedFileSqueezedAgainByTheArchive",
         arcbuild::archiveFile({arcbuild::member("PROSE.TQT", 4, squeezed("PROSE.TXT", prose))}),
         0,
         "cpmx: 1 file: 1 expanded, 0 failed, 0 skipped\n",
         {{"in", "dir"}, {"in/prose.txt", fileEntry(prose)}},
         toText(prose),
         {"arc|ok|-|-", "squeezed|ok|-|PROSE.TQT"}},
        {"PackedArchiveInsideAnArchive",
         arcbuild::archiveFile({arcbuild::member("INNER.ARC", 3, inner)}),
         0,
         "cpmx: 1 file: 1 expanded, 0 failed, 0 skipped\n",
         {{"in", "dir"}, {"in/INNER", "dir"}, {"in/INNER/A.TXT", fileEntry(note)}},
         toText(note),
         {"arc|ok|-|-", "arc|ok|-|INNER.ARC", "stored|ok|-|A.TXT"}},
        // Two containers of one name but for the extension keep a folder each: the later one
        // takes the first free NAME~N, as two inputs of the run do.
        {"TwoContainersOfOneNameKeepAFolderEach",
         arcbuild::archiveFile({arcbuild::member("GAMES.LBR", 2, games),
                                arcbuild::member("GAMES.ARC", 9, inner),
                                arcbuild::member("games.lbr", 2, tools)}),
         0,
         "cpmx: 1 file: 1 expanded, 0 failed, 0 skipped\n",
         {{"in", "dir"},
          {"in/GAMES", "dir"},
          {"in/GAMES/prose.txt", fileEntry(prose)},
          {"in/GAMES/NOTE.TXT", fileEntry(note)},
          {"in/GAMES~2", "dir"},
          {"in/GAMES~2/A.TXT", fileEntry(note)},
          {"in/games~3", "dir"},
          {"in/games~3/code.com", fileEntry(code)}},
         toText(prose) + toText(note) + toText(note) + toText(code),
         {"arc|ok|-|-", "lbr|ok|-|GAMES.LBR", "squeezed|ok|-|PROSE.TQT", "stored|ok|-|NOTE.TXT",
          "arc|ok|-|GAMES.ARC", "stored|ok|-|A.TXT", "lbr|ok|-|games.lbr",
          "squeezed|ok|-|CODE.CQM"}},
        // An archive of libraries of squeezed files, all of it in one run.
        {"ArchiveOfLibrariesOfSqueezedFiles",
         arcbuild::archiveFile({arcbuild::member("GAMES.LBR", 2, games),
                                arcbuild::member("TOOLS.LBR", 2, tools),
                                arcbuild::member("NOTES.TXT", 9, prose)}),
         0,
         "cpmx: 1 file: 1 expanded, 0 failed, 0 skipped\n",
         {{"in", "dir"},
          {"in/GAMES", "dir"},
          {"in/GAMES/prose.txt", fileEntry(prose)},
          {"in/GAMES/NOTE.TXT", fileEntry(note)},
          {"in/TOOLS", "dir"},
          {"in/TOOLS/code.com", fileEntry(code)},
          {"in/NOTES.TXT", fileEntry(prose)}},
         toText(prose) + toText(note) + toText(code) + toText(prose),
         {"arc|ok|-|-", "lbr|ok|-|GAMES.LBR", "squeezed|ok|-|PROSE.TQT", "stored|ok|-|NOTE.TXT",
          "lbr|ok|-|TOOLS.LBR", "squeezed|ok|-|CODE.CQM", "lzw13|ok|-|NOTES.TXT"}},
        // A squeezed file the archive stores as it stands is expanded, as a library's is.
        {"SqueezedFileStoredInAnArchive",
         arcbuild::archiveFile({arcbuild::member("PROSE.TQT", 2, squeezed("PROSE.TXT", prose))}),
         0,
         "cpmx: 1 file: 1 expanded, 0 failed, 0 skipped\n",
         {{"in", "dir"}, {"in/prose.txt", fileEntry(prose)}},
         toText(prose),
         {"arc|ok|-|-", "squeezed|ok|-|PROSE.TQT"}},
        // The archive's CRC of a library it holds is tested; the library is still opened.
        {"WrongCrcOfANestedLibrary",
         arcbuild::archiveFile({wrongCrc}),
         1,
         "cpmx: in.arc: GAMES.LBR: member CRC error\n"
         "cpmx: 1 file: 0 expanded, 1 failed, 0 skipped\n",
         {{"in", "dir"},
          {"in/GAMES", "dir"},
          {"in/GAMES/prose.txt", fileEntry(prose)},
          {"in/GAMES/NOTE.TXT", fileEntry(note)}},
         toText(prose) + toText(note),
         {"arc|ok|-|-", "lbr|failed|member CRC error|GAMES.LBR", "squeezed|ok|-|PROSE.TQT",
          "stored|ok|-|NOTE.TXT"}},
        // Eight containers deep: the archive and seven libraries are opened, the eighth
        // library is kept as it stands.
        {"DeeperThanTheBoundIsKeptWhole",
         arcbuild::archiveFile({arcbuild::member("L8.LBR", 2, nest(8, note))}),
         0,
         "cpmx: 1 file: 1 expanded, 0 failed, 0 skipped\n",
         {{"in", "dir"},
          {"in/L8", "dir"},
          {"in/L8/L7", "dir"},
          {"in/L8/L7/L6", "dir"},
          {"in/L8/L7/L6/L5", "dir"},
          {"in/L8/L7/L6/L5/L4", "dir"},
          {"in/L8/L7/L6/L5/L4/L3", "dir"},
          {"in/L8/L7/L6/L5/L4/L3/L2", "dir"},
          {"in/L8/L7/L6/L5/L4/L3/L2/L1.LBR", fileEntry(nest(1, note))}},
         toText(nest(1, note)),
         {"arc|ok|-|-", "lbr|ok|-|L8.LBR", "lbr|ok|-|L7.LBR", "lbr|ok|-|L6.LBR", "lbr|ok|-|L5.LBR",
          "lbr|ok|-|L4.LBR", "lbr|ok|-|L3.LBR", "lbr|ok|-|L2.LBR", "stored|ok|-|L1.LBR"}},
        // Seven deep, the innermost's member comes out.
        {"SevenLibrariesDeepAllOpened",
         arcbuild::archiveFile({arcbuild::member("L7.LBR", 2, nest(7, note))}),
         0,
         "cpmx: 1 file: 1 expanded, 0 failed, 0 skipped\n",
         {{"in", "dir"},
          {"in/L7", "dir"},
          {"in/L7/L6", "dir"},
          {"in/L7/L6/L5", "dir"},
          {"in/L7/L6/L5/L4", "dir"},
          {"in/L7/L6/L5/L4/L3", "dir"},
          {"in/L7/L6/L5/L4/L3/L2", "dir"},
          {"in/L7/L6/L5/L4/L3/L2/L1", "dir"},
          {deep + "/A.TXT", fileEntry(note)}},
         toText(note),
         {"arc|ok|-|-", "lbr|ok|-|L7.LBR", "lbr|ok|-|L6.LBR", "lbr|ok|-|L5.LBR", "lbr|ok|-|L4.LBR",
          "lbr|ok|-|L3.LBR", "lbr|ok|-|L2.LBR", "lbr|ok|-|L1.LBR", "stored|ok|-|A.TXT"}},
    };
}

TEST(CpmxNestingTest, EachNestInEachMode) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        testsupport::writeFile(dir / "in.arc", c.input);
        const auto result = cpmxcli::cpmx(dir, {"-d", "out", "in.arc"});
        EXPECT_EQ(result.exitStatus, c.exitStatus);
        EXPECT_EQ(result.err, c.err);
        const Tree left = cpmxcli::readTree(dir / "out");
        std::string names;
        for (const auto& [path, entry] : left) {
            names += path + (entry == "dir" ? "/" : "") + " ";
        }
        EXPECT_TRUE(left == c.tree) << names;
        const auto typed = cpmxcli::cpmx(dir, {"-c", "in.arc"});
        EXPECT_EQ(typed.exitStatus, c.exitStatus);
        EXPECT_TRUE(typed.out == c.typed);
        const auto json = cpmxcli::cpmx(dir, {"-t", "--json", "in.arc"});
        EXPECT_EQ(json.exitStatus, c.exitStatus);
        const auto lines = cpmxcli::linesOf(json.out);
        ASSERT_EQ(lines.size(), c.rows.size()) << json.out;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto row = cpmxcli::parseJsonObject(lines[i]);
            ASSERT_TRUE(row.has_value()) << lines[i];
            EXPECT_EQ(field(*row, "format") + "|" + field(*row, "status") + "|" +
                          field(*row, "error") + "|" + field(*row, "member"),
                      c.rows[i])
                << lines[i];
        }
    }
}

// The folder each container inside another goes into is shown as a container's folder on
// the command line is: after its -v line, and in its JSON object.
TEST(CpmxNestingTest, TheFolderOfANestedContainerIsShown) {
    const Bytes note = toBytes("a note\r\n");
    const Bytes games = lbrbuild::libraryFile({inLibrary("NOTE", "TXT", note)});
    const Bytes inner = arcbuild::archiveFile({arcbuild::member("A.TXT", 2, note)});
    ScratchDir dir;
    testsupport::writeFile(dir / "in.arc",
                           arcbuild::archiveFile({arcbuild::member("GAMES.LBR", 2, games),
                                                  arcbuild::member("GAMES.ARC", 3, inner)}));
    const auto result = cpmxcli::cpmx(dir, {"-v", "-d", "out", "in.arc"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out,
              "in.arc: archive -> out/in/\n"
              "in.arc: GAMES.LBR: library -> out/in/GAMES/\n"
              "in.arc: NOTE.TXT -> out/in/GAMES/NOTE.TXT\n"
              "in.arc: GAMES.ARC: archive -> out/in/GAMES~2/\n"
              "in.arc: A.TXT -> out/in/GAMES~2/A.TXT\n");
    const auto json = cpmxcli::cpmx(dir, {"--json", "-f", "-d", "out", "in.arc"});
    const auto lines = cpmxcli::linesOf(json.out);
    ASSERT_EQ(lines.size(), 5u) << json.out;
    const auto row = cpmxcli::parseJsonObject(lines[3]);
    ASSERT_TRUE(row.has_value()) << lines[3];
    EXPECT_EQ(field(*row, "member"), "GAMES.ARC");
    EXPECT_EQ(field(*row, "folder"), "out/in/GAMES~2");
}

// --no-expand keeps a container inside a container as it stands.
TEST(CpmxNestingTest, NoExpandKeepsANestedLibraryWhole) {
    const Bytes games = lbrbuild::libraryFile({inLibrary("NOTE", "TXT", toBytes("a note\r\n"))});
    ScratchDir dir;
    testsupport::writeFile(dir / "in.arc",
                           arcbuild::archiveFile({arcbuild::member("GAMES.LBR", 2, games)}));
    const auto result = cpmxcli::cpmx(dir, {"--no-expand", "-d", "out", "in.arc"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(cpmxcli::readTree(dir / "out") ==
                (Tree{{"in", "dir"}, {"in/GAMES.LBR", fileEntry(games)}}));
}

}  // namespace
