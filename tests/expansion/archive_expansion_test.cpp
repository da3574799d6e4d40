// Archives through the per-input layer: the archive's own row with the damage its walk
// passed over, then one row per member in the order they lie, each expanded by its method
// into the archive's folder, or refused, skipped or cut in the words a front end shows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expansion/expansion.h"
#include "expansion/workspace.h"
#include "tests/support/test_data.h"
#include "tests/support/test_support.h"
#include "tools/arc/arc_builder.h"

namespace {

using common::ChecksumState;
using expansion::Format;
using expansion::Mode;
using expansion::Status;
using testsupport::Bytes;
using testsupport::joined;

class MemoryTarget : public expansion::OutputTarget {
  public:
    common::ByteSink* openOutput(expansion::Row& row, const char*& /*refusal*/) override {
        names.push_back(std::string(row.folder) + "/" + row.outputName.data());
        sink_.bytes.clear();
        return &sink_;
    }
    bool finishOutput(expansion::Row& /*row*/, bool keep, const char*& /*failure*/) override {
        kept.push_back(keep ? sink_.bytes : Bytes{});
        return true;
    }
    std::vector<std::string> names;
    std::vector<Bytes> kept;

  private:
    common::MemorySink sink_;
};

// A row in short: "MEMBER format status[: error][, checksum C][, expanded N]".
class CollectingSink : public expansion::RowSink {
  public:
    void addRow(const expansion::Row& row) override {
        std::string text = row.member == nullptr ? "-" : row.member;
        const char* format = expansion::formatName(row.format);
        text += std::string(" ") + (format == nullptr ? "none" : format);
        text += row.status == Status::Ok        ? " ok"
                : row.status == Status::Skipped ? " skipped"
                                                : " failed";
        if (row.error != nullptr) {
            text += std::string(": ") + row.error;
        }
        if (row.checksum != ChecksumState::NotReached) {
            text += row.checksum == ChecksumState::Ok ? ", checksum ok" : ", checksum bad";
        }
        if (row.expandedKnown) {
            text += ", expanded " + std::to_string(row.expanded);
        }
        rows.push_back(text);
    }
    std::vector<std::string> rows;
};

struct LayerRun {
    Status status;
    std::vector<std::string> rows;
    std::vector<std::string> names;
    std::vector<Bytes> kept;
};

LayerRun expand(const Bytes& input, const expansion::Options& options = {}) {
    // Read through a stream, as cpmx reads a file.
    std::FILE* stream = testsupport::streamOf(input);
    common::StreamInput bytes(stream, input.size());
    static expansion::Workspace workspace;
    MemoryTarget target;
    CollectingSink sink;
    const Status status =
        expansion::expandInput(workspace, bytes, "coll/GAMES.ARC", options, target, sink);
    std::fclose(stream);
    return {status, sink.rows, target.names, target.kept};
}

arcbuild::Member member(const char* name, std::uint8_t method, const Bytes& data) {
    arcbuild::Member m;
    m.name = name;
    m.method = method;
    m.data = data;
    return m;
}

TEST(ArchiveExpansionTest, WholeAndDamagedArchives) {
    const Bytes text = testsupport::englishText(5000, 1);
    const std::string size = std::to_string(text.size());
    const arcbuild::Member squashed = member("TEXT.TXT", 9, text);
    const arcbuild::Member stored = member("COPY.TXT", 2, text);
    const Bytes squashedBytes = arcbuild::memberBytes(squashed);
    const Bytes storedBytes = arcbuild::memberBytes(stored);
    arcbuild::Member comment = member("NOTE", 20, text);
    comment.stored = text;
    arcbuild::Member wrongCrc = squashed;
    wrongCrc.crc = 0x1234;
    arcbuild::Member five = member("FIVE.DAT", 5, text);
    five.stored = text;
    arcbuild::Member width13 = member("WIDE.TXT", 8, text);
    Bytes coded = arcbuild::codedData(width13);
    coded[0] = 13;
    width13.stored = coded;
    arcbuild::Member invalid = member("BAD.TXT", 9, text);
    invalid.stored = Bytes{0x41, 0xFE, 0x07};  // 'A', then code 1023: not yet defined
    Bytes cut = joined({storedBytes, squashedBytes});
    cut.resize(cut.size() - 100);
    const Bytes headerOnly =
        joined({storedBytes, Bytes(squashedBytes.begin(), squashedBytes.begin() + 29)});
    const struct {
        const char* name;
        Bytes input;
        Status status;
        std::vector<std::string> rows;
        std::vector<std::size_t> kept;  // bytes each output kept, in order
    } cases[] = {
        {"Whole",
         arcbuild::archiveFile({squashed, comment, stored}),
         Status::Ok,
         {"- arc ok", "TEXT.TXT lzw13 ok, checksum ok, expanded " + size,
          "NOTE none skipped: an information item of the archive, not a file",
          "COPY.TXT stored ok, checksum ok, expanded " + size},
         {text.size(), text.size()}},
        {"WrongCrc",
         arcbuild::archiveFile({wrongCrc}),
         Status::Failed,
         {"- arc ok", "TEXT.TXT lzw13 failed: member CRC error, checksum bad, expanded " + size},
         {text.size()}},
        {"MethodsNotTaken",
         arcbuild::archiveFile({five, width13, stored}),
         Status::Failed,
         {"- arc ok", "FIVE.DAT none failed: unsupported method 5",
          "WIDE.TXT lzw12 failed: unsupported code width 13",
          "COPY.TXT stored ok, checksum ok, expanded " + size},
         {text.size()}},
        {"InvalidCode",
         arcbuild::archiveFile({invalid}),
         Status::Failed,
         {"- arc ok", "BAD.TXT lzw13 failed: invalid code stream, expanded 1"},
         {1}},
        {"NothingOfTheDataInside",
         headerOnly,
         Status::Failed,
         {"- arc failed: the archive ends inside a member's data",
          "COPY.TXT stored ok, checksum ok, expanded " + size,
          "TEXT.TXT lzw13 failed: the member runs past the end of the archive"},
         {text.size()}},
        {"JunkBetweenMembers",
         joined({storedBytes, Bytes(77, 0x00), squashedBytes}),
         Status::Failed,
         {"- arc failed: 77 bytes of damage passed over to reach the next member",
          "COPY.TXT stored ok, checksum ok, expanded " + size,
          "TEXT.TXT lzw13 ok, checksum ok, expanded " + size},
         {text.size(), text.size()}},
    };
    for (const auto& c : cases) {
        const LayerRun run = expand(c.input);
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(run.rows, c.rows) << c.name;
        std::vector<std::size_t> kept;
        for (const Bytes& bytes : run.kept) {
            kept.push_back(bytes.size());
        }
        EXPECT_EQ(kept, c.kept) << c.name;
    }

    // Cut inside the last member's data: what its LZW gives up to the cut is kept, a prefix.
    const LayerRun run = expand(cut);
    EXPECT_EQ(run.status, Status::Failed);
    ASSERT_EQ(run.rows.size(), 3u);
    EXPECT_EQ(run.rows[0], "- arc failed: the archive ends inside a member's data");
    EXPECT_EQ(run.rows[1], "COPY.TXT stored ok, checksum ok, expanded " + size);
    ASSERT_EQ(run.kept.size(), 2u);
    EXPECT_EQ(run.rows[2],
              "TEXT.TXT lzw13 failed: the member runs past the end of the archive, expanded " +
                  std::to_string(run.kept[1].size()));
    EXPECT_LT(run.kept[1].size(), text.size());
    EXPECT_GT(run.kept[1].size(), text.size() / 2);
    EXPECT_TRUE(std::equal(run.kept[1].begin(), run.kept[1].end(), text.begin()));
}

TEST(ArchiveExpansionTest, MembersWrittenAsStoredAndListedFromTheirHeaders) {
    const Bytes text = testsupport::englishText(5000, 2);
    arcbuild::Member wrongCrc = member("TEXT.TXT", 9, text);
    wrongCrc.crc = 0x1234;
    arcbuild::Member width13 = member("WIDE.TXT", 8, text);
    Bytes coded = arcbuild::codedData(width13);
    coded[0] = 13;
    width13.stored = coded;
    const Bytes archive = arcbuild::archiveFile({wrongCrc, width13});
    const std::string storedSize = std::to_string(arcbuild::codedData(wrongCrc).size());
    const std::string size = std::to_string(text.size());

    // Kept as they stand, members are still decoded by the archive's methods: the same rows
    // and outputs as when every member is expanded.
    expansion::Options asStored;
    asStored.expandMembers = false;
    const LayerRun stored = expand(archive, asStored);
    const LayerRun expanded = expand(archive, expansion::Options{});
    EXPECT_EQ(stored.status, Status::Failed);
    EXPECT_EQ(stored.rows, expanded.rows);
    EXPECT_EQ(stored.names, expanded.names);
    EXPECT_EQ(stored.kept, expanded.kept);
    EXPECT_EQ(stored.rows[1].substr(0, 14), "TEXT.TXT lzw13");

    // From the headers alone: the sizes they record; a width byte not taken is still read.
    expansion::Options headers;
    headers.mode = Mode::List;
    headers.headersOnly = true;
    const LayerRun listed = expand(archive, headers);
    EXPECT_EQ(listed.rows,
              (std::vector<std::string>{"- arc ok", "TEXT.TXT lzw13 ok, expanded " + size,
                                        "WIDE.TXT lzw12 failed: unsupported code width 13"}));
    EXPECT_TRUE(listed.names.empty());
}

}  // namespace
