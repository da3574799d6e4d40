// The web page's decoding layer natively: each case of page_cases.tsv, which the WebAssembly
// build runs under Node too, gives exactly its rows and its output bytes; and the progress
// hook follows the input through a long file.

#include "web/page_expansion.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_data.h"
#include "tests/support/test_support.h"
#include "tests/web/page_fixtures.h"
#include "tools/cpmdisk/disk_builder.h"
#include "tools/diskimage/image_writers.h"
#include "tools/vimble/vimble_encoder.h"

namespace {

using testsupport::Bytes;

const std::filesystem::path sourceDir = SOURCE_DIR;

// One line of page_cases.tsv: the columns name, source, edit, output and rows.
struct PageCase {
    std::string name;    // the name the page shows for the input
    std::string source;  // the file it is made from, in the source tree
    std::string edit;    // "-", "cut:N", "set:OFFSET:HEX" or "xor:OFFSET:HEX"
    std::string output;  // "-", or the bytes of each output, as in page_cases.tsv
    std::string rows;    // rowsJson, exactly
};

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, separator)) {
        parts.push_back(part);
    }
    return parts;
}

std::vector<PageCase> readCases() {
    std::ifstream file(sourceDir / "tests/web/page_cases.tsv");
    std::vector<PageCase> cases;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const std::vector<std::string> columns = split(line, '\t');
        if (columns.size() != 5) {
            ADD_FAILURE() << "a case needs 5 columns: " << line;
            continue;
        }
        cases.push_back({columns[0], columns[1], columns[2], columns[3], columns[4]});
    }
    return cases;
}

// The offset of an edit counts from the end when negative.
Bytes edited(Bytes bytes, const std::string& edit) {
    if (edit == "-") {
        return bytes;
    }
    const std::vector<std::string> parts = split(edit, ':');
    if (parts[0] == "cut") {
        bytes.resize(std::stoul(parts[1]));
        return bytes;
    }
    long offset = std::stol(parts[1]);
    offset += offset < 0 ? static_cast<long>(bytes.size()) : 0;
    const auto value = static_cast<std::uint8_t>(std::stoul(parts[2], nullptr, 16));
    std::uint8_t& byte = bytes.at(static_cast<std::size_t>(offset));
    byte = parts[0] == "xor" ? static_cast<std::uint8_t>(byte ^ value) : value;
    return bytes;
}

// PATH, PATH:COUNT or PATH:COUNT:START: the bytes of a file, or COUNT of them from START.
Bytes expectedOutput(const std::string& output) {
    const std::vector<std::string> parts = split(output, ':');
    Bytes bytes = testsupport::readFile(sourceDir / parts[0]);
    if (parts.size() >= 2) {
        const std::size_t start = parts.size() == 3 ? std::stoul(parts[2]) : 0;
        const std::size_t count = std::stoul(parts[1]);
        bytes = Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                      bytes.begin() + static_cast<std::ptrdiff_t>(start + count));
    }
    return bytes;
}

std::size_t expandDropped(const Bytes& bytes, const char* name) {
    return web::expandDroppedBytes(bytes.data(), bytes.size(), name);
}

TEST(PageExpansion, CasesGiveTheirRowsAndBytes) {
    const std::vector<PageCase> cases = readCases();
    ASSERT_FALSE(cases.empty());
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes input = edited(testsupport::readFile(sourceDir / c.source), c.edit);
        expandDropped(input, c.name.c_str());
        EXPECT_EQ(web::pageExpansion.rowsJson, c.rows);
        const std::vector<std::string> outputs =
            c.output == "-" ? std::vector<std::string>{} : split(c.output, ',');
        std::size_t kept = 0;
        for (const auto& bytes : web::pageExpansion.outputs) {
            kept += bytes.empty() ? 0U : 1U;
        }
        ASSERT_EQ(kept, outputs.size());
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            const Bytes expected = expectedOutput(outputs[i]);
            EXPECT_EQ(web::pageExpansion.outputs[i], expected)
                << "output " << i << ": "
                << testsupport::firstDifference(expected, web::pageExpansion.outputs[i]);
        }
    }
    web::releaseOutputs();
    EXPECT_TRUE(web::pageExpansion.outputs.empty());
}

TEST(PageExpansion, CommittedFixturesAreWhatTheEncodersGive) {
    for (const webfixtures::Fixture& fixture : webfixtures::makeFixtures(sourceDir / "examples")) {
        SCOPED_TRACE(fixture.name);
        const Bytes committed =
            testsupport::readFile(sourceDir / "tests/web/fixtures" / fixture.name);
        EXPECT_EQ(committed, fixture.bytes)
            << testsupport::firstDifference(fixture.bytes, committed);
    }
}

// An empty drop, with no bytes at all behind it, is a file of no known kind: one skipped row.
TEST(PageExpansion, EmptyInputGivesOneSkippedRow) {
    EXPECT_EQ(web::expandDroppedBytes(nullptr, 0, "empty.dzt"), 1U);
    EXPECT_EQ(web::pageExpansion.rowsJson,
              "[{\"path\":\"empty.dzt\",\"format\":null,\"name\":null,\"stamp\":null,"
              "\"revision\":null,\"output\":null,\"compressed\":0,\"expanded\":null,"
              "\"checksum\":null,\"status\":\"skipped\",\"error\":null,"
              "\"member\":null,\"time\":null,\"data\":null}]");
}

// An output that would take its input's outputs past the limit fails as out of memory and
// keeps none of its bytes; the outputs before and after it stay.
TEST(PageExpansion, OutputsPastTheLimitFailAsOutOfMemory) {
    // LETTER.DZT's 877 bytes fit, NOTES.LZH's 1792 do not; once they are given back, the
    // squeezed letter's 877 and READ.ME's 33 fit again.
    web::pageExpansion.outputLimit = 877 + 1000;
    const std::size_t rows =
        expandDropped(testsupport::readFile(sourceDir / "tests/web/fixtures/disk.lbr"), "disk.lbr");
    web::pageExpansion.outputLimit = web::OutputLimit;
    ASSERT_EQ(rows, 6U);
    const std::string& json = web::pageExpansion.rowsJson;
    EXPECT_NE(json.find("\"member\":\"LETTER.DZT\",\"time\":535939200,\"data\":0}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"status\":\"failed\",\"error\":\"not enough memory for the output\","
                        "\"member\":\"NOTES.LZH\",\"time\":535939200,\"data\":null}"),
              std::string::npos)
        << json;
    ASSERT_GE(web::pageExpansion.outputs.size(), 2U);
    EXPECT_EQ(web::pageExpansion.outputs[0].size(), 877U);
    EXPECT_TRUE(web::pageExpansion.outputs[1].empty());
    ASSERT_EQ(web::pageExpansion.outputs.size(), 4U);
    EXPECT_EQ(web::pageExpansion.outputs[2].size(), 877U);
    EXPECT_EQ(web::pageExpansion.outputs[3].size(), 33U);
    EXPECT_EQ(web::pageExpansion.outputTotal, 877U + 877U + 33U);
}

// Outputs go into memory a buffer at a time: outputs of whole buffers and a byte less or more
// come out whole. With the limit on a buffer's edge, an output of exactly the limit fits, and
// one of a byte more fails as out of memory, keeping nothing.
TEST(PageExpansion, OutputsAroundBufferEdgesAndALimitOnOne) {
    for (std::size_t edge = web::OutputBufferSize; edge <= 3 * web::OutputBufferSize;
         edge += web::OutputBufferSize) {
        for (const std::size_t size : {edge - 1, edge, edge + 1}) {
            const Bytes data = testsupport::englishText(size, static_cast<unsigned>(size));
            ASSERT_EQ(data.size(), size);
            const Bytes file = vimble::vimbledFile(data);
            for (const std::uint64_t limit : {web::OutputLimit, std::uint64_t{edge}}) {
                web::pageExpansion.outputLimit = limit;
                ASSERT_EQ(expandDropped(file, "edge.dzt"), 1U);
                web::pageExpansion.outputLimit = web::OutputLimit;
                const std::string where =
                    std::to_string(size) + " bytes, limit " + std::to_string(limit);
                ASSERT_EQ(web::pageExpansion.outputs.size(), 1U) << where;
                const bool fits = size <= limit;
                const std::string& json = web::pageExpansion.rowsJson;
                EXPECT_EQ(json.find("not enough memory for the output") == std::string::npos, fits)
                    << where << ": " << json;
                EXPECT_TRUE(web::pageExpansion.outputs[0] == (fits ? data : Bytes{})) << where;
                EXPECT_EQ(web::pageExpansion.outputTotal, fits ? size : 0U) << where;
            }
        }
    }
}

// A disk image in a container is dropped as a raw image is: its files come out, and its row
// names the container.
TEST(PageExpansion, ADiskInAContainerGivesItsFiles) {
    diskbuild::DiskBuilder builder({.sectorSize = 512,
                                    .sectorsPerTrack = 9,
                                    .tracks = 40,
                                    .blockSize = 1024,
                                    .directoryEntries = 64,
                                    .reservedTracks = 0,
                                    .skew = {},
                                    .imageOffset = 0});
    diskbuild::File file;
    file.name = "HELLO";
    file.type = "TXT";
    file.data = testsupport::englishText(3000, 1);
    builder.addFile(file);
    const imagebuild::Disk disk =
        imagebuild::diskOfRawImage(builder.image(), 40, 1, 9, 2, 0xC1, {0, 5, 1, 6, 2, 7, 3, 8, 4});
    ASSERT_EQ(expandDropped(imagebuild::imdImage(disk), "disk.imd"), 2U);
    const std::string& json = web::pageExpansion.rowsJson;
    EXPECT_NE(json.find("\"disk_format\":\"cpc-data\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"container\":\"imd\""), std::string::npos) << json;
    ASSERT_EQ(web::pageExpansion.outputs.size(), 1U);
    EXPECT_EQ(web::pageExpansion.outputs[0], file.data);
    web::releaseOutputs();
}

// The page reads a container's sectors as cpmx does: sectors of no data under three files of
// five cost the format nothing (those files fail with their place), and a sector of deleted
// data is data, its row saying where it lies.
TEST(PageExpansion, SectorsOfNoDataFailTheirFilesAndDeletedDataIsData) {
    diskbuild::DiskBuilder builder({.sectorSize = 512,
                                    .sectorsPerTrack = 9,
                                    .tracks = 40,
                                    .blockSize = 1024,
                                    .directoryEntries = 64,
                                    .reservedTracks = 0,
                                    .skew = {},
                                    .imageOffset = 0});
    std::vector<std::uint32_t> firstBlocks;
    std::vector<testsupport::Bytes> contents;
    for (unsigned i = 0; i < 5; ++i) {
        diskbuild::File file;
        file.name = "FILE" + std::to_string(i);
        file.type = "TXT";
        file.data = testsupport::englishText(700, i + 1);
        contents.push_back(file.data);
        firstBlocks.push_back(builder.addFile(file).blocks.at(0));
    }
    imagebuild::Disk disk =
        imagebuild::diskOfRawImage(builder.image(), 40, 1, 9, 2, 0xC1, {0, 5, 1, 6, 2, 7, 3, 8, 4});
    for (unsigned i = 1; i < 5; ++i) {
        const std::uint32_t sector = firstBlocks[i] * 2;  // two sectors a block, nine a track
        for (imagebuild::Sector& s : disk.tracks[sector / 9].sectors) {
            if (s.sectorId == 0xC1 + sector % 9) {
                if (i == 1) {
                    s.deleted = true;
                } else {
                    s.noData = true;
                    s.data.clear();
                }
            }
        }
    }
    ASSERT_EQ(expandDropped(imagebuild::imdImage(disk), "lost.imd"), 6U);
    const std::string& json = web::pageExpansion.rowsJson;
    EXPECT_NE(json.find("\"disk_format\":\"cpc-data\""), std::string::npos) << json;
    for (unsigned i = 2; i < 5; ++i) {
        const std::uint32_t sector = firstBlocks[i] * 2;
        const std::string place = "an unreadable sector (block " + std::to_string(firstBlocks[i]) +
                                  ", track " + std::to_string(sector / 9) + ", side 0, sector " +
                                  std::to_string(0xC1 + sector % 9) + ")";
        EXPECT_NE(json.find("\"error\":\"" + place + "\""), std::string::npos) << json;
    }
    const std::uint32_t deleted = firstBlocks[1] * 2;
    EXPECT_NE(json.find("\"deleted_sectors\":1,\"deleted_sector\":\"block " +
                        std::to_string(firstBlocks[1]) + ", track " + std::to_string(deleted / 9) +
                        ", side 0, sector " + std::to_string(0xC1 + deleted % 9) + "\""),
              std::string::npos)
        << json;
    ASSERT_EQ(web::pageExpansion.outputs.size(), 2U);
    EXPECT_EQ(web::pageExpansion.outputs[0], contents[0]);
    EXPECT_EQ(web::pageExpansion.outputs[1], contents[1]);
    web::releaseOutputs();
}

// Progress is told every ProgressStep bytes of output, with the input position, which only
// grows and never passes the input's size.
struct ProgressLog {
    std::vector<std::uint64_t> done;
    std::uint64_t total = 0;
};

ProgressLog progressLog;

void logProgress(std::uint64_t done, std::uint64_t total) {
    progressLog.done.push_back(done);
    progressLog.total = total;
}

TEST(PageExpansion, ProgressFollowsTheInput) {
    const Bytes data = testsupport::englishText(3 * 1024 * 1024, 7);
    const Bytes file = vimble::vimbledFile(data);
    progressLog = {};
    web::pageExpansion.progress = logProgress;
    expandDropped(file, "long.dzt");
    web::pageExpansion.progress = nullptr;

    ASSERT_EQ(web::pageExpansion.outputs.size(), 1U);
    EXPECT_EQ(web::pageExpansion.outputs[0], data);
    // 3 MiB of output in steps of ProgressStep: at most one call per step, however large the
    // blocks the decoder writes, and some before the end.
    EXPECT_GE(progressLog.done.size(), 2U);
    EXPECT_LE(progressLog.done.size(), data.size() / web::ProgressStep);
    EXPECT_EQ(progressLog.total, file.size());
    for (std::size_t i = 0; i < progressLog.done.size(); ++i) {
        EXPECT_LE(progressLog.done[i], file.size()) << "call " << i;
        if (i > 0) {
            EXPECT_GE(progressLog.done[i], progressLog.done[i - 1]) << "call " << i;
        }
    }
    EXPECT_GT(progressLog.done.back(), file.size() / 2);
}

}  // namespace
