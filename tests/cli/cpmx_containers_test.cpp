// cpmx over disk images in containers, told nothing: the same files from each container as
// from the raw image inside it (TeleDisk's compressed form too), a bad sector failing only the
// file on it with its place (in the message and in JSON), a TeleDisk sector whose data
// disagree with their CRC failing the same way in either form, and a container of a disk that
// is no CP/M disk said as such.

#include <gtest/gtest.h>

#include <map>

#include "tests/cli/cpmx_cli.h"
#include "tests/support/test_data.h"
#include "tools/cpmdisk/disk_builder.h"
#include "tools/diskimage/image_writers.h"

namespace {

using cpmxcli::cpmx;
using cpmxcli::fileEntry;
using testsupport::Bytes;
using testsupport::ScratchDir;
using testsupport::toBytes;

const std::string Text = "The quick brown fox jumps over the lazy dog.\r\n";

diskbuild::File fileOf(std::uint8_t user, const std::string& name, Bytes data) {
    diskbuild::File file;
    file.user = user;
    file.name = name;
    file.type = "TXT";
    file.data = std::move(data);
    return file;
}

struct Sample {
    Bytes raw;
    cpmxcli::Tree tree;  // what comes out, in the folder "disk"
};

// A disk of `geometry` with a plain file, a vimbled one, and a larger one in user 2.
Sample sampleOf(const diskbuild::Geometry& geometry) {
    diskbuild::DiskBuilder builder(geometry);
    builder.addFile(fileOf(0, "PLAIN", toBytes(Text)));
    // Longer than a record, so that only the right skew reads it whole.
    const Bytes note = testsupport::englishText(3000, 5);
    builder.addFile(
        fileOf(0, "NOTE", cpmxcli::vimbled(std::string(note.begin(), note.end()), "NOTE.TXT")));
    builder.addFile(fileOf(2, "BIG", testsupport::englishText(9000, 4)));
    return {builder.image(),
            {{"disk", "dir"},
             {"disk/PLAIN.TXT", fileEntry(toBytes(Text))},
             {"disk/note.txt", fileEntry(note)},
             {"disk/user2", "dir"},
             {"disk/user2/BIG.TXT", fileEntry(testsupport::englishText(9000, 4))}}};
}

diskbuild::Geometry cpcData() {
    return {.sectorSize = 512,
            .sectorsPerTrack = 9,
            .tracks = 40,
            .blockSize = 1024,
            .directoryEntries = 64,
            .reservedTracks = 0,
            .skew = {},
            .imageOffset = 0};
}

diskbuild::Geometry simhFloppy() {
    return {.sectorSize = 128,
            .sectorsPerTrack = 32,
            .tracks = 254,
            .blockSize = 2048,
            .directoryEntries = 256,
            .reservedTracks = 6,
            .skew = diskbuild::skewTable(32, 17),
            .imageOffset = 0};
}

diskbuild::Geometry appleDos() {
    return {.sectorSize = 256,
            .sectorsPerTrack = 16,
            .tracks = 35,
            .blockSize = 1024,
            .directoryEntries = 64,
            .reservedTracks = 3,
            .skew = {0, 6, 12, 3, 9, 15, 14, 5, 11, 2, 8, 7, 13, 4, 10, 1},
            .imageOffset = 0};
}

const std::vector<std::uint32_t> cpcOrder = {0, 5, 1, 6, 2, 7, 3, 8, 4};

TEST(CpmxContainersTest, EachContainerGivesTheFilesOfItsRawImage) {
    const Sample cpc = sampleOf(cpcData());
    const imagebuild::Disk disk = imagebuild::diskOfRawImage(cpc.raw, 40, 1, 9, 2, 0xC1, cpcOrder);
    const Sample simh = sampleOf(simhFloppy());
    const Sample apple = sampleOf(appleDos());
    const struct {
        const char* name;
        Bytes image;
        const Sample& sample;
        const char* container;  // in JSON; null: none
        const char* diskFormat;
    } cases[] = {
        {"disk.imd", imagebuild::imdImage(disk), cpc, "imd", "cpc-data"},
        {"disk.dsk", imagebuild::dskImage(disk, false), cpc, "dsk", "cpc-data"},
        {"disk.edsk", imagebuild::dskImage(disk, true), cpc, "edsk", "cpc-data"},
        {"disk.td0", imagebuild::teleDiskImage(disk, 2), cpc, "td0", "cpc-data"},
        // Compressed; the bad-sector test below reads the compressed form of method 0.
        {"disk.td", imagebuild::teleDiskCompressed(imagebuild::teleDiskImage(disk, 2)), cpc, "td0",
         "cpc-data"},
        {"disk.raw", cpc.raw, cpc, nullptr, "cpc-data"},
        {"disk.simh", imagebuild::simhImage(simh.raw), simh, "simh", "simh-floppy"},
        {"disk.2mg", imagebuild::twoImgImage(apple.raw, 0), apple, "2mg", "apple-do"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        testsupport::writeFile(dir / c.name, c.image);
        const auto result = cpmx(dir, {"-d", "out", c.name});
        EXPECT_EQ(result.exitStatus, 0) << c.name << ": " << result.err;
        EXPECT_EQ(result.err, "") << c.name;
        EXPECT_EQ(cpmxcli::readTree(dir / "out"), c.sample.tree) << c.name;
        const auto json = cpmx(dir, {"--json", "-t", c.name});
        const std::vector<std::string> lines = cpmxcli::linesOf(json.out);
        ASSERT_FALSE(lines.empty()) << c.name;
        const auto image = cpmxcli::parseJsonObject(lines[0]);
        ASSERT_TRUE(image) << c.name;
        std::map<std::string, cpmxcli::JsonValue> fields(image->begin(), image->end());
        EXPECT_EQ(fields["disk_format"], cpmxcli::jsonString(c.diskFormat)) << c.name;
        if (c.container != nullptr) {
            EXPECT_EQ(fields["container"], cpmxcli::jsonString(c.container)) << c.name;
        } else {
            EXPECT_EQ(fields.count("container"), 0u) << c.name;
        }
    }
}

TEST(CpmxContainersTest, ABadSectorFailsOnlyItsFileWithItsPlace) {
    const Sample cpc = sampleOf(cpcData());
    imagebuild::Disk disk = imagebuild::diskOfRawImage(cpc.raw, 40, 1, 9, 2, 0xC1, cpcOrder);
    // BIG.TXT's first block, from its entry (the third): 1 KB blocks of eight records from
    // track 0, 36 records a track, four a sector, the sectors numbered from 0xC1.
    const std::uint8_t* entry = cpc.raw.data() + 2 * 32;
    ASSERT_EQ(entry[1], 'B');
    const std::uint32_t block = entry[16];
    const std::uint32_t record = block * 8;
    const std::uint32_t track = record / 36;
    const auto id = static_cast<std::uint8_t>(0xC1 + record % 36 / 4);
    for (imagebuild::Sector& sector : disk.tracks[track].sectors) {
        if (sector.sectorId == id) {
            sector.dataError = true;
        }
    }
    const std::string place = "an unreadable sector (block " + std::to_string(block) + ", track " +
                              std::to_string(track) + ", side 0, sector " + std::to_string(id) +
                              ")";
    ScratchDir dir;
    testsupport::writeFile(dir / "disk.imd", imagebuild::imdImage(disk));
    const auto result = cpmx(dir, {"-d", "out", "disk.imd"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("cpmx: disk.imd: BIG.TXT: " + place), std::string::npos)
        << result.err;
    cpmxcli::Tree expected = cpc.tree;
    expected.erase("disk/user2/BIG.TXT");
    expected.erase("disk/user2");  // made for its one file only
    EXPECT_EQ(cpmxcli::readTree(dir / "out"), expected);

    const auto json = cpmx(dir, {"--json", "-t", "disk.imd"});
    EXPECT_EQ(json.exitStatus, 1);
    bool seen = false;
    for (const std::string& line : cpmxcli::linesOf(json.out)) {
        const auto row = cpmxcli::parseJsonObject(line);
        ASSERT_TRUE(row) << line;
        std::map<std::string, cpmxcli::JsonValue> fields(row->begin(), row->end());
        if (fields["member"] == cpmxcli::jsonString("BIG.TXT")) {
            seen = true;
            EXPECT_EQ(fields["status"], cpmxcli::jsonString("failed"));
            EXPECT_EQ(fields["error"], cpmxcli::jsonString(place));
        }
    }
    EXPECT_TRUE(seen) << json.out;
}

TEST(CpmxContainersTest, ATeleDiskSectorWhoseCrcDisagreesIsBad) {
    const Sample cpc = sampleOf(cpcData());
    const imagebuild::Disk disk = imagebuild::diskOfRawImage(cpc.raw, 40, 1, 9, 2, 0xC1, cpcOrder);
    // BIG.TXT's first sector, found as in the test above.
    const std::uint8_t* entry = cpc.raw.data() + 2 * 32;
    ASSERT_EQ(entry[1], 'B');
    const std::uint32_t block = entry[16];
    const std::uint32_t record = block * 8;
    const std::uint32_t track = record / 36;
    const auto id = static_cast<std::uint8_t>(0xC1 + record % 36 / 4);
    Bytes plain = imagebuild::teleDiskImage(disk, 0);
    std::size_t slot = 0;
    while (disk.tracks[track].sectors[slot].sectorId != id) {
        ++slot;
    }
    // One byte of its data changed, its CRC left as it was.
    plain[imagebuild::lastSectorOffsets()[track * 9 + slot] + 100] ^= 0x01;
    const std::string place = "an unreadable sector (block " + std::to_string(block) + ", track " +
                              std::to_string(track) + ", side 0, sector " + std::to_string(id) +
                              ")";
    const struct {
        const char* form;
        Bytes image;
    } cases[] = {
        {"plain", plain},
        {"compressed", imagebuild::teleDiskCompressed(plain)},
    };
    cpmxcli::Tree expected = cpc.tree;
    expected.erase("disk/user2/BIG.TXT");
    expected.erase("disk/user2");
    for (const auto& c : cases) {
        ScratchDir dir;
        testsupport::writeFile(dir / "disk.td0", c.image);
        const auto result = cpmx(dir, {"-d", "out", "disk.td0"});
        EXPECT_EQ(result.exitStatus, 1) << c.form;
        EXPECT_NE(result.err.find("cpmx: disk.td0: BIG.TXT: " + place), std::string::npos)
            << c.form << ": " << result.err;
        EXPECT_NE(result.err.find("1 sector whose data disagree with their TeleDisk CRC"),
                  std::string::npos)
            << c.form << ": " << result.err;
        EXPECT_EQ(cpmxcli::readTree(dir / "out"), expected) << c.form;
    }
}

TEST(CpmxContainersTest, AContainerOfNoCpmDiskSaysWhatItHolds) {
    // Nine 512-byte sectors numbered from 1 on 40 tracks, of bytes no directory has.
    const imagebuild::Disk disk =
        imagebuild::diskOfRawImage(testsupport::noise(40 * 9 * 512, 7), 40, 1, 9, 2, 1);
    ScratchDir dir;
    testsupport::writeFile(dir / "pc.imd", imagebuild::imdImage(disk));
    testsupport::writeFile(dir / "pc.dsk", imagebuild::dskImage(disk, true));
    testsupport::writeFile(dir / "pc.td0",
                           imagebuild::teleDiskCompressed(imagebuild::teleDiskImage(disk, 0)));
    const auto result = cpmx(dir, {"-d", "out", "pc.imd", "pc.dsk", "pc.td0"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("cpmx: pc.imd: an ImageDisk image of 40 x 1 tracks of 9 sectors "
                              "of 512 bytes, numbered from 1: not a CP/M disk"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("cpmx: pc.dsk: an Extended DSK image of 40 x 1 tracks of 9 "
                              "sectors of 512 bytes, numbered from 1: not a CP/M disk"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("cpmx: pc.td0: a compressed TeleDisk image of 40 x 1 tracks of 9 "
                              "sectors of 512 bytes, numbered from 1: not a CP/M disk"),
              std::string::npos)
        << result.err;
}

}  // namespace
