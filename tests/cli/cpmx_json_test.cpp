// cpmx's machine-readable and listing output: the JSON lines read back member by member, hostile
// bytes of recorded names in them, and the listing of the sample files.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/cli/cpmx_cli.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using cpmxcli::cpmx;
using cpmxcli::JsonNull;
using cpmxcli::jsonNumber;
using cpmxcli::jsonString;
using cpmxcli::JsonValue;
using testsupport::ScratchDir;
using testsupport::writeFile;

using Members = std::vector<std::pair<std::string, JsonValue>>;

TEST(CpmxJsonTest, OneObjectPerFileWithExactlyTheMembers) {
    ScratchDir dir;
    const std::string hello = "Hello from CP/M.\r\n";
    const std::string notes = "Notes, kept in an LZH file.\r\n";
    const auto a = cpmxcli::vimbled(hello, "H\xE9LLO.TXT[\x01stamp\"]");
    const auto b = cpmxcli::lzh(notes, "NOTES.DOC");
    writeFile(dir / "a.dzt", a);
    writeFile(dir / "b.lzh", b);
    fs::create_directories(dir / "coll");
    writeFile(dir / "coll" / "plain", testsupport::toBytes("plain text"));
    const auto result =
        cpmx(dir, {"--json", "-v", "-d", "out", "a.dzt", "b.lzh", "missing", "-r", "coll"});
    EXPECT_EQ(result.exitStatus, 1);
    // -v lines go to standard error beside the JSON lines, as do the messages.
    EXPECT_EQ(result.err,
              "a.dzt -> out/h\xE9llo.txt\nb.lzh -> out/NOTES.DOC\n"
              "cpmx: missing: cannot open: No such file or directory\nmissing: failed\n"
              "coll/plain: skipped, not a vimbled, LZH or squeezed file, an LBR library, an ARC "
              "archive or a CP/M disk image\n"
              "cpmx: 4 files: 2 expanded, 1 failed, 1 skipped\n");
    EXPECT_EQ(testsupport::readFile(dir / "out" / "h\xE9llo.txt"), testsupport::toBytes(hello));

    const Members expected[] = {
        {{"path", jsonString("a.dzt")},
         {"format", jsonString("vimbled")},
         {"name", jsonString("H\xC3\xA9LLO.TXT")},  // the byte 0xE9 is U+00E9
         {"stamp", jsonString("[\x01stamp\"]")},
         {"revision", jsonNumber(0x20)},
         {"output", jsonString("out/h\xC3\xA9llo.txt")},
         {"compressed", jsonNumber(a.size())},
         {"expanded", jsonNumber(hello.size())},
         {"checksum", jsonString("ok")},
         {"status", jsonString("ok")},
         {"error", JsonNull},
         {"member", JsonNull},
         // The output is not UTF-8: its exact bytes, "out/h\xE9llo.txt", in base64.
         {"output_bytes", jsonString("b3V0L2jpbGxvLnR4dA==")}},
        {{"path", jsonString("b.lzh")},
         {"format", jsonString("lzh")},
         {"name", jsonString("NOTES.DOC")},
         {"stamp", JsonNull},
         {"revision", jsonNumber(0x20)},
         {"output", jsonString("out/NOTES.DOC")},
         {"compressed", jsonNumber(b.size())},
         {"expanded", jsonNumber(notes.size())},  // without the record fill
         {"checksum", jsonString("ok")},
         {"status", jsonString("ok")},
         {"error", JsonNull},
         {"member", JsonNull}},
        {{"path", jsonString("missing")},
         {"format", JsonNull},
         {"name", JsonNull},
         {"stamp", JsonNull},
         {"revision", JsonNull},
         {"output", JsonNull},
         {"compressed", jsonNumber(0)},
         {"expanded", JsonNull},
         {"checksum", JsonNull},
         {"status", jsonString("failed")},
         {"error", jsonString("cannot open: No such file or directory")},
         {"member", JsonNull}},
        {{"path", jsonString("coll/plain")},
         {"format", JsonNull},
         {"name", JsonNull},
         {"stamp", JsonNull},
         {"revision", JsonNull},
         {"output", JsonNull},
         {"compressed", jsonNumber(10)},
         {"expanded", JsonNull},
         {"checksum", JsonNull},
         {"status", jsonString("skipped")},
         // A skipped file says why.
         {"error", jsonString("not a vimbled, LZH or squeezed file, an LBR library, an ARC archive "
                              "or a CP/M disk image")},
         {"member", JsonNull}},
    };
    const auto lines = cpmxcli::linesOf(result.out);
    ASSERT_EQ(lines.size(), std::size(expected)) << result.out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto members = cpmxcli::parseJsonObject(lines[i]);
        ASSERT_TRUE(members.has_value()) << lines[i];
        ASSERT_EQ(members->size(), expected[i].size()) << lines[i];
        for (std::size_t m = 0; m < members->size(); ++m) {
            EXPECT_EQ((*members)[m].first, expected[i][m].first) << lines[i];
            EXPECT_EQ((*members)[m].second, expected[i][m].second)
                << expected[i][m].first << " in " << lines[i];
        }
    }
}

TEST(CpmxJsonTest, ListingOfTheSampleFiles) {
    ScratchDir dir;
    for (const char* name : {"letter.dzt", "screen.dzt", "charset.lzh", "notes.lzh"}) {
        fs::copy_file(fs::path(EXAMPLES_DIR) / name, dir / name);
    }
    writeFile(dir / "x\x1B[1m.dzt", cpmxcli::vimbled("x", "A\x1B[1m.TXT[\x7F]"));
    const auto result =
        cpmx(dir, {"-lt", "letter.dzt", "screen.dzt", "charset.lzh", "notes.lzh", "x\x1B[1m.dzt"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "cpmx: 5 files: 5 listed, 0 failed, 0 skipped\n");
    EXPECT_EQ(result.out,
              "format   rev   compressed   expanded  check   name  path\n"
              "vimbled  0x20         664        877  ok      LETTER.TXT[from Peter]  letter.dzt\n"
              "vimbled  0x20         303       5120  ok      SCREEN.BIN  screen.dzt\n"
              "lzh      0x00        1292       3072  ok      CHARSET.BIN[older revision]  "
              "charset.lzh\n"
              "lzh      0x20         944       1774  ok      NOTES.TXT[torvex sample 1]  "
              "notes.lzh\n"
              "vimbled  0x20          24          1  ok      A\\x1B[1m.TXT[\\x7F]  "
              "x\\x1B[1m.dzt\n"
              "total                3227      10844          5 files\n");
    EXPECT_EQ(dir.entries().size(), 5u);  // nothing written
}

}  // namespace
