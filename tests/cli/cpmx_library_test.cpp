// cpmx end to end on squeezed files and LBR libraries: a table of good and damaged inputs,
// each run with -x, -t, -l, -c and --json, comparing the exit status, both output streams and
// the files left.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/calendar.h"
#include "cpmx/stream_buffers.h"
#include "tests/cli/cpmx_cli.h"
#include "tests/support/test_data.h"
#include "tools/lbr/lbr_builder.h"
#include "tools/lzh/lzh_encoder.h"
#include "tools/squeeze/squeeze_encoder.h"

namespace {

using cpmxcli::Bytes;
using cpmxcli::fileEntry;
using cpmxcli::jsonString;
using cpmxcli::Tree;
using testsupport::ScratchDir;
using testsupport::toBytes;
using testsupport::toText;

// The run of A's and the byte 0x90, which marks a repeat in squeezed data, exercise the run coding
// as well as the codes. The space after \x90 also ends the escape: an "e" directly after it would
// be read as another hex digit.
const std::string Text = "A squeezed text, a squeezed text.\r\nAAAAAAAAAAAAAAAAAAAA \x90 end\r\n";

// The options are taken by value, so setting the name here leaves the caller's set untouched. The
// content is Text whatever the options say, which is why the cases can expect Text wherever an
// expansion succeeds.
Bytes squeezed(const std::string& name, squeezer::SqueezeOptions options = {}) {
    options.name = name;
    return squeezer::squeezedFile(toBytes(Text), options);
}

// Fields not set here keep the builder's defaults. A case that needs a damaged or dated member
// changes the returned value before it goes into libraryFile. The overload below, which takes a
// JsonValue, is unrelated.
lbrbuild::Member member(const std::string& name, const std::string& extension, Bytes data) {
    lbrbuild::Member m;
    m.name = name;
    m.extension = extension;
    m.data = std::move(data);
    return m;
}

// One input with what each mode must give for it. The table fills the fields by position, so a new
// field has to go where the existing rows still fit; readingStatus is last because nearly all rows
// leave it out. Standard error is compared for expansion only, not for the modes that just read.
struct Case {
    const char* name;
    std::string file;  // the input's name in the scratch folder
    Bytes input;
    int exitStatus;     // of every mode
    std::string err;    // standard error of -x -d out
    Tree tree;          // what out/ holds after -x -d out
    std::string typed;  // standard output of -c
    // Each JSON line's status, error and member, as "status|error|member" ("-" for null).
    std::vector<std::string> rows;
    // The exit status of -t, -l, -c and --json, when it differs from that of -x.
    int readingStatus = -1;
};

// Writing null as "-" keeps it apart from an empty string in the joined rows.
std::string member(const cpmxcli::JsonValue& value) {
    return value.kind == cpmxcli::JsonValue::Kind::Null ? "-" : value.text;
}

std::vector<Case> cases() {
    squeezer::SqueezeOptions wrongSum;
    wrongSum.checksum = 7;
    squeezer::SqueezeOptions tooMany;
    tooMany.nodeCount = 257;
    squeezer::SqueezeOptions badChild;
    badChild.nodes = std::vector<squeezer::Node>{{-66, 3}};
    badChild.payload = Bytes{0};
    squeezer::SqueezeOptions badStamp;
    badStamp.stamp = squeezer::Stamp{.date = 0x0D99, .time = 0x6DAF, .sum = 0x1234};

    const Bytes stored = toBytes("stored as it is\r\n");
    lbrbuild::Member wrongCrc = member("WRONG", "CRC", stored);
    wrongCrc.crc = 0x1234;
    lbrbuild::Member pastTheEnd = member("LONG", "DAT", stored);
    pastTheEnd.sectorCount = 3;  // its one sector is all the file holds of it
    Bytes keptOfPastTheEnd = stored;
    keptOfPastTheEnd.resize(128, 0x1A);
    lbrbuild::Member deleted = member("OLD", "TXT", stored);
    deleted.status = 0xFE;
    lbrbuild::LibraryOptions wrongDirectoryCrc;
    wrongDirectoryCrc.directoryCrc = 0x0BAD;
    Bytes badFirstEntry = lbrbuild::libraryFile({member("A", "", stored)});
    badFirstEntry[12] = 1;  // the directory's first sector is not 0

    return {
        {"SqueezedGood",
         "hello.tqt",
         squeezed("HELLO.TXT"),
         0,
         "cpmx: 1 file: 1 expanded, 0 failed, 0 skipped\n",
         {{"hello.txt", fileEntry(toBytes(Text))}},
         Text,
         {"ok|-|-"}},
        {"SqueezedWrongChecksum",
         "sum.tqt",
         squeezed("SUM.TXT", wrongSum),
         1,
         "cpmx: sum.tqt: checksum error (kept as out/sum.txt)\n"
         "cpmx: 1 file: 0 expanded, 1 failed, 0 skipped\n",
         {{"sum.txt", fileEntry(toBytes(Text))}},
         Text,
         {"failed|checksum error|-"}},
        {"SqueezedNodeCountAbove256",
         "n.tqt",
         squeezed("N.TXT", tooMany),
         1,
         "cpmx: n.tqt: invalid node count\n"
         "cpmx: 1 file: 0 expanded, 1 failed, 0 skipped\n",
         {},
         "",
         {"failed|invalid node count|-"}},
        {"SqueezedBadNodeValue",
         "v.tqt",
         squeezed("V.TXT", badChild),
         1,
         "cpmx: v.tqt: invalid node table\n"
         "cpmx: 1 file: 0 expanded, 1 failed, 0 skipped\n",
         {},
         "",
         {"failed|invalid node table|-"}},
        {"SqueezedStampWithABadSum",
         "s.tqt",
         squeezed("S.TXT", badStamp),
         0,
         "cpmx: 1 file: 1 expanded, 0 failed, 0 skipped\n",
         {{"s.txt", fileEntry(toBytes(Text))}},
         Text,
         {"ok|-|-"}},
        {"LibraryOfEveryKind",
         "games.lbr",
         lbrbuild::libraryFile({member("READ", "ME", stored),
                                member("DOC", "TQT", squeezed("DOC.TXT")), deleted,
                                member("G\xC1ME", "D\xC1T", stored)}),
         0,
         "cpmx: 1 file: 1 expanded, 0 failed, 0 skipped\n",
         {{"games", "dir"},
          {"games/READ.ME", fileEntry(stored)},
          {"games/doc.txt", fileEntry(toBytes(Text))},
          {"games/GAME.DAT", fileEntry(stored)}},
         toText(stored) + Text + toText(stored),
         {"ok|-|-", "ok|-|READ.ME", "ok|-|DOC.TQT", "skipped|deleted|OLD.TXT", "ok|-|GAME.DAT"}},
        {"LibraryBadFirstEntry",
         "bad.lbr",
         badFirstEntry,
         1,
         "cpmx: bad.lbr: not a vimbled, LZH or squeezed file, an LBR library, an ARC archive or a "
         "CP/M disk image\n"
         "cpmx: 1 file: 0 expanded, 1 failed, 0 skipped\n",
         {},
         "",
         {"failed|not a vimbled, LZH or squeezed file, an LBR library, an ARC archive or a CP/M "
          "disk image|-"}},
        {"LibraryMemberPastTheEnd",
         "g.lbr",
         lbrbuild::libraryFile({pastTheEnd}),
         1,
         "cpmx: g.lbr: LONG.DAT: the member runs past the end of the library (kept as "
         "out/g/LONG.DAT)\n"
         "cpmx: 1 file: 0 expanded, 1 failed, 0 skipped\n",
         {{"g", "dir"}, {"g/LONG.DAT", fileEntry(keptOfPastTheEnd)}},
         toText(keptOfPastTheEnd),
         {"ok|-|-", "failed|the member runs past the end of the library|LONG.DAT"}},
        {"LibraryWrongMemberCrc",
         "g.lbr",
         lbrbuild::libraryFile({wrongCrc}),
         1,
         "cpmx: g.lbr: WRONG.CRC: member CRC error (kept as out/g/WRONG.CRC)\n"
         "cpmx: 1 file: 0 expanded, 1 failed, 0 skipped\n",
         {{"g", "dir"}, {"g/WRONG.CRC", fileEntry(stored)}},
         toText(stored),
         {"ok|-|-", "failed|member CRC error|WRONG.CRC"}},
        {"LibraryWrongDirectoryCrc",
         "g.lbr",
         lbrbuild::libraryFile({member("A", "", stored)}, wrongDirectoryCrc),
         0,
         "cpmx: g.lbr: warning: directory CRC error\n"
         "cpmx: 1 file: 1 expanded, 0 failed, 0 skipped\n",
         {{"g", "dir"}, {"g/A", fileEntry(stored)}},
         toText(stored),
         {"ok|directory CRC error|-", "ok|-|A"}},
        {"LibraryNamesLeavingTheFolder",
         "g.lbr",
         lbrbuild::libraryFile({member("..", "", stored), member("UP", "TQT", squeezed("B:..")),
                                member("A/B", "", stored)}),
         // Each is written under a name made from the refused one: "unnamed" for "..", which
         // the squeezed member's ".." gives too, after the first.
         1,
         "cpmx: g.lbr: UP.TQT: out/g/unnamed was written by this run already\n"
         "cpmx: 1 file: 0 expanded, 1 failed, 0 skipped\n",
         {{"g", "dir"}, {"g/unnamed", fileEntry(stored)}, {"g/A_B", fileEntry(stored)}},
         // Testing and typing name no file.
         toText(stored) + Text + toText(stored),
         {"ok|-|-", "ok|-|..", "ok|-|UP.TQT", "ok|-|A/B"},
         0},
        {"LibraryTwoMembersRecordingOneName",
         "two.lbr",
         lbrbuild::libraryFile({member("ONE", "TQT", squeezed("SAME.TXT")),
                                member("TWO", "TQT", squeezed("SAME.TXT"))}),
         1,
         "cpmx: two.lbr: TWO.TQT: out/two/same.txt was written by this run already\n"
         "cpmx: 1 file: 0 expanded, 1 failed, 0 skipped\n",
         {{"two", "dir"}, {"two/same.txt", fileEntry(toBytes(Text))}},
         Text + Text,
         // Nothing is written but with -x, so no name is written twice.
         {"ok|-|-", "ok|-|ONE.TQT", "ok|-|TWO.TQT"},
         0},
    };
}

// Expansion runs in a scratch folder of its own, because the modes in the second block must leave
// nothing beside the input and an out/ folder would spoil that check.
TEST(CpmxLibraryTest, EachInputInEachMode) {
    for (const Case& c : cases()) {
        {
            ScratchDir dir;
            testsupport::writeFile(dir / c.file, c.input);
            // Without a mode letter the program expands, so this is the -x run the table speaks
            // of.
            const auto result = cpmxcli::cpmx(dir, {"-d", "out", c.file});
            EXPECT_EQ(result.exitStatus, c.exitStatus) << c.name;
            EXPECT_EQ(result.out, "") << c.name;
            EXPECT_EQ(result.err, c.err) << c.name;
            // The whole tree is compared, so a stray file or an empty folder left by a refused
            // member fails the case too.
            EXPECT_EQ(cpmxcli::readTree(dir / "out"), c.tree) << c.name;
        }
        {
            ScratchDir dir;
            testsupport::writeFile(dir / c.file, c.input);
            const auto tested = cpmxcli::cpmx(dir, {"-t", c.file});
            // A clash of output names can only arise when files are written. The library with two
            // members of one name therefore gives 1 on expansion and 0 here.
            const int reading = c.readingStatus >= 0 ? c.readingStatus : c.exitStatus;
            EXPECT_EQ(tested.exitStatus, reading) << c.name;
            EXPECT_EQ(tested.out, "") << c.name;
            EXPECT_EQ(dir.entries(), std::vector<std::string>{c.file}) << c.name;
            const auto listed = cpmxcli::cpmx(dir, {"-lt", c.file});
            EXPECT_EQ(listed.exitStatus, reading) << c.name;
            // One listing line per row, a deleted member's and one past the end included,
            // but none for a file of no known format; a heading and totals around them.
            std::size_t listedRows = 0;
            // For example, the library of every kind has five rows and so seven lines in its
            // listing. The file with the bad first entry has one row that does not count, and its
            // listing must be empty, without even a heading.
            for (const std::string& row : c.rows) {
                listedRows += row.find("not a vimbled") == std::string::npos ? std::size_t{1}
                                                                             : std::size_t{0};
            }
            EXPECT_EQ(cpmxcli::linesOf(listed.out).size(), listedRows == 0 ? 0 : listedRows + 2)
                << c.name << listed.out;
            const auto typed = cpmxcli::cpmx(dir, {"-c", c.file});
            EXPECT_EQ(typed.exitStatus, reading) << c.name;
            // Data from a damaged file is typed as far as it could be read, even though the status
            // reports the failure.
            EXPECT_EQ(typed.out, c.typed) << c.name;
            EXPECT_EQ(dir.entries(), std::vector<std::string>{c.file}) << c.name;
            const auto json = cpmxcli::cpmx(dir, {"-t", "--json", c.file});
            EXPECT_EQ(json.exitStatus, reading) << c.name;
            const auto lines = cpmxcli::linesOf(json.out);
            // An assertion, because c.rows is indexed by line below. When it fails the whole test
            // ends, and the remaining cases are not tried.
            ASSERT_EQ(lines.size(), c.rows.size()) << c.name << json.out;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                const auto members = cpmxcli::parseJsonObject(lines[i]);
                ASSERT_TRUE(members.has_value()) << lines[i];
                // Testing writes no file, so there is no output path to give in bytes and the
                // count stays at twelve. The fixed positions used next are 9 for status, 10 for
                // error and 11 for member, which makes a row such as "failed|checksum error|-".
                ASSERT_EQ(members->size(), 12u) << lines[i];
                EXPECT_EQ((*members)[11].first, "member") << lines[i];
                EXPECT_EQ((*members)[9].second.text + "|" + member((*members)[10].second) + "|" +
                              member((*members)[11].second),
                          c.rows[i])
                    << c.name << " " << lines[i];
            }
        }
    }
}

// A failed stat is recorded without leaving the function, since a function that returns a value
// cannot use the ASSERT macros. The structure starts out zeroed, so the result is then 0.
std::int64_t modificationTimeOf(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return static_cast<std::int64_t>(status.st_mtime);
}

// Stamps and member dates carry no time zone and are taken as local time, so the expected values
// are worked out in the zone the test runs in. The result is dereferenced directly: pass only a
// date and time that localTimeOf can convert.
std::int64_t localSeconds(int year, int month, int day, int hour, int minute, int second) {
    common::CalendarTime when;
    when.year = year;
    when.month = month;
    when.day = day;
    when.hour = hour;
    when.minute = minute;
    when.second = second;
    return static_cast<std::int64_t>(*common::localTimeOf(when));
}

TEST(CpmxLibraryTest, StampsAndMemberDatesSetModificationTimes) {
    ScratchDir dir;
    squeezer::SqueezeOptions stamped;
    // Packed as in MS-DOS: years since 1980 above bit 9, the month above bit 5, then the day; the
    // time holds hours, minutes and seconds halved. So 6 is 1986, and 15 stands for 30 seconds.
    stamped.stamp = squeezer::Stamp{
        .date = (6 << 9) | (12 << 5) | 25, .time = (13 << 11) | (45 << 5) | 15, .sum = {}};
    testsupport::writeFile(dir / "a.tqt", squeezed("A.TXT", stamped));
    lbrbuild::Member dated = member("DATED", "", toBytes("x"));
    // Library dates count days, with day 1 being 1978-01-01. The eight years up to the end of 1985
    // take 2922 days, so 3000 is day 78 of 1986, the 19th of March. The two dates differ so that
    // the checks below can tell which of them was used.
    dated.createdDate = 3000;
    dated.changedDate = 3281;  // 1986-12-25
    // 08:30:00 in the same packing as the stamp's time. No time of creation is set, and the
    // listing shows that as 00:00:00.
    dated.changedTime = (8 << 11) | (30 << 5);
    testsupport::writeFile(dir / "lib.lbr", lbrbuild::libraryFile({dated}));
    const auto result = cpmxcli::cpmx(dir, {"-d", "out", "a.tqt", "lib.lbr"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(modificationTimeOf(dir / "out" / "a.txt"), localSeconds(1986, 12, 25, 13, 45, 30));
    // The file takes the date of the last change, not that of its creation.
    EXPECT_EQ(modificationTimeOf(dir / "out" / "lib" / "DATED"),
              localSeconds(1986, 12, 25, 8, 30, 0));

    // The listing shows the stamp, and each member's sectors, CRC and dates.
    const auto listed = cpmxcli::cpmx(dir, {"-lt", "a.tqt", "lib.lbr"});
    EXPECT_EQ(listed.exitStatus, 0);
    auto lines = cpmxcli::linesOf(listed.out);
    ASSERT_EQ(lines.size(), 5u) << listed.out;  // a heading and totals around them
    // With the heading gone, lines[0] is the squeezed file, lines[1] the library and lines[2] its
    // member; the totals stay at the end.
    lines.erase(lines.begin());
    EXPECT_NE(lines[0].find("squeezed"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("A.TXT 1986-12-25 13:45:30"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind("lbr ", 0), 0u) << lines[1];
    EXPECT_NE(lines[2].find("lib.lbr: DATED  1 sector, crc ok, changed 1986-12-25 08:30:00, "
                            "created 1986-03-19 00:00:00"),
              std::string::npos)
        << lines[2];
}

TEST(CpmxLibraryTest, MembersAroundTheEdgesOfTheStreamBuffers) {
    // A library is read through an input buffer of InputBufferSize bytes, and its stored
    // members and LZH expansions are written through an output buffer of OutputBufferSize:
    // members of whole buffers and a byte less or more, stored and as LZH files, come out
    // whole.
    std::vector<lbrbuild::Member> members;
    Tree expected = {{"lib", "dir"}};
    const auto add = [&](std::size_t size) {
        const std::string name = "M" + std::to_string(members.size());
        Bytes data = testsupport::englishText(size, static_cast<unsigned>(size));
        members.push_back(member(name, "BIN", data));
        expected["lib/" + name + ".BIN"] = fileEntry(data);
        lzhencoder::FileOptions options;
        options.nameField = lzhencoder::nameField(name + ".TXT");
        members.push_back(member(name, "LZH", lzhencoder::lzhFile(data, options)));
        data.resize((data.size() + 127) / 128 * 128, 0x1A);  // filled to whole records
        expected["lib/" + name + ".TXT"] = fileEntry(data);
    };
    for (const std::size_t block : {cpmx::InputBufferSize, cpmx::OutputBufferSize}) {
        for (std::size_t edge = block; edge <= 2 * block; edge += block) {
            add(edge - 1);
            add(edge);
            add(edge + 1);
        }
    }
    ScratchDir dir;
    testsupport::writeFile(dir / "lib.lbr", lbrbuild::libraryFile(members));
    const auto result = cpmxcli::cpmx(dir, {"-d", "out", "lib.lbr"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "cpmx: 1 file: 1 expanded, 0 failed, 0 skipped\n");
    EXPECT_TRUE(cpmxcli::readTree(dir / "out") == expected);
}

// The member keeps its directory name and its squeezed bytes. With expansion it would be written
// as doc.txt, the recorded name in lower case.
TEST(CpmxLibraryTest, NoExpandWritesMembersAsStored) {
    ScratchDir dir;
    const Bytes inner = squeezed("DOC.TXT");
    testsupport::writeFile(dir / "lib.lbr", lbrbuild::libraryFile({member("DOC", "TQT", inner)}));
    const auto result = cpmxcli::cpmx(dir, {"--no-expand", "-d", "out", "lib.lbr"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(cpmxcli::readTree(dir / "out"),
              (Tree{{"lib", "dir"}, {"lib/DOC.TQT", fileEntry(inner)}}));
}

}  // namespace

namespace {

TEST(CpmxLibraryTest, SampleFilesExpandToTheirOriginals) {
    ScratchDir dir;
    const std::filesystem::path examples = EXAMPLES_DIR;
    const auto result = cpmxcli::cpmx(
        dir, {"-d", "out", (examples / "readme.tqt").string(), (examples / "games.lbr").string()});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "cpmx: 2 files: 2 expanded, 0 failed, 0 skipped\n");
    const Bytes readme = testsupport::readFile(examples / "original" / "readme.txt");
    EXPECT_EQ(
        cpmxcli::readTree(dir / "out"),
        (Tree{{"readme.txt", fileEntry(readme)},
              {"games", "dir"},
              {"games/readme.txt", fileEntry(readme)},
              {"games/letter.txt",
               fileEntry(testsupport::readFile(examples / "original" / "letter.txt"))},
              {"games/PLAIN.TXT", fileEntry(toBytes("A member kept as it is stored.\r\n"))}}));
}

}  // namespace

namespace {

TEST(CpmxLibraryTest, WalkedLibraryMembersGoBelowTheMirroredFolder) {
    ScratchDir dir;
    const Bytes stored = toBytes("stored\r\n");
    cpmxcli::makeTree(
        dir.path(), {{"coll/sub/games.lbr", lbrbuild::libraryFile({member("READ", "ME", stored)})},
                     {"coll/doc.tqt", squeezed("DOC.TXT")}});
    // For a walked folder the path below it is repeated in the output, but not the folder's own
    // name: coll/sub/games.lbr gives out/sub/games/, and coll/doc.tqt gives out/doc.txt.
    const auto result = cpmxcli::cpmx(dir, {"-r", "-d", "out", "coll"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(cpmxcli::readTree(dir / "out"), (Tree{{"doc.txt", fileEntry(toBytes(Text))},
                                                    {"sub", "dir"},
                                                    {"sub/games", "dir"},
                                                    {"sub/games/READ.ME", fileEntry(stored)}}));
}

}  // namespace

namespace {

// What a cut file keeps is a prefix of its expansion whose length depends on the codes, so it
// is checked as a prefix rather than in the table.
TEST(CpmxLibraryTest, CutSqueezedFileKeepsAPrefixInEachMode) {
    ScratchDir dir;
    Bytes file = squeezed("CUT.TXT");
    file.resize(file.size() - 4);
    testsupport::writeFile(dir / "cut.tqt", file);
    const auto expanded = cpmxcli::cpmx(dir, {"-d", "out", "cut.tqt"});
    EXPECT_EQ(expanded.exitStatus, 1);
    EXPECT_EQ(expanded.err,
              "cpmx: cut.tqt: unexpected end of input (kept as out/cut.txt)\n"
              "cpmx: 1 file: 0 expanded, 1 failed, 0 skipped\n");
    const Bytes kept = testsupport::readFile(dir / "out" / "cut.txt");
    EXPECT_LT(kept.size(), Text.size());
    EXPECT_EQ(testsupport::toText(kept), Text.substr(0, kept.size()));

    const auto tested = cpmxcli::cpmx(dir, {"-t", "cut.tqt"});
    EXPECT_EQ(tested.exitStatus, 1);
    EXPECT_EQ(tested.err,
              "cpmx: cut.tqt: unexpected end of input\n"
              "cpmx: 1 file: 0 tested, 1 failed, 0 skipped\n");
    const auto typed = cpmxcli::cpmx(dir, {"-c", "cut.tqt"});
    EXPECT_EQ(typed.exitStatus, 1);
    EXPECT_EQ(typed.out, testsupport::toText(kept));
    const auto listed = cpmxcli::cpmx(dir, {"-lt", "cut.tqt"});
    EXPECT_EQ(listed.exitStatus, 1);
    EXPECT_EQ(cpmxcli::linesOf(listed.out).at(1).rfind("squeezed ", 0), 0u) << listed.out;
    const auto json = cpmxcli::cpmx(dir, {"--json", "-t", "cut.tqt"});
    const auto members = cpmxcli::parseJsonObject(cpmxcli::linesOf(json.out).at(0));
    ASSERT_TRUE(members.has_value()) << json.out;
    EXPECT_EQ((*members)[7].second, cpmxcli::jsonNumber(kept.size())) << json.out;
    EXPECT_EQ((*members)[8].second, cpmxcli::JsonNull) << json.out;  // the checksum not reached
    EXPECT_EQ((*members)[10].second, jsonString("unexpected end of input")) << json.out;
}

}  // namespace
