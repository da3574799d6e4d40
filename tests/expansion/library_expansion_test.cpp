// Squeezed files and libraries through the per-input layer: the rows they give, the names and
// folders their outputs are asked for, and what a damaged one keeps.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/calendar.h"
#include "expansion/expansion.h"
#include "expansion/workspace.h"
#include "formats/lzh/byte_streams.h"
#include "formats/squeezed/input_buffer.h"
#include "tests/support/test_data.h"
#include "tests/support/test_support.h"
#include "tools/lbr/lbr_builder.h"
#include "tools/lzh/lzh_encoder.h"
#include "tools/squeeze/squeeze_encoder.h"
#include "tools/vimble/vimble_encoder.h"

namespace {

using common::ChecksumState;
using expansion::Format;
using expansion::Mode;
using expansion::Status;
using testsupport::Bytes;
using testsupport::toBytes;

// One output asked for and what it kept.
struct Output {
    std::string folder;  // "" when not a member
    std::string name;
    bool kept = false;
    Bytes contents;
};

class MemoryTarget : public expansion::OutputTarget {
  public:
    common::ByteSink* openOutput(expansion::Row& row, const char*& /*refusal*/) override {
        outputs.push_back(
            {row.folder == nullptr ? "" : row.folder, row.outputName.data(), false, {}});
        sink_.bytes.clear();
        return &sink_;
    }
    bool finishOutput(expansion::Row& /*row*/, bool keep, const char*& /*failure*/) override {
        outputs.back().kept = keep;
        outputs.back().contents = sink_.bytes;
        return true;
    }
    std::vector<Output> outputs;

  private:
    common::MemorySink sink_;
};

// A row with its texts copied.
struct Seen {
    std::string member;  // "-" for none
    Format format;
    Status status;
    std::string error;
    std::string name;
    std::string stamp;
    std::string outputName;
    ChecksumState checksum;
    ChecksumState memberCrc;
    std::uint64_t compressed;
    bool expandedKnown;
    std::uint64_t expanded;
    bool timeKnown;
    std::int64_t time;
};

class CollectingSink : public expansion::RowSink {
  public:
    void addRow(const expansion::Row& row) override {
        rows.push_back({row.member == nullptr ? "-" : row.member, row.format, row.status,
                        row.error == nullptr ? "" : row.error, row.name.data(), row.stamp.data(),
                        row.outputName.data(), row.checksum, row.memberCrc, row.compressed,
                        row.expandedKnown, row.expanded, row.modificationTimeKnown,
                        row.modificationTime});
    }
    std::vector<Seen> rows;
};

struct LayerRun {
    Status status;
    std::vector<Seen> rows;
    std::vector<Output> outputs;
};

LayerRun expand(const Bytes& input, Mode mode = Mode::Expand, bool expandMembers = true) {
    // Read through a stream, as cpmx reads a file.
    std::FILE* stream = testsupport::streamOf(input);
    common::StreamInput bytes(stream, input.size());
    static expansion::Workspace workspace;
    expansion::Options options;
    options.mode = mode;
    options.expandMembers = expandMembers;
    MemoryTarget target;
    CollectingSink sink;
    const Status status =
        expansion::expandInput(workspace, bytes, "coll/GAMES.LBR", options, target, sink);
    std::fclose(stream);
    return {status, sink.rows, target.outputs};
}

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

const Bytes Text = toBytes("Squeezed text, squeezed text, AAAAAAAAAAAAAAA \x90 and more.\r\n");

Bytes squeezed(const std::string& name, squeezer::SqueezeOptions options = {}) {
    options.name = name;
    return squeezer::squeezedFile(Text, options);
}

TEST(LibraryExpansionTest, SqueezedFiles) {
    squeezer::SqueezeOptions stamped;
    // 1986-12-25 13:45:30
    stamped.stamp = squeezer::Stamp{
        .date = (6 << 9) | (12 << 5) | 25, .time = (13 << 11) | (45 << 5) | 15, .sum = {}};
    squeezer::SqueezeOptions wrongSum;
    wrongSum.checksum = 1;
    squeezer::SqueezeOptions tooManyNodes;
    tooManyNodes.nodeCount = 257;
    squeezer::SqueezeOptions badChild;
    badChild.nodes = std::vector<squeezer::Node>{{-66, 5}};
    badChild.payload = Bytes{0};
    squeezer::SqueezeOptions cycle;
    cycle.nodes = std::vector<squeezer::Node>{{1, -257}, {0, -66}};
    cycle.payload = Bytes{0x02, 0x00};  // "10" is A, then "00" goes round
    Bytes cutPayload = squeezed("CUT.TXT");
    cutPayload.resize(cutPayload.size() - 3);
    const struct {
        const char* name;
        Bytes input;
        Status status;
        std::string error;
        std::string stamp;
        std::string outputName;
        ChecksumState checksum;
        bool kept;
    } cases[] = {
        {"Good", squeezed("HELLO.TXT", stamped), Status::Ok, "", "1986-12-25 13:45:30", "hello.txt",
         ChecksumState::Ok, true},
        {"WrongChecksum", squeezed("A.TXT", wrongSum), Status::Failed, "checksum error", "",
         "a.txt", ChecksumState::Bad, true},
        {"NodeCountAbove256", squeezed("A.TXT", tooManyNodes), Status::Failed, "invalid node count",
         "", "", ChecksumState::NotReached, false},
        {"BadChild", squeezed("A.TXT", badChild), Status::Failed, "invalid node table", "", "",
         ChecksumState::NotReached, false},
        {"Cycle", squeezed("A.TXT", cycle), Status::Failed, "invalid code stream", "", "a.txt",
         ChecksumState::NotReached, true},
        {"CutPayload", cutPayload, Status::Failed, "unexpected end of input", "", "cut.txt",
         ChecksumState::NotReached, true},
        {"NameLeavingTheFolder", squeezed("B:.."), Status::Failed, "refused output name \"..\"", "",
         "..", ChecksumState::NotReached, false},
        {"ControlByteInName", squeezed("A\x1B.TXT"), Status::Ok, "", "", "a_.txt",
         ChecksumState::Ok, true},
        {"NameFieldTooLong", squeezed(std::string(255, 'N')), Status::Failed, "not a squeezed file",
         "", "", ChecksumState::NotReached, false},
        {"NameFieldWithoutItsNul", Bytes{0x76, 0xFF, 0x00, 0x00, 'A', 'B'}, Status::Failed,
         "not a squeezed file", "", "", ChecksumState::NotReached, false},
    };
    for (const auto& c : cases) {
        const LayerRun run = expand(c.input);
        ASSERT_EQ(run.rows.size(), 1u) << c.name;
        const Seen& row = run.rows[0];
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(row.format, Format::Squeezed) << c.name;
        EXPECT_EQ(row.error, c.error) << c.name;
        EXPECT_EQ(row.stamp, c.stamp) << c.name;
        EXPECT_EQ(row.outputName, c.outputName) << c.name;
        EXPECT_EQ(row.checksum, c.checksum) << c.name;
        EXPECT_EQ(run.outputs.size(), c.kept ? 1u : 0u) << c.name;
        if (c.kept && !run.outputs.empty()) {
            EXPECT_TRUE(run.outputs[0].kept) << c.name;
            EXPECT_EQ(run.outputs[0].folder, "") << c.name;
            if (c.status == Status::Ok || c.checksum == ChecksumState::Bad) {
                EXPECT_EQ(run.outputs[0].contents, Text) << c.name;
            }
        }
    }
    const LayerRun good = expand(squeezed("HELLO.TXT", stamped));
    EXPECT_TRUE(good.rows[0].timeKnown);
    EXPECT_EQ(good.rows[0].time, localSeconds(1986, 12, 25, 13, 45, 30));
    EXPECT_EQ(good.rows[0].name, "HELLO.TXT");
    // Testing checks without an output.
    const LayerRun tested = expand(squeezed("HELLO.TXT"), Mode::Test);
    EXPECT_EQ(tested.status, Status::Ok);
    EXPECT_TRUE(tested.outputs.empty());
    EXPECT_EQ(tested.rows[0].expanded, Text.size());
}

lbrbuild::Member member(const std::string& name, const std::string& extension, Bytes data) {
    lbrbuild::Member m;
    m.name = name;
    m.extension = extension;
    m.data = std::move(data);
    return m;
}

Bytes vimbled(const std::string& name) {
    vimble::FileOptions options;
    options.name = name;
    return vimble::vimbledFile(Text, options);
}

Bytes lzhFile(const std::string& name) {
    lzhencoder::FileOptions options;
    options.nameField = lzhencoder::nameField(name);
    return lzhencoder::lzhFile(Text, options);
}

TEST(LibraryExpansionTest, MembersOfEveryFormat) {
    lbrbuild::Member stored = member("READ", "ME", toBytes("stored as it is\r\n"));
    stored.changedDate = 3281;  // 1986-12-25
    stored.changedTime = (13 << 11) | (45 << 5) | 15;
    stored.createdDate = 3000;
    lbrbuild::Member created = member("CREATED", "", toBytes("x"));
    created.createdDate = 3282;  // no change date: the creation date, at midnight
    lbrbuild::Member deleted = member("OLD", "TXT", toBytes("gone"));
    deleted.status = 0xFE;
    lbrbuild::Member unused = member("", "", {});
    unused.status = 0xFF;
    const Bytes library = lbrbuild::libraryFile({
        stored,
        member("DOC", "TQT", squeezed("DOC.TXT")),
        member("PROG", "CZM", vimbled("PROG.COM")),
        member("DATA", "LZH", lzhFile("DATA.TXT")),
        deleted,
        unused,
        created,
        member("G\xC1ME", "D\xC1T", toBytes("attributes")),
    });
    const LayerRun run = expand(library);
    EXPECT_EQ(run.status, Status::Ok);
    const struct {
        const char* member;
        Format format;
        Status status;
        const char* outputName;
    } rows[] = {
        {"-", Format::Library, Status::Ok, ""},
        {"READ.ME", Format::Stored, Status::Ok, "READ.ME"},
        {"DOC.TQT", Format::Squeezed, Status::Ok, "doc.txt"},
        {"PROG.CZM", Format::Vimbled, Status::Ok, "prog.com"},
        {"DATA.LZH", Format::Lzh, Status::Ok, "DATA.TXT"},
        {"OLD.TXT", Format::None, Status::Skipped, ""},
        {"CREATED", Format::Stored, Status::Ok, "CREATED"},
        {"GAME.DAT", Format::Stored, Status::Ok, "GAME.DAT"},
    };
    ASSERT_EQ(run.rows.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(run.rows[i].member, rows[i].member) << i;
        EXPECT_EQ(run.rows[i].format, rows[i].format) << i;
        EXPECT_EQ(run.rows[i].status, rows[i].status) << i << " " << run.rows[i].error;
        EXPECT_EQ(run.rows[i].outputName, rows[i].outputName) << i;
    }
    EXPECT_EQ(run.rows[0].checksum, ChecksumState::Ok);
    EXPECT_EQ(run.rows[0].compressed, library.size());
    ASSERT_EQ(run.outputs.size(), 6u);
    for (const Output& output : run.outputs) {
        EXPECT_EQ(output.folder, "GAMES") << output.name;
        EXPECT_TRUE(output.kept) << output.name;
    }
    EXPECT_EQ(run.outputs[0].contents, toBytes("stored as it is\r\n"));
    EXPECT_EQ(run.outputs[1].contents, Text);
    EXPECT_EQ(run.outputs[2].contents, Text);
    Bytes filled = Text;
    filled.resize(128, 0x1A);
    EXPECT_EQ(run.outputs[3].contents, filled);  // as torvex writes it, filled to the record
    EXPECT_EQ(run.rows[1].memberCrc, ChecksumState::Ok);
    EXPECT_EQ(run.rows[1].checksum, ChecksumState::Ok);
    EXPECT_EQ(run.rows[1].compressed, 17u);  // its sector less the pad count
    EXPECT_TRUE(run.rows[1].timeKnown);
    EXPECT_EQ(run.rows[1].time, localSeconds(1986, 12, 25, 13, 45, 30));
    EXPECT_TRUE(run.rows[6].timeKnown);
    EXPECT_EQ(run.rows[6].time, localSeconds(1986, 12, 26, 0, 0, 0));
    EXPECT_FALSE(run.rows[2].timeKnown);

    // Without expansion every member is written as stored, under its own name.
    const LayerRun stored2 = expand(library, Mode::Expand, false);
    ASSERT_EQ(stored2.outputs.size(), 6u);
    EXPECT_EQ(stored2.outputs[1].name, "DOC.TQT");
    EXPECT_EQ(stored2.outputs[1].contents, squeezed("DOC.TXT"));
    EXPECT_EQ(stored2.rows[2].format, Format::Stored);

    // Listing reads every member and writes nothing.
    const LayerRun listed = expand(library, Mode::List);
    EXPECT_EQ(listed.status, Status::Ok);
    EXPECT_TRUE(listed.outputs.empty());
    EXPECT_EQ(listed.rows.size(), std::size(rows));
    EXPECT_EQ(listed.rows[2].expanded, Text.size());
}

// A file that `make` builds from a prefix of `text` and a name of some length, of exactly
// `size` bytes: the longest prefix whose file under a one-character name leaves room for
// a name of at most 40, then a name that fills the file up to `size`.
template <class Make>
Bytes fileOfSize(std::size_t size, const Bytes& text, Make make) {
    const auto prefix = [&text](std::size_t length) {
        return Bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
    };
    std::size_t low = 0;  // fits
    std::size_t high = text.size();
    while (high - low > 1) {
        const std::size_t middle = low + (high - low) / 2;
        (make(prefix(middle), 1).size() + 39 <= size ? low : high) = middle;
    }
    const Bytes data = prefix(low);
    const std::size_t nameLength = size + 1 - make(data, 1).size();
    return nameLength <= 40 ? make(data, nameLength) : Bytes{};  // else `text` is too short
}

TEST(LibraryExpansionTest, MembersEndingAroundBlockEdges) {
    // Members whose bytes end a byte before, on and a byte after the edges of the blocks they
    // are read in: stored members copied StoredCopyBlockSize at a time, member CRCs taken
    // CrcBlockSize at a time, and decoded members of exactly a whole number of the decoder's
    // own input blocks (a squeezed member read from the library up to its bound, an LZH member
    // from a stream of its own), so that the decoder finds the end of its input right after a
    // full block.
    const Bytes text = testsupport::englishText(5 * squeezed::InputBufferSize + 4096, 12);
    std::vector<lbrbuild::Member> members;
    std::vector<Bytes> expected;  // the output of each member
    const auto storedSizes = [&](std::size_t block, std::size_t blocks) {
        for (std::size_t edge = block; edge <= blocks * block; edge += block) {
            for (const std::size_t size : {edge - 1, edge, edge + 1}) {
                Bytes data = testsupport::noise(size, static_cast<unsigned>(size));
                data[0] = 'S';  // of no format
                members.push_back(member("S" + std::to_string(members.size()), "BIN", data));
                expected.push_back(data);
            }
        }
    };
    storedSizes(expansion::StoredCopyBlockSize, 2);
    storedSizes(lbr::CrcBlockSize, 3);
    // The first two multiples of each decoder's block that hold a whole file.
    const auto decodedSizes = [](std::size_t block) {
        const std::size_t first = (256 + block - 1) / block * block;
        return std::vector<std::size_t>{first, first + block};
    };
    for (const std::size_t size : decodedSizes(squeezed::InputBufferSize)) {
        Bytes data;
        const Bytes file = fileOfSize(size, text, [&data](const Bytes& prefix, std::size_t name) {
            data = prefix;
            squeezer::SqueezeOptions options;
            options.name = std::string(name, 'Q');
            return squeezer::squeezedFile(prefix, options);
        });
        ASSERT_EQ(file.size(), size);
        members.push_back(member("Q" + std::to_string(size), "TQT", file));
        expected.push_back(data);
    }
    for (const std::size_t size : decodedSizes(lzh::InputBlockSize)) {
        Bytes data;
        const Bytes file = fileOfSize(size, text, [&data](const Bytes& prefix, std::size_t name) {
            data = prefix;
            lzhencoder::FileOptions options;
            options.nameField = Bytes(name, 'L');
            return lzhencoder::lzhFile(prefix, options);
        });
        ASSERT_EQ(file.size(), size);
        members.push_back(member("L" + std::to_string(size), "LZH", file));
        data.resize((data.size() + 127) / 128 * 128, 0x1A);  // filled to whole records
        expected.push_back(data);
    }
    const Bytes library = lbrbuild::libraryFile(members);
    const LayerRun run = expand(library);
    EXPECT_EQ(run.status, Status::Ok);
    ASSERT_EQ(run.rows.size(), members.size() + 1);
    for (std::size_t i = 0; i < members.size(); ++i) {
        const Seen& row = run.rows[i + 1];
        const std::string where = row.member + " of " + std::to_string(members[i].data.size());
        EXPECT_EQ(row.status, Status::Ok) << where << ": " << row.error;
    }
    ASSERT_EQ(run.outputs.size(), members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        const Seen& row = run.rows[i + 1];
        const std::string where = row.member + " of " + std::to_string(members[i].data.size());
        EXPECT_EQ(row.memberCrc, ChecksumState::Ok) << where;
        EXPECT_EQ(row.compressed, members[i].data.size()) << where;
        EXPECT_TRUE(run.outputs[i].contents == expected[i])
            << where << ": " << testsupport::firstDifference(expected[i], run.outputs[i].contents);
    }
}

TEST(LibraryExpansionTest, DamagedLibraries) {
    const Bytes data = toBytes(std::string(300, 'd'));
    lbrbuild::Member wrongCrc = member("WRONG", "CRC", data);
    wrongCrc.crc = 0x1234;
    lbrbuild::Member pastTheEnd = member("LONG", "DAT", data);
    pastTheEnd.sectorCount = 10;
    lbrbuild::Member leaving = member("..", "", data);
    lbrbuild::Member beyond = member("FAR", "DAT", data);
    beyond.firstSector = 50;
    lbrbuild::Member squeezedWrongCrc = member("SQ", "TQT", squeezed("SQ.TXT"));
    squeezedWrongCrc.crc = 0x4321;
    lbrbuild::LibraryOptions wrongDirectoryCrc;
    wrongDirectoryCrc.directoryCrc = 0x0BAD;
    const struct {
        const char* name;
        Bytes input;
        Status status;
        Status libraryStatus;
        std::string libraryError;
        ChecksumState directoryCrc;
        std::string memberError;  // of the one member
        std::size_t kept;         // bytes the member's output kept
    } cases[] = {
        {"WrongMemberCrc", lbrbuild::libraryFile({wrongCrc}), Status::Failed, Status::Ok, "",
         ChecksumState::Ok, "member CRC error", 300},
        {"WrongCrcOfACompressedMember", lbrbuild::libraryFile({squeezedWrongCrc}), Status::Failed,
         Status::Ok, "", ChecksumState::Ok, "member CRC error", Text.size()},
        {"MemberPastTheEnd", lbrbuild::libraryFile({pastTheEnd}), Status::Failed, Status::Ok, "",
         ChecksumState::Ok, "the member runs past the end of the library", 384},
        {"WrongDirectoryCrcIsAWarning",
         lbrbuild::libraryFile({member("A", "", data)}, wrongDirectoryCrc), Status::Ok, Status::Ok,
         "directory CRC error", ChecksumState::Bad, "", 300},
        {"MemberWhollyPastTheEnd", lbrbuild::libraryFile({beyond}), Status::Failed, Status::Ok, "",
         ChecksumState::Ok, "the member runs past the end of the library", 0},
        {"NameLeavingTheFolder", lbrbuild::libraryFile({leaving}), Status::Failed, Status::Ok, "",
         ChecksumState::Ok, "refused output name \"..\"", 0},
    };
    for (const auto& c : cases) {
        const LayerRun run = expand(c.input);
        EXPECT_EQ(run.status, c.status) << c.name;
        ASSERT_EQ(run.rows.size(), 2u) << c.name;
        EXPECT_EQ(run.rows[0].status, c.libraryStatus) << c.name;
        EXPECT_EQ(run.rows[0].error, c.libraryError) << c.name;
        EXPECT_EQ(run.rows[0].checksum, c.directoryCrc) << c.name;
        EXPECT_EQ(run.rows[1].error, c.memberError) << c.name;
        EXPECT_EQ(run.outputs.size(), c.kept > 0 ? 1u : 0u) << c.name;
        if (!run.outputs.empty()) {
            EXPECT_TRUE(run.outputs[0].kept) << c.name;
            EXPECT_EQ(run.outputs[0].contents.size(), c.kept) << c.name;
        }
    }

    // A first entry that is not the directory's: of no known format.
    Bytes notLibrary = lbrbuild::libraryFile({member("A", "", data)});
    notLibrary[1] = 'X';
    const LayerRun run = expand(notLibrary);
    EXPECT_EQ(run.rows[0].format, Format::None);
    EXPECT_EQ(run.status, Status::Failed);

    // A directory longer than the file: the entries inside it are still read.
    lbrbuild::LibraryOptions longDirectory;
    longDirectory.directorySectors = 50;
    Bytes cut = lbrbuild::libraryFile({member("A", "", data)}, longDirectory);
    cut.resize(4 * 128);
    const LayerRun cutRun = expand(cut);
    EXPECT_EQ(cutRun.status, Status::Failed);
    EXPECT_EQ(cutRun.rows[0].error, "the directory runs past the end of the file");
}

}  // namespace

namespace {

// The bound of one input's output counts every member's: the member that reaches it keeps
// what fits, says so, and no member after it is walked.
TEST(LibraryExpansionTest, OutputBoundEndsTheWalk) {
    const Bytes hundred(100, 'x');
    std::vector<lbrbuild::Member> members;
    for (const char* name : {"A", "B", "C", "D"}) {
        lbrbuild::Member m;
        m.name = name;
        m.data = hundred;
        members.push_back(m);
    }
    const Bytes library = lbrbuild::libraryFile(members);
    for (const Mode mode : {Mode::Expand, Mode::Test}) {
        SCOPED_TRACE(static_cast<int>(mode));
        std::FILE* stream = testsupport::streamOf(library);
        common::StreamInput bytes(stream, library.size());
        static expansion::Workspace workspace;
        expansion::Options options;
        options.mode = mode;
        options.outputBound = 250;
        MemoryTarget target;
        CollectingSink sink;
        EXPECT_EQ(expansion::expandInput(workspace, bytes, "L.LBR", options, target, sink),
                  Status::Failed);
        std::fclose(stream);
        ASSERT_EQ(sink.rows.size(), 4u);
        EXPECT_EQ(sink.rows[1].status, Status::Ok);
        EXPECT_EQ(sink.rows[2].status, Status::Ok);
        EXPECT_EQ(sink.rows[3].member, "C.DAT");
        EXPECT_EQ(sink.rows[3].status, Status::Failed);
        EXPECT_EQ(sink.rows[3].error,
                  "the input's output reaches its bound: the rest is not expanded");
        EXPECT_EQ(sink.rows[3].expanded, 50u);
        if (mode == Mode::Expand) {
            ASSERT_EQ(target.outputs.size(), 3u);
            EXPECT_TRUE(target.outputs[2].kept);
            EXPECT_EQ(target.outputs[2].contents, Bytes(50, 'x'));
        }
    }
}

}  // namespace

namespace {

// A library whose entries all name its own sectors holds itself at every level: the members
// of the containers inside it are held to their bound, and the last row says so.
TEST(LibraryExpansionTest, LibraryHoldingItselfEndsAtTheMemberBound) {
    std::vector<lbrbuild::Member> members;
    for (int i = 0; i < 7; ++i) {
        lbrbuild::Member m;
        m.name = "SELF" + std::to_string(i);
        m.extension = "LBR";
        m.placed = false;
        m.firstSector = 0;
        m.sectorCount = 2;  // the directory's two sectors: the library itself
        m.padCount = 0;
        members.push_back(m);
    }
    lbrbuild::LibraryOptions twoSectors;
    twoSectors.directorySectors = 2;
    const LayerRun run = expand(lbrbuild::libraryFile(members, twoSectors), Mode::Test);
    EXPECT_EQ(run.status, Status::Failed);
    ASSERT_FALSE(run.rows.empty());
    EXPECT_EQ(run.rows[1].format, Format::Library);
    EXPECT_EQ(run.rows.back().error,
              "the containers inside the input hold more than 16384 members: the rest is not "
              "walked");
    // The bound's members, and the containers' own rows above them at each level.
    EXPECT_GT(run.rows.size(), expansion::NestedMemberBound);
    EXPECT_LT(run.rows.size(), expansion::NestedMemberBound + 100);
}

}  // namespace
