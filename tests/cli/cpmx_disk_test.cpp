// cpmx over raw CP/M disk images, told nothing: the files of each user area in the image's
// folder, compressed ones expanded and libraries walked, the listing and JSON of the disk,
// the refusal of an image two formats read, damage, and the disk options.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "tests/cli/cpmx_cli.h"
#include "tests/support/test_data.h"
#include "tools/cpmdisk/disk_builder.h"
#include "tools/lbr/lbr_builder.h"

namespace {

using cpmxcli::cpmx;
using cpmxcli::fileEntry;
using testsupport::Bytes;
using testsupport::ScratchDir;
using testsupport::toBytes;

diskbuild::File fileOf(std::uint8_t user, const std::string& name, const std::string& type,
                       Bytes data) {
    diskbuild::File file;
    file.user = user;
    file.name = name;
    file.type = type;
    file.data = std::move(data);
    return file;
}

const std::string Text = "The quick brown fox jumps over the lazy dog.\r\n";

// A disk of a plain file, a vimbled file and a library in user 0 and 3.
Bytes sampleDisk() {
    diskbuild::DiskBuilder builder(diskbuild::pcw180());
    builder.addFile(fileOf(0, "PLAIN", "TXT", toBytes(Text)));
    builder.addFile(fileOf(0, "NOTE", "DZT", cpmxcli::vimbled(Text + Text, "NOTE.TXT")));
    lbrbuild::Member member;
    member.name = "INSIDE";
    member.extension = "DOC";
    member.data = toBytes(Text);
    builder.addFile(fileOf(3, "DOCS", "LBR", lbrbuild::libraryFile({member})));
    builder.addFile(fileOf(3, "BIG", "BIN", testsupport::noise(40000, 3)));
    return builder.image();
}

TEST(CpmxDiskTest, AnImageIsFoundByItsDirectoryAndItsUsersGoIntoFolders) {
    ScratchDir dir;
    const Bytes image = sampleDisk();
    testsupport::writeFile(dir / "archive.bin", image);  // an extension that says nothing
    const auto result = cpmx(dir, {"-d", "out", "archive.bin"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "cpmx: 1 file: 1 expanded, 0 failed, 0 skipped\n");
    const cpmxcli::Tree tree = cpmxcli::readTree(dir / "out");
    const cpmxcli::Tree expected = {
        {"archive", "dir"},
        {"archive/PLAIN.TXT", fileEntry(toBytes(Text))},
        {"archive/note.txt", fileEntry(toBytes(Text + Text))},
        {"archive/user3", "dir"},
        {"archive/user3/BIG.BIN", fileEntry(testsupport::noise(40000, 3))},
        {"archive/user3/DOCS", "dir"},
        {"archive/user3/DOCS/INSIDE.DOC", fileEntry(toBytes(Text))},
    };
    EXPECT_EQ(tree, expected);
}

TEST(CpmxDiskTest, ListingAndJsonTellTheFormatTheUserAndTheAttributes) {
    ScratchDir dir;
    diskbuild::DiskBuilder builder(diskbuild::pcw180());
    diskbuild::File file = fileOf(5, "RO", "COM", toBytes(Text));
    file.readOnly = true;
    file.system = true;
    builder.addFile(file);
    builder.addFile(fileOf(0, "NOTE", "DZT", cpmxcli::vimbled(Text, "NOTE.TXT")));
    testsupport::writeFile(dir / "disk", builder.image());

    const auto listed = cpmx(dir, {"-l", "disk"});
    EXPECT_EQ(listed.exitStatus, 0) << listed.err;
    EXPECT_NE(listed.out.find("disk format pcw-180k, confidence "), std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find("disk: RO.COM  user 5, 1 record, read-only system"),
              std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find("vimbled"), std::string::npos) << listed.out;

    const auto json = cpmx(dir, {"--json", "-t", "disk"});
    EXPECT_EQ(json.exitStatus, 0) << json.err;
    const std::vector<std::string> lines = cpmxcli::linesOf(json.out);
    ASSERT_EQ(lines.size(), 3u) << json.out;
    const auto image = cpmxcli::parseJsonObject(lines[0]);
    ASSERT_TRUE(image);
    // The members every row has come first, in their order; the disk's follow.
    const std::vector<std::string> keys = {"path",        "format",     "name",       "stamp",
                                           "revision",    "output",     "compressed", "expanded",
                                           "checksum",    "status",     "error",      "member",
                                           "disk_format", "confidence", "label"};
    ASSERT_EQ(image->size(), keys.size()) << lines[0];
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ((*image)[i].first, keys[i]);
    }
    EXPECT_EQ((*image)[1].second, cpmxcli::jsonString("cpm-disk"));
    EXPECT_EQ((*image)[12].second, cpmxcli::jsonString("pcw-180k"));
    const auto note = cpmxcli::parseJsonObject(lines[1]);
    ASSERT_TRUE(note);
    std::map<std::string, cpmxcli::JsonValue> fields(note->begin(), note->end());
    EXPECT_EQ(fields["format"], cpmxcli::jsonString("vimbled"));
    EXPECT_EQ(fields["checksum"], cpmxcli::jsonString("ok"));
    EXPECT_EQ(fields["user"], cpmxcli::jsonNumber(0));
    const auto ro = cpmxcli::parseJsonObject(lines[2]);
    ASSERT_TRUE(ro);
    fields = std::map<std::string, cpmxcli::JsonValue>(ro->begin(), ro->end());
    EXPECT_EQ(fields["member"], cpmxcli::jsonString("RO.COM"));
    EXPECT_EQ(fields["user"], cpmxcli::jsonNumber(5));
    EXPECT_EQ(fields["attributes"], cpmxcli::jsonString("read-only system"));
}

// DateStamper stamps in the listing and JSON, the modify stamp as the written file's time; a
// stamp file whose sums are wrong is passed over, said with -v only.
TEST(CpmxDiskTest, DateStamperStampsAreListedAndAStampFileOfWrongSumsIsPassedOver) {
    for (const bool sound : {true, false}) {
        ScratchDir dir;
        diskbuild::DiskBuilder builder(diskbuild::pcw180());
        builder.useDateStamper();
        diskbuild::File file = fileOf(0, "NOTE", "TXT", toBytes(Text));
        file.dsCreated = diskbuild::DateStamp{1986, 3, 19, 8, 15};
        file.dsModified = diskbuild::DateStamp{2001, 9, 30, 17, 45};
        builder.addFile(file);
        if (!sound) {
            builder.dateStamperSlot(3)[0] ^= 0x01;
        }
        testsupport::writeFile(dir / "disk", builder.image());
        const auto listed = cpmx(dir, {"-l", "disk"});
        EXPECT_EQ(listed.exitStatus, 0) << listed.err;
        const std::string stamps = ", created 1986-03-19 08:15, updated 2001-09-30 17:45";
        EXPECT_EQ(listed.out.find("NOTE.TXT  user 0, 1 record" + stamps) != std::string::npos,
                  sound)
            << listed.out;
        const auto verbose = cpmx(dir, {"-t", "-v", "disk"});
        EXPECT_EQ(verbose.exitStatus, 0) << verbose.err;
        const bool noted =
            (verbose.out + verbose.err)
                .find(
                    "(DateStamper stamps passed over: a record of its stamp file has a wrong "
                    "sum or letters)") != std::string::npos;
        EXPECT_EQ(noted, !sound) << verbose.out << verbose.err;
        const auto quiet = cpmx(dir, {"-t", "disk"});
        EXPECT_EQ(quiet.err, "cpmx: 1 file: 1 tested, 0 failed, 0 skipped\n");
        if (sound) {
            const auto json = cpmx(dir, {"--json", "-t", "disk"});
            EXPECT_NE(json.out.find("\"updated\":\"2001-09-30 17:45\""), std::string::npos)
                << json.out;
            const auto out = cpmx(dir, {"-d", "out", "disk"});
            EXPECT_EQ(out.exitStatus, 0) << out.err;
            std::tm when{};
            when.tm_year = 101;
            when.tm_mon = 8;
            when.tm_mday = 30;
            when.tm_hour = 17;
            when.tm_min = 45;
            when.tm_isdst = -1;
            const auto written = std::filesystem::last_write_time(dir / "out/disk/NOTE.TXT");
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                written.time_since_epoch() -
                std::filesystem::file_time_type::clock::now().time_since_epoch() +
                std::chrono::system_clock::now().time_since_epoch());
            EXPECT_NEAR(static_cast<double>(seconds.count()),
                        static_cast<double>(std::mktime(&when)), 5.0);
        }
    }
}

// The PCW directory on track 1 and a CPC system one on track 2, each one's files in blocks
// the other leaves free.
Bytes twoFormats() {
    diskbuild::DiskBuilder first(diskbuild::pcw180());
    first.addFile(fileOf(0, "ONE", "TXT", toBytes(Text)));
    first.startAt(7);
    first.addFile(fileOf(0, "TWO", "TXT", toBytes(Text)));
    diskbuild::Geometry cpc = diskbuild::pcw180();
    cpc.reservedTracks = 2;
    diskbuild::DiskBuilder second(cpc, first.image());
    second.startAt(20);
    second.addFile(fileOf(0, "OTHER", "TXT", toBytes(Text)));
    second.addFile(fileOf(0, "FILES", "TXT", toBytes(Text)));
    return second.image();
}

TEST(CpmxDiskTest, AnImageTwoFormatsReadExpandsNothingUntilOneIsNamed) {
    ScratchDir dir;
    testsupport::writeFile(dir / "two.img", twoFormats());
    const auto refused = cpmx(dir, {"-d", "out", "two.img"});
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_NE(refused.err.find("pcw-180k"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("cpc-system"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--disk-format"), std::string::npos) << refused.err;
    EXPECT_EQ(cpmxcli::readTree(dir / "out"), cpmxcli::Tree{});

    const auto named = cpmx(dir, {"-d", "out", "--disk-format", "cpc-system", "two.img"});
    EXPECT_EQ(named.exitStatus, 0) << named.err;
    const cpmxcli::Tree expected = {{"two", "dir"},
                                    {"two/FILES.TXT", fileEntry(toBytes(Text))},
                                    {"two/OTHER.TXT", fileEntry(toBytes(Text))}};
    EXPECT_EQ(cpmxcli::readTree(dir / "out"), expected);
}

TEST(CpmxDiskTest, DamageFailsTheFilesItSpoilsWithWhereAndTheOthersComeOut) {
    ScratchDir dir;
    diskbuild::DiskBuilder builder(diskbuild::pcw180());
    for (const char* name : {"A", "B", "C", "D", "E"}) {
        builder.addFile(fileOf(0, name, "TXT", toBytes(Text + name)));
    }
    builder.entry(1)[16] = 200;  // B's block past DSM 174
    // A name with a slash: never a path, but written under a name made from it.
    builder.addFile(fileOf(0, "X/Y", "TXT", toBytes(Text)));
    testsupport::writeFile(dir / "bad.dsk", builder.image());
    const auto result = cpmx(dir, {"-d", "out", "bad.dsk"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("cpmx: bad.dsk: B.TXT: a block pointer past the disk's last block "
                              "(block 200)"),
              std::string::npos)
        << result.err;
    const cpmxcli::Tree tree = cpmxcli::readTree(dir / "out");
    EXPECT_EQ(tree.size(), 6u);  // the folder and A, C, D, E, X_Y
    EXPECT_EQ(tree.at("bad/X_Y.TXT"), fileEntry(toBytes(Text)));
    EXPECT_EQ(tree.at("bad/E.TXT"), fileEntry(toBytes(Text + "E")));
    EXPECT_EQ(tree.count("bad/B.TXT"), 0u);
}

TEST(CpmxDiskTest, ErasedFilesOnlyWhenAskedFor) {
    ScratchDir dir;
    diskbuild::DiskBuilder builder(diskbuild::pcw180());
    builder.addFile(fileOf(0, "LIVE", "TXT", toBytes(Text)));
    const diskbuild::Placed gone = builder.addFile(fileOf(4, "GONE", "TXT", toBytes(Text + "!")));
    builder.entry(gone.entries[0])[0] = 0xE5;
    testsupport::writeFile(dir / "disk.img", builder.image());

    const auto plain = cpmx(dir, {"-d", "plain", "disk.img"});
    EXPECT_EQ(plain.exitStatus, 0) << plain.err;
    EXPECT_EQ(cpmxcli::readTree(dir / "plain"),
              (cpmxcli::Tree{{"disk", "dir"}, {"disk/LIVE.TXT", fileEntry(toBytes(Text))}}));

    const auto erased = cpmx(dir, {"--erased", "-d", "out", "disk.img"});
    EXPECT_EQ(erased.exitStatus, 0) << erased.err;
    EXPECT_EQ(cpmxcli::readTree(dir / "out"),
              (cpmxcli::Tree{{"disk", "dir"},
                             {"disk/LIVE.TXT", fileEntry(toBytes(Text))},
                             {"disk/erased", "dir"},
                             {"disk/erased/GONE.TXT", fileEntry(toBytes(Text + "!"))}}));
    const auto listed = cpmx(dir, {"-l", "--erased", "disk.img"});
    EXPECT_NE(listed.out.find("disk.img: GONE.TXT  erased, confidence 100%, 1 record"),
              std::string::npos)
        << listed.out;
}

TEST(CpmxDiskTest, TheDiskOptions) {
    ScratchDir dir;
    const auto listed = cpmx(dir, {"--list-disk-formats"});
    EXPECT_EQ(listed.exitStatus, 0);
    EXPECT_NE(listed.out.find("ibm-3740"), std::string::npos);
    EXPECT_NE(listed.out.find("apple-po"), std::string::npos);
    EXPECT_NE(listed.out.find("ibm-pc-360k"), std::string::npos);
    EXPECT_NE(listed.out.find("amstrad-format-record"), std::string::npos);

    testsupport::writeFile(dir / "defs", toBytes("diskdef mine\n seclen 512\n tracks 40\n"
                                                 " sectrk 9\n blocksize 1024\n maxdir 64\n"
                                                 " boottrk 1\nend\n"));
    const auto withDefs = cpmx(dir, {"--list-disk-formats", "--diskdefs", "defs"});
    EXPECT_NE(withDefs.out.find("mine"), std::string::npos) << withDefs.out;
    testsupport::writeFile(dir / "disk.img", sampleDisk());
    const auto named = cpmx(dir, {"-t", "--diskdefs", "defs", "--disk-format", "mine", "disk.img"});
    EXPECT_EQ(named.exitStatus, 0) << named.err;

    testsupport::writeFile(dir / "broken", toBytes("diskdef x\n seclen many\nend\n"));
    const auto broken = cpmx(dir, {"--diskdefs", "broken", "disk.img"});
    EXPECT_EQ(broken.exitStatus, 2);
    EXPECT_EQ(broken.err, "cpmx: broken: line 2: a value out of range or not a number\n");
    const auto unknown = cpmx(dir, {"--disk-format", "nosuch", "disk.img"});
    EXPECT_EQ(unknown.exitStatus, 2);
    EXPECT_EQ(unknown.err,
              "cpmx: unknown disk format \"nosuch\" (--list-disk-formats lists them)\n");
}

}  // namespace
