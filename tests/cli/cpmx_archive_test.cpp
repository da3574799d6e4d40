// cpmx end to end on ARC archives: a table of good and damaged archives of our own builder,
// each run with -x, -t, -lt, -c and --json, comparing the exit status, both output streams and
// the files left; then archives made by arc, run as a black box, expanded to their files.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/calendar.h"
#include "tests/cli/cpmx_cli.h"
#include "tests/support/test_data.h"
#include "tools/arc/arc_builder.h"
#include "tools/lbr/lbr_builder.h"

namespace {

using cpmxcli::Bytes;
using cpmxcli::fileEntry;
using cpmxcli::Tree;
using testsupport::ScratchDir;
using testsupport::toBytes;
using testsupport::toText;

using arcbuild::member;

// One archive and what cpmx must do with it in each mode. EachArchiveInEachMode walks the table
// that cases() builds. The rows are also what tells that test whether the input is recognised: a
// first row beginning "arc|" means an archive, and the other rows then follow in member order.
struct Case {
    const char* name;
    Bytes input;        // written as in.arc
    int exitStatus;     // of -x; of the other modes too unless readingStatus says otherwise
    std::string err;    // standard error of -x -d out
    Tree tree;          // what out/ holds after -x -d out
    std::string typed;  // standard output of -c
    // Each JSON line's format, status, error and member, "format|status|error|member" ("-"
    // for null).
    std::vector<std::string> rows;
    // A negative value means "the same as exitStatus". It is set to 0 where only writing fails,
    // such as a refused output name or a second member of one name: expanding then gives 1, but
    // testing, listing and typing give 0. It stands last so that a table entry can leave it out.
    int readingStatus = -1;
};

// Makes a JSON null comparable with the "-" in Case::rows. Strings and numbers give their text
// unchanged.
std::string text(const cpmxcli::JsonValue& value) {
    return value.kind == cpmxcli::JsonValue::Kind::Null ? "-" : value.text;
}

std::vector<Case> cases() {
    const Bytes prose = testsupport::englishText(9000, 1);
    const Bytes code = testsupport::machineCode(7000, 2, 30);
    const Bytes runs = testsupport::runs(5000, 3, 0x90, 400);
    const Bytes note = toBytes("a note\r\n");

    arcbuild::Member wrongCrc = member("WRONG.CRC", 9, prose);
    wrongCrc.crc = 0x1234;
    arcbuild::Member width13 = member("WIDE.DAT", 8, prose);
    Bytes wide = arcbuild::codedData(width13);
    wide[0] = 13;
    width13.stored = wide;
    arcbuild::Member early = member("EARLY.DAT", 5, note);
    early.stored = note;
    arcbuild::Member information = member("COMMENT", 20, note);
    information.stored = note;
    arcbuild::Member highBit = member("G\xC1ME.DAT", 2, note);

    // Damage between two members: bytes that are no header, a marker among them.
    Bytes damaged = arcbuild::memberBytes(member("FIRST.TXT", 3, runs));
    // No marker where the header should be; then markers, but not of a plausible header.
    const Bytes junk = {0x00, 'j', 'u', 'n', 'k', 0x1A, 0x63, 0x00, 0x1A, 0x1A};
    damaged.insert(damaged.end(), junk.begin(), junk.end());
    const Bytes second = arcbuild::archiveFile({member("SECOND.TXT", 9, prose)});
    damaged.insert(damaged.end(), second.begin(), second.end());

    // Cut inside the last member's data, and inside a header.
    Bytes cutData =
        arcbuild::archiveFile({member("A.TXT", 2, note), member("B.TXT", 2, prose)}, false);
    cutData.resize(cutData.size() - 1000);
    Bytes keptOfB(prose.begin(), prose.end() - 1000);
    Bytes cutHeader = arcbuild::archiveFile({member("A.TXT", 2, note)}, false);
    const Bytes next = arcbuild::memberBytes(member("B.TXT", 2, prose));
    cutHeader.insert(cutHeader.end(), next.begin(), next.begin() + 20);

    lbrbuild::Member inner;
    inner.name = "IN";
    inner.extension = "LIB";
    inner.data = note;
    const Bytes library = lbrbuild::libraryFile({inner});

    return {
        {"EveryMethod",
         arcbuild::archiveFile({member("OLD.TXT", 1, note), member("PROSE.TXT", 2, prose),
                                member("RUNS.DAT", 3, runs), member("SQ.TXT", 4, prose),
                                member("CODE.COM", 8, code), member("RUNS.LZW", 9, runs)}),
         0,
         "cpmx: 1 file: 1 expanded, 0 failed, 0 skipped\n",
         {{"in", "dir"},
          {"in/OLD.TXT", fileEntry(note)},
          {"in/PROSE.TXT", fileEntry(prose)},
          {"in/RUNS.DAT", fileEntry(runs)},
          {"in/SQ.TXT", fileEntry(prose)},
          {"in/CODE.COM", fileEntry(code)},
          {"in/RUNS.LZW", fileEntry(runs)}},
         toText(note) + toText(prose) + toText(runs) + toText(prose) + toText(code) + toText(runs),
         {"arc|ok|-|-", "stored|ok|-|OLD.TXT", "stored|ok|-|PROSE.TXT", "packed|ok|-|RUNS.DAT",
          "squeezed|ok|-|SQ.TXT", "lzw12|ok|-|CODE.COM", "lzw13|ok|-|RUNS.LZW"}},
        // The end marker alone: no member's header tells it for an archive.
        {"EndMarkerAlone",
         arcbuild::archiveFile({}),
         1,
         "cpmx: in.arc: not a vimbled, LZH or squeezed file, an LBR library, an ARC archive or a "
         "CP/M disk image\n"
         "cpmx: 1 file: 0 expanded, 1 failed, 0 skipped\n",
         {},
         "",
         {"-|failed|not a vimbled, LZH or squeezed file, an LBR library, an ARC archive or a CP/M "
          "disk image|-"}},
        {"WrongCrcKeepsTheExpansion",
         arcbuild::archiveFile({wrongCrc, member("NEXT.TXT", 2, note)}),
         1,
         "cpmx: in.arc: WRONG.CRC: member CRC error (kept as out/in/WRONG.CRC)\n"
         "cpmx: 1 file: 0 expanded, 1 failed, 0 skipped\n",
         {{"in", "dir"}, {"in/WRONG.CRC", fileEntry(prose)}, {"in/NEXT.TXT", fileEntry(note)}},
         toText(prose) + toText(note),
         {"arc|ok|-|-", "lzw13|failed|member CRC error|WRONG.CRC", "stored|ok|-|NEXT.TXT"}},
        {"MethodsNotSupportedAndInformationItems",
         arcbuild::archiveFile({early, width13, information, member("LAST.TXT", 2, note)}),
         1,
         "cpmx: in.arc: EARLY.DAT: unsupported method 5\n"
         "cpmx: in.arc: WIDE.DAT: unsupported code width 13\n"
         "cpmx: 1 file: 0 expanded, 1 failed, 0 skipped\n",
         {{"in", "dir"}, {"in/LAST.TXT", fileEntry(note)}},
         toText(note),
         {"arc|ok|-|-", "-|failed|unsupported method 5|EARLY.DAT",
          "lzw12|failed|unsupported code width 13|WIDE.DAT",
          "-|skipped|an information item of the archive, not a file|COMMENT",
          "stored|ok|-|LAST.TXT"}},
        {"DamageBetweenMembersIsPassedOver",
         damaged,
         1,
         "cpmx: in.arc: 10 bytes of damage passed over to reach the next member\n"
         "cpmx: 1 file: 0 expanded, 1 failed, 0 skipped\n",
         {{"in", "dir"}, {"in/FIRST.TXT", fileEntry(runs)}, {"in/SECOND.TXT", fileEntry(prose)}},
         toText(runs) + toText(prose),
         {"arc|failed|10 bytes of damage passed over to reach the next member|-",
          "packed|ok|-|FIRST.TXT", "lzw13|ok|-|SECOND.TXT"}},
        {"CutInsideAMember",
         cutData,
         1,
         "cpmx: in.arc: the archive ends inside a member's data\n"
         "cpmx: in.arc: B.TXT: the member runs past the end of the archive (kept as "
         "out/in/B.TXT)\n"
         "cpmx: 1 file: 0 expanded, 1 failed, 0 skipped\n",
         {{"in", "dir"}, {"in/A.TXT", fileEntry(note)}, {"in/B.TXT", fileEntry(keptOfB)}},
         toText(note) + toText(keptOfB),
         {"arc|failed|the archive ends inside a member's data|-", "stored|ok|-|A.TXT",
          "stored|failed|the member runs past the end of the archive|B.TXT"}},
        {"CutInsideAHeader",
         cutHeader,
         1,
         "cpmx: in.arc: the archive ends inside a member's header\n"
         "cpmx: 1 file: 0 expanded, 1 failed, 0 skipped\n",
         {{"in", "dir"}, {"in/A.TXT", fileEntry(note)}},
         toText(note),
         {"arc|failed|the archive ends inside a member's header|-", "stored|ok|-|A.TXT"}},
        {"NamesLeavingTheFolderAndBitSeven",
         arcbuild::archiveFile({member("..", 2, note), member("A/B", 2, note), highBit}),
         // Written under names made from the refused ones.
         0,
         "cpmx: 1 file: 1 expanded, 0 failed, 0 skipped\n",
         {{"in", "dir"},
          {"in/unnamed", fileEntry(note)},
          {"in/A_B", fileEntry(note)},
          {"in/GAME.DAT", fileEntry(note)}},
         toText(note) + toText(note) + toText(note),
         // Testing and typing name no file.
         {"arc|ok|-|-", "stored|ok|-|..", "stored|ok|-|A/B", "stored|ok|-|GAME.DAT"},
         0},
        {"TwoMembersOfOneName",
         arcbuild::archiveFile({member("SAME.TXT", 2, note), member("SAME.TXT", 9, prose)}),
         1,
         "cpmx: in.arc: SAME.TXT: out/in/SAME.TXT was written by this run already\n"
         "cpmx: 1 file: 0 expanded, 1 failed, 0 skipped\n",
         {{"in", "dir"}, {"in/SAME.TXT", fileEntry(note)}},
         toText(note) + toText(prose),
         {"arc|ok|-|-", "stored|ok|-|SAME.TXT", "lzw13|ok|-|SAME.TXT"},
         0},
        // A library inside an archive is opened, into a folder of its own inside the archive's.
        {"LibraryInsideIsOpened",
         arcbuild::archiveFile({member("INNER.LBR", 2, library)}),
         0,
         "cpmx: 1 file: 1 expanded, 0 failed, 0 skipped\n",
         {{"in", "dir"}, {"in/INNER", "dir"}, {"in/INNER/IN.LIB", fileEntry(note)}},
         toText(note),
         {"arc|ok|-|-", "lbr|ok|-|INNER.LBR", "stored|ok|-|IN.LIB"}},
    };
}

// Each case runs cpmx five times: once to expand and four times only to read. A failed ASSERT ends
// the whole test, so the cases after it are not run, while a failed EXPECT lets them go on.
TEST(CpmxArchiveTest, EachArchiveInEachMode) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        {
            // Expansion has a scratch folder of its own, so its out folder cannot upset the later
            // check that reading leaves nothing behind. No -x is passed: expanding is what cpmx
            // does when no mode is named.
            ScratchDir dir;
            testsupport::writeFile(dir / "in.arc", c.input);
            const auto result = cpmxcli::cpmx(dir, {"-d", "out", "in.arc"});
            EXPECT_EQ(result.exitStatus, c.exitStatus);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, c.err);
            // Compared inside EXPECT_TRUE, so a mismatch does not print the thousands of bytes
            // that the tree's entries hold.
            EXPECT_TRUE(cpmxcli::readTree(dir / "out") == c.tree);
        }
        ScratchDir dir;
        testsupport::writeFile(dir / "in.arc", c.input);
        // For example, WrongCrcKeepsTheExpansion has -1 here and 1 as exitStatus, so reading must
        // give 1 too; TwoMembersOfOneName has 0, which wins over its exitStatus of 1.
        const int reading = c.readingStatus >= 0 ? c.readingStatus : c.exitStatus;
        const auto tested = cpmxcli::cpmx(dir, {"-t", "in.arc"});
        EXPECT_EQ(tested.exitStatus, reading);
        EXPECT_EQ(tested.out, "");
        const auto listed = cpmxcli::cpmx(dir, {"-lt", "in.arc"});
        EXPECT_EQ(listed.exitStatus, reading);
        // A line per row, a heading and totals around them; none for no known format.
        const bool known = c.rows[0].rfind("arc|", 0) == 0;
        // EveryMethod has 7 rows, one for the archive and six for members, so its listing has 9
        // lines. EndMarkerAlone has a row too, but it begins "-|" and its listing must be empty.
        EXPECT_EQ(cpmxcli::linesOf(listed.out).size(), known ? c.rows.size() + 2 : 0) << listed.out;
        const auto typed = cpmxcli::cpmx(dir, {"-c", "in.arc"});
        EXPECT_EQ(typed.exitStatus, reading);
        EXPECT_TRUE(typed.out == c.typed);
        const auto json = cpmxcli::cpmx(dir, {"-t", "--json", "in.arc"});
        EXPECT_EQ(json.exitStatus, reading);
        // Stands after the four reading runs, so one check covers them together: the input is
        // still the only entry.
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.arc"});
        const auto lines = cpmxcli::linesOf(json.out);
        // Must be an ASSERT, because the loop indexes c.rows by the line number.
        ASSERT_EQ(lines.size(), c.rows.size()) << json.out;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto members = cpmxcli::parseJsonObject(lines[i]);
            ASSERT_TRUE(members.has_value()) << lines[i];
            ASSERT_GE(members->size(), 12u) << lines[i];
            // The values are taken by position: 1 is the format, 9 the status, 10 the error and 11
            // the member. The size check keeps index 11 in range. Adding or moving a key before
            // these positions in cpmx's JSON breaks the comparison.
            EXPECT_EQ(text((*members)[1].second) + "|" + (*members)[9].second.text + "|" +
                          text((*members)[10].second) + "|" + text((*members)[11].second),
                      c.rows[i])
                << lines[i];
        }
    }
}

// The listing reads headers alone: sizes and methods without decoding, and the header's date.
TEST(CpmxArchiveTest, ListingShowsEachMembersMethodAndDate) {
    // Sets a known date and time in the header, then looks for them twice: as text in the listing
    // and as the modification time of the expanded file.
    arcbuild::Member dated = member("DATED.TXT", 8, testsupport::englishText(3000, 4));
    // The DOS date: years since 1980 from bit 9, the month from bit 5 and the day in the low five
    // bits. Six years after 1980 is 1986.
    dated.date = (6 << 9) | (12 << 5) | 25;  // 1986-12-25
    // The DOS time: hours from bit 11, minutes from bit 5 and seconds halved in the low five bits,
    // so 15 stands for 30 seconds. An odd second could not be expressed.
    dated.time = (13 << 11) | (45 << 5) | 15;
    ScratchDir dir;
    testsupport::writeFile(dir / "a.arc", arcbuild::archiveFile({dated}));
    const auto listed = cpmxcli::cpmx(dir, {"-l", "a.arc"});
    EXPECT_EQ(listed.exitStatus, 0) << listed.err;
    const auto lines = cpmxcli::linesOf(listed.out);
    ASSERT_EQ(lines.size(), 4u) << listed.out;
    EXPECT_EQ(lines[1].rfind("arc ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("lzw12 ", 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find(" 3000  -  "), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find("a.arc: DATED.TXT  method 8, dated 1986-12-25 13:45:30"),
              std::string::npos)
        << lines[2];

    const auto expanded = cpmxcli::cpmx(dir, {"-d", "out", "a.arc"});
    EXPECT_EQ(expanded.exitStatus, 0) << expanded.err;
    // The word struct is needed here, since the function stat hides the type of the same name.
    struct stat status {};
    ASSERT_EQ(::stat((dir / "out" / "a" / "DATED.TXT").c_str(), &status), 0);
    common::CalendarTime when;
    when.year = 1986;
    when.month = 12;
    when.day = 25;
    when.hour = 13;
    when.minute = 45;
    when.second = 30;
    // A DOS time carries no time zone, so the file's time is expected to be 13:45:30 in local
    // time, whatever zone the test runs in.
    EXPECT_EQ(static_cast<std::int64_t>(status.st_mtime),
              static_cast<std::int64_t>(*common::localTimeOf(when)));
}

// --no-expand still undoes the archive's own methods: only a member that is itself a
// compressed file is kept as it stands.
TEST(CpmxArchiveTest, NoExpandUndoesTheArchivesOwnMethods) {
    const Bytes code = testsupport::machineCode(4000, 5, 20);
    const Bytes runs = testsupport::runs(3000, 6, 0x90, 300);
    const Bytes prose = testsupport::englishText(3000, 7);
    const Bytes vimbledFile = cpmxcli::vimbled("inner text\n", "INNER.TXT");
    ScratchDir dir;
    testsupport::writeFile(
        dir / "a.arc", arcbuild::archiveFile(
                           {member("CODE.COM", 8, code), member("RUNS.DAT", 3, runs),
                            member("PROSE.TXT", 9, prose), member("INNER.DZT", 2, vimbledFile)}));
    const auto result = cpmxcli::cpmx(dir, {"--no-expand", "-d", "out", "a.arc"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(cpmxcli::readTree(dir / "out") == (Tree{{"a", "dir"},
                                                        {"a/CODE.COM", fileEntry(code)},
                                                        {"a/RUNS.DAT", fileEntry(runs)},
                                                        {"a/PROSE.TXT", fileEntry(prose)},
                                                        {"a/INNER.DZT", fileEntry(vimbledFile)}}));
}

// An archive inside a library is opened, into a folder of its own inside the library's.
TEST(CpmxArchiveTest, ArchiveInsideALibraryIsOpened) {
    const Bytes archive = arcbuild::archiveFile({member("A.TXT", 9, toBytes("inner text\r\n"))});
    lbrbuild::Member inner;
    inner.name = "INNER";
    inner.extension = "ARC";
    inner.data = archive;
    ScratchDir dir;
    testsupport::writeFile(dir / "lib.lbr", lbrbuild::libraryFile({inner}));
    const auto result = cpmxcli::cpmx(dir, {"-d", "out", "lib.lbr"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(cpmxcli::readTree(dir / "out") ==
                (Tree{{"lib", "dir"},
                      {"lib/INNER", "dir"},
                      {"lib/INNER/A.TXT", fileEntry(toBytes("inner text\r\n"))}}));
}

TEST(CpmxArchiveTest, SampleArchiveExpandsToTheOriginals) {
    ScratchDir dir;
    const std::filesystem::path examples = EXAMPLES_DIR;
    const auto result = cpmxcli::cpmx(dir, {"-d", "out", (examples / "disk.arc").string()});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "cpmx: 1 file: 1 expanded, 0 failed, 0 skipped\n");
    Tree expected{{"disk", "dir"}};
    for (const char* name :
         {"NOTES.TXT", "SCREEN.BIN", "README.TXT", "LETTER.TXT", "CHARSET.BIN"}) {
        std::string original = name;
        if (original != "NOTES.TXT" && original != "CHARSET.BIN") {
            for (char& c : original) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
        }
        expected[std::string("disk/") + name] =
            fileEntry(testsupport::readFile(examples / "original" / original));
    }
    EXPECT_TRUE(cpmxcli::readTree(dir / "out") == expected);
}

// A CP/M text may begin with its end-of-file byte; it is no archive.
TEST(CpmxArchiveTest, TextBeginningWithTheEndOfFileByteIsNoArchive) {
    ScratchDir dir;
    testsupport::writeFile(dir / "t.txt", toBytes("\x1A\x1A\x1A"
                                                  "after the end\r\n"));
    testsupport::writeFile(dir / "u.txt", toBytes("\x1A"
                                                  "\x02"
                                                  "A\x01"
                                                  "B"));
    const auto result = cpmxcli::cpmx(dir, {"-t", "t.txt", "u.txt"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err,
              "cpmx: t.txt: not a vimbled, LZH or squeezed file, an LBR library, an ARC "
              "archive or a CP/M disk image\n"
              "cpmx: u.txt: not a vimbled, LZH or squeezed file, an LBR library, an ARC "
              "archive or a CP/M disk image\n"
              "cpmx: 2 files: 0 tested, 2 failed, 0 skipped\n");
}

// Archives made by arc, run as a black box: by itself it picks stored, packed, squeezed or
// LZW of 12 bits for each file; with s it stores, with q it takes LZW of 13 bits.
TEST(CpmxArchiveTest, ArchivesArcMakesExpandToTheirFiles) {
    if (std::system("command -v arc >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "arc is not installed";
    }
    ScratchDir dir;
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"TEXT.TXT", testsupport::englishText(40000, 6)},
        {"CODE.COM", testsupport::machineCode(30000, 7, 30)},
        {"RUNS.DAT", testsupport::runs(20000, 8, 0x90, 500)},
        {"NOISE.BIN", testsupport::noise(3000, 9)},
    };
    std::string names;
    Tree expected;
    for (const auto& [name, data] : files) {
        testsupport::writeFile(dir / name, data);
        names += " " + name;
    }
    for (const char* command : {"a", "as", "aq"}) {
        const std::string archive = std::string(command) + ".arc";
        const std::string line = "cd '" + dir.path().string() + "' && arc " + command + " " +
                                 archive + names + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(line.c_str()), 0) << command;
        expected[command] = "dir";
        for (const auto& [name, data] : files) {
            expected[std::string(command) + "/" + name] = fileEntry(data);
        }
    }
    const auto result = cpmxcli::cpmx(dir, {"-d", "out", "a.arc", "as.arc", "aq.arc"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "cpmx: 3 files: 3 expanded, 0 failed, 0 skipped\n");
    EXPECT_TRUE(cpmxcli::readTree(dir / "out") == expected);
    const auto json = cpmxcli::cpmx(dir, {"-t", "--json", "a.arc", "as.arc", "aq.arc"});
    EXPECT_EQ(json.exitStatus, 0);
    EXPECT_NE(json.out.find("\"format\":\"lzw13\""), std::string::npos);
    EXPECT_NE(json.out.find("\"format\":\"stored\""), std::string::npos);
}

}  // namespace
