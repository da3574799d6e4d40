// The per-input layer: detection by the first bytes, each format's decoder behind one call,
// output names made safe or refused, and what a damaged input or a failed write leaves.

#include "expansion/expansion.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "expansion/workspace.h"
#include "tests/support/test_data.h"
#include "tests/support/test_support.h"
#include "tools/lzh/lzh_encoder.h"
#include "tools/vimble/vimble_encoder.h"

namespace {

using common::ChecksumState;
using expansion::Format;
using expansion::Mode;
using expansion::Status;
using testsupport::Bytes;
using testsupport::toBytes;

// Gives each output a sink into a temporary stream and keeps what reached it; or, with
// `failing`, a sink onto a full device, or a close that fails.
class MemoryTarget : public expansion::OutputTarget {
  public:
    enum class Fault { None, FullDevice, CloseFails, Refuses };
    explicit MemoryTarget(Fault fault = Fault::None) : fault_(fault) {}

    common::ByteSink* openOutput(expansion::Row& row, const char*& refusal) override {
        openedName = row.outputName.data();
        if (fault_ == Fault::Refuses) {
            refusal = "exists";
            return nullptr;
        }
        stream_ = fault_ == Fault::FullDevice ? std::fopen("/dev/full", "wb") : std::tmpfile();
        row.output = "out/path";
        sink_.attach(stream_);
        return &sink_;
    }

    bool finishOutput(expansion::Row& /*row*/, bool keep, const char*& failure) override {
        ++finishCalls;
        kept = keep;
        if (fault_ != Fault::FullDevice) {
            contents = testsupport::contentsOf(stream_);
        }
        std::fclose(stream_);
        if (fault_ == Fault::CloseFails) {
            failure = "close failed";
            return false;
        }
        return true;
    }

    std::string openedName;
    int finishCalls = 0;
    bool kept = false;
    Bytes contents;

  private:
    Fault fault_;
    std::FILE* stream_ = nullptr;
    common::StreamSink sink_;
};

// Keeps a copy of each row, its texts included.
struct CollectedRow {
    expansion::Row row;
    std::string error;
    std::optional<std::string> output;
};

class CollectingSink : public expansion::RowSink {
  public:
    void addRow(const expansion::Row& row) override {
        rows.push_back({row, row.error == nullptr ? "" : row.error,
                        row.output == nullptr ? std::nullopt : std::optional(row.output)});
    }
    std::vector<CollectedRow> rows;
};

struct LayerRun {
    Status status;
    CollectedRow row;
};

LayerRun expand(const Bytes& input, const expansion::Options& options, MemoryTarget& target) {
    static expansion::Workspace workspace;
    common::MemoryInput bytes(input.data(), input.size());
    CollectingSink sink;
    const Status status = expansion::expandInput(workspace, bytes, "in.dat", options, target, sink);
    EXPECT_EQ(sink.rows.size(), 1u);
    return {status, sink.rows.empty() ? CollectedRow{} : sink.rows.front()};
}

Bytes vimbledFile(const std::string& data, const std::string& name,
                  std::optional<std::uint16_t> checksum = std::nullopt) {
    vimble::FileOptions options;
    options.name = name;
    options.checksum = checksum;
    return vimble::vimbledFile(toBytes(data), options);
}

Bytes lzhFile(const std::string& data, const std::string& name, std::uint8_t revision = 0x20,
              std::uint8_t errorDetection = 0) {
    lzhencoder::FileOptions options;
    options.nameField = lzhencoder::nameField(name);
    options.significantRevision = revision;
    options.errorDetection = errorDetection;
    return lzhencoder::lzhFile(toBytes(data), options);
}

Bytes cut(Bytes bytes, std::size_t dropped) {
    bytes.resize(bytes.size() - dropped);
    return bytes;
}

Bytes filled(std::string data) {
    data.resize((data.size() + 127) / 128 * 128, '\x1A');
    return toBytes(data);
}

const std::string Text = "Hello, CP/M world!\r\n";
const std::string LongText(3000, 'q');
// Text that compresses little, so that a cut of a few bytes loses some of its end.
const std::string Prose = testsupport::toText(testsupport::englishText(3000, 7));

struct LayerCase {
    const char* name;
    Bytes input;
    Mode mode;
    Format format;
    Status status;
    std::string error;     // "" when none
    std::string recorded;  // the recorded name; "-" when it was not read
    std::string stamp;
    int revision;            // -1 when not read
    std::string outputName;  // the name handed to the target; "" when none
    long expanded;           // -1 when not known
    ChecksumState checksum;
    std::optional<Bytes> contents;  // what the output kept; nullopt when none was made
};

TEST(ExpansionTest, EachFormatAndEachWayAnInputCanEnd) {
    Bytes lzhCutInName{0x76, 0xFD, 'A', 'B'};
    const LayerCase cases[] = {
        {.name = "VimbledExpands",
         .input = vimbledFile(Text, "FOOBAR.TXT[NOTE]"),
         .mode = Mode::Expand,
         .format = Format::Vimbled,
         .status = Status::Ok,
         .error = "",
         .recorded = "FOOBAR.TXT",
         .stamp = "[NOTE]",
         .revision = 0x20,
         .outputName = "foobar.txt",
         .expanded = static_cast<long>(Text.size()),
         .checksum = ChecksumState::Ok,
         .contents = toBytes(Text)},
        {.name = "LzhExpandsWithRecordFill",
         .input = lzhFile(Text, "NOTES.TXT[1986]"),
         .mode = Mode::Expand,
         .format = Format::Lzh,
         .status = Status::Ok,
         .error = "",
         .recorded = "NOTES.TXT",
         .stamp = "[1986]",
         .revision = 0x20,
         .outputName = "NOTES.TXT",
         .expanded = static_cast<long>(Text.size()),
         .checksum = ChecksumState::Ok,
         .contents = filled(Text)},
        {.name = "LzhOlderRevisionAbsentChecksum",
         .input = lzhFile(Text, "OLD.DAT", 0x00, 1),
         .mode = Mode::Expand,
         .format = Format::Lzh,
         .status = Status::Ok,
         .error = "",
         .recorded = "OLD.DAT",
         .stamp = "",
         .revision = 0x00,
         .outputName = "OLD.DAT",
         .expanded = static_cast<long>(Text.size()),
         .checksum = ChecksumState::Absent,
         .contents = filled(Text)},
        {.name = "TestExpandsIntoNothing",
         .input = vimbledFile(Text, "A.TXT"),
         .mode = Mode::Test,
         .format = Format::Vimbled,
         .status = Status::Ok,
         .error = "",
         .recorded = "A.TXT",
         .stamp = "",
         .revision = 0x20,
         .outputName = "a.txt",
         .expanded = static_cast<long>(Text.size()),
         .checksum = ChecksumState::Ok,
         .contents = std::nullopt},
        {.name = "ListDecodesForTheSizes",
         .input = lzhFile(LongText, "L.TXT"),
         .mode = Mode::List,
         .format = Format::Lzh,
         .status = Status::Ok,
         .error = "",
         .recorded = "L.TXT",
         .stamp = "",
         .revision = 0x20,
         .outputName = "L.TXT",
         .expanded = static_cast<long>(LongText.size()),
         .checksum = ChecksumState::Ok,
         .contents = std::nullopt},
        {.name = "NeitherFormat",
         .input = toBytes("plain text"),
         .mode = Mode::Expand,
         .format = Format::None,
         .status = Status::Failed,
         .error = "not a vimbled, LZH or squeezed file, an LBR library, an ARC archive or a CP/M "
                  "disk image",
         .recorded = "-",
         .stamp = "",
         .revision = -1,
         .outputName = "",
         .expanded = -1,
         .checksum = ChecksumState::NotReached,
         .contents = std::nullopt},
        {.name = "EmptyInput",
         .input = {},
         .mode = Mode::Test,
         .format = Format::None,
         .status = Status::Failed,
         .error = "not a vimbled, LZH or squeezed file, an LBR library, an ARC archive or a CP/M "
                  "disk image",
         .recorded = "-",
         .stamp = "",
         .revision = -1,
         .outputName = "",
         .expanded = -1,
         .checksum = ChecksumState::NotReached,
         .contents = std::nullopt},
        {.name = "VimbledChecksumWrongKeepsExpansion",
         .input = vimbledFile(Text, "A.TXT", 0x1234),
         .mode = Mode::Expand,
         .format = Format::Vimbled,
         .status = Status::Failed,
         .error = "checksum error",
         .recorded = "A.TXT",
         .stamp = "",
         .revision = 0x20,
         .outputName = "a.txt",
         .expanded = static_cast<long>(Text.size()),
         .checksum = ChecksumState::Bad,
         .contents = toBytes(Text)},
        {.name = "VimbledCutInPayloadKeepsPrefix",
         .input = cut(vimbledFile(Prose, "A.TXT"), 20),
         .mode = Mode::Expand,
         .format = Format::Vimbled,
         .status = Status::Failed,
         .error = "unexpected end of input",
         .recorded = "A.TXT",
         .stamp = "",
         .revision = 0x20,
         .outputName = "a.txt",
         .expanded = -2,
         .checksum = ChecksumState::NotReached,  // the bytes read as the trailer say nothing
         .contents = std::nullopt},
        {.name = "VimbledRevisionRefused",
         .input =
             [] {
                 vimble::FileOptions options;
                 options.significantRevision = 0x30;
                 return vimble::vimbledFile(toBytes(Text), options);
             }(),
         .mode = Mode::Expand,
         .format = Format::Vimbled,
         .status = Status::Failed,
         .error = "unsupported payload revision 0x30",
         .recorded = "TEST.DAT",
         .stamp = "",
         .revision = 0x30,
         .outputName = "",
         .expanded = -1,
         .checksum = ChecksumState::NotReached,
         .contents = std::nullopt},
        {.name = "VimbledNameFieldTooLong",
         .input = vimbledFile(Text, std::string(80, 'N')),
         .mode = Mode::Test,
         .format = Format::Vimbled,
         .status = Status::Failed,
         .error = "the name field is too long or cut short",
         .recorded = "-",
         .stamp = "",
         .revision = -1,
         .outputName = "",
         .expanded = -1,
         .checksum = ChecksumState::NotReached,
         .contents = std::nullopt},
        {.name = "LzhChecksumWrongKeepsExpansionWithoutFill",
         .input =
             [] {
                 lzhencoder::FileOptions options;
                 options.nameField = lzhencoder::nameField("B.TXT");
                 options.checksum = 0x4321;
                 return lzhencoder::lzhFile(toBytes(Text), options);
             }(),
         .mode = Mode::Expand,
         .format = Format::Lzh,
         .status = Status::Failed,
         .error = "checksum error",
         .recorded = "B.TXT",
         .stamp = "",
         .revision = 0x20,
         .outputName = "B.TXT",
         .expanded = static_cast<long>(Text.size()),
         .checksum = ChecksumState::Bad,
         .contents = toBytes(Text)},
        {.name = "LzhCutInPayload",
         .input = cut(lzhFile(Prose, "B.TXT"), 20),
         .mode = Mode::Test,
         .format = Format::Lzh,
         .status = Status::Failed,
         .error = "unexpected end of input",
         .recorded = "B.TXT",
         .stamp = "",
         .revision = 0x20,
         .outputName = "B.TXT",
         .expanded = -2,
         .checksum = ChecksumState::NotReached,
         .contents = std::nullopt},
        {.name = "LzhCutInNameField",
         .input = lzhCutInName,
         .mode = Mode::Expand,
         .format = Format::Lzh,
         .status = Status::Failed,
         .error = "the input ends inside the header",
         .recorded = "-",
         .stamp = "",
         .revision = -1,
         .outputName = "",
         .expanded = -1,
         .checksum = ChecksumState::NotReached,
         .contents = std::nullopt},
        {.name = "LzhNewerRevisionRefused",
         .input = lzhFile(Text, "B.TXT", 0x21),
         .mode = Mode::List,
         .format = Format::Lzh,
         .status = Status::Failed,
         .error = "unsupported payload revision 0x21",
         .recorded = "B.TXT",
         .stamp = "",
         .revision = 0x21,
         .outputName = "",
         .expanded = -1,
         .checksum = ChecksumState::NotReached,
         .contents = std::nullopt},
    };
    for (const auto& c : cases) {
        MemoryTarget target;
        expansion::Options options;
        options.mode = c.mode;
        const LayerRun run = expand(c.input, options, target);
        const expansion::Row& row = run.row.row;
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(row.status, c.status) << c.name;
        EXPECT_EQ(row.format, c.format) << c.name;
        EXPECT_EQ(run.row.error, c.error) << c.name;
        EXPECT_EQ(row.nameRead ? std::string(row.name.data()) : "-", c.recorded) << c.name;
        EXPECT_EQ(std::string(row.stamp.data()), c.stamp) << c.name;
        EXPECT_EQ(row.revisionRead ? int{row.revision} : -1, c.revision) << c.name;
        EXPECT_EQ(row.compressed, c.input.size()) << c.name;
        EXPECT_EQ(row.checksum, c.checksum) << c.name;
        EXPECT_EQ(std::string(row.outputName.data()), c.outputName) << c.name;
        if (c.expanded == -2) {
            // A cut payload: some prefix of the expansion, never all of it.
            EXPECT_TRUE(row.expandedKnown) << c.name;
            EXPECT_LT(row.expanded, Prose.size()) << c.name;
        } else {
            EXPECT_EQ(row.expandedKnown ? static_cast<long>(row.expanded) : -1, c.expanded)
                << c.name;
        }
        if (c.contents.has_value() || c.expanded == -2) {
            EXPECT_EQ(target.finishCalls, c.mode == Mode::Expand ? 1 : 0) << c.name;
        }
        if (c.contents.has_value()) {
            EXPECT_TRUE(target.kept) << c.name;
            EXPECT_EQ(target.contents, *c.contents)
                << c.name << ": " << testsupport::firstDifference(*c.contents, target.contents);
            EXPECT_EQ(run.row.output, std::optional<std::string>("out/path")) << c.name;
        } else if (c.mode != Mode::Expand) {
            EXPECT_EQ(target.finishCalls, 0) << c.name;
            EXPECT_EQ(run.row.output, std::nullopt) << c.name;
        }
    }
}

TEST(ExpansionTest, CutPayloadKeepsAPrefixOfTheExpansion) {
    const std::string& data = Prose;
    for (const Bytes& input :
         {cut(vimbledFile(data, "A.TXT"), 20), cut(lzhFile(data, "A.TXT"), 20)}) {
        MemoryTarget target;
        const LayerRun run = expand(input, {}, target);
        EXPECT_EQ(run.status, Status::Failed);
        EXPECT_TRUE(target.kept);
        ASSERT_LT(target.contents.size(), data.size());
        EXPECT_EQ(target.contents,
                  Bytes(data.begin(), data.begin() + static_cast<long>(target.contents.size())));
        EXPECT_EQ(run.row.row.expanded, target.contents.size());
    }
}

TEST(ExpansionTest, UnknownInputIsSkippedWhenAsked) {
    MemoryTarget target;
    expansion::Options options;
    options.skipUnknown = true;
    const LayerRun run = expand(toBytes("\x76\x77 not ours"), options, target);
    EXPECT_EQ(run.status, Status::Skipped);
    EXPECT_EQ(run.row.row.format, Format::None);
    EXPECT_EQ(run.row.error, "");
}

TEST(ExpansionTest, OutputNamesAreMadeSafeOrRefused) {
    const struct {
        const char* field;
        bool vimbled;
        const char* outputName;  // handed to the target; nullptr: refused first
    } cases[] = {
        {"A\x01\x1B]0;X.TXT", true, "a__]0;x.txt"},
        {"DEL\x7F.TXT", false, "DEL_.TXT"},
        {"..", true, nullptr},
        {".", false, nullptr},
        {"..\\X.TXT", true, nullptr},
        {"C:X.TXT", false, nullptr},
        {"A/B", true, nullptr},
        {"", true, nullptr},
        {"", false, nullptr},
    };
    for (const auto& c : cases) {
        const Bytes input = c.vimbled ? vimbledFile(Text, c.field) : lzhFile(Text, c.field);
        MemoryTarget target;
        const LayerRun run = expand(input, {}, target);
        if (c.outputName == nullptr) {
            EXPECT_EQ(run.status, Status::Failed) << c.field;
            EXPECT_EQ(target.openedName, "") << c.field;
            EXPECT_EQ(run.row.error.rfind("refused output name \"", 0), 0u) << c.field;
            EXPECT_EQ(run.row.output, std::nullopt) << c.field;
        } else {
            EXPECT_EQ(run.status, Status::Ok) << c.field;
            EXPECT_EQ(target.openedName, c.outputName) << c.field;
        }
    }
    // Refused names are shown escaped in the message.
    MemoryTarget target;
    const LayerRun run = expand(vimbledFile(Text, "\x1B/X"), {}, target);
    EXPECT_EQ(run.row.error, "refused output name \"_/x\"");
}

TEST(ExpansionTest, UnsafeNamesPassWhenTheyNameNoFile) {
    // As with -c: the expansion goes to one stream, and the name is only reported.
    MemoryTarget target;
    expansion::Options options;
    options.namesFiles = false;
    options.recordFill = false;
    const LayerRun run = expand(lzhFile(Text, "../X.TXT"), options, target);
    EXPECT_EQ(run.status, Status::Ok);
    EXPECT_EQ(target.openedName, "../X.TXT");
    EXPECT_EQ(target.contents, toBytes(Text));  // no record fill
}

TEST(ExpansionTest, TargetRefusalAndFailedWrites) {
    const struct {
        const char* name;
        MemoryTarget::Fault fault;
        bool vimbled;
        const char* error;
        bool finished;  // finishOutput was called
        bool kept;
    } cases[] = {
        {"TargetRefusesVimbled", MemoryTarget::Fault::Refuses, true, "exists", false, false},
        {"TargetRefusesLzh", MemoryTarget::Fault::Refuses, false, "exists", false, false},
        {"FullDeviceVimbled", MemoryTarget::Fault::FullDevice, true, "error writing the output",
         true, false},
        {"FullDeviceLzh", MemoryTarget::Fault::FullDevice, false, "error writing the output", true,
         false},
        {"CloseFails", MemoryTarget::Fault::CloseFails, true, "close failed", true, true},
    };
    for (const auto& c : cases) {
        // Large enough that the stream's buffer is written out before the end.
        const std::string data = LongText + LongText + LongText;
        const Bytes input = c.vimbled ? vimbledFile(data, "A.TXT") : lzhFile(data, "A.TXT");
        MemoryTarget target(c.fault);
        const LayerRun run = expand(input, {}, target);
        EXPECT_EQ(run.status, Status::Failed) << c.name;
        EXPECT_EQ(run.row.error, c.error) << c.name;
        EXPECT_EQ(target.finishCalls, c.finished ? 1 : 0) << c.name;
        EXPECT_EQ(target.kept, c.kept) << c.name;
        EXPECT_EQ(run.row.output, std::nullopt) << c.name;
    }
}

TEST(ExpansionTest, ManyInputsInARowEachStartClean) {
    // A failure of one input leaves nothing behind for the next.
    MemoryTarget target;
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(expand(cut(lzhFile(Prose, "X.TXT"), 20), {}, target).status, Status::Failed);
        EXPECT_EQ(expand(vimbledFile(Text, "A.TXT", 7), {}, target).status, Status::Failed);
        const LayerRun good = expand(lzhFile(Text, "G.TXT"), {}, target);
        EXPECT_EQ(good.status, Status::Ok);
        EXPECT_EQ(target.contents, filled(Text));
        EXPECT_EQ(good.row.error, "");
    }
}

}  // namespace
