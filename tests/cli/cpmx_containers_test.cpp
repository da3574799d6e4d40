// cpmx over disk images in containers, told nothing: the same files from each container as
// from the raw image inside it (TeleDisk's compressed form too), a bad sector failing only the
// file on it with its place (in the message and in JSON), a TeleDisk sector whose data
// disagree with their CRC failing the same way in either form, and a container of a disk that
// is no CP/M disk said as such.

#include <gtest/gtest.h>

#include <filesystem>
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
        EXPECT_EQ(result.err, "cpmx: 1 file: 1 expanded, 0 failed, 0 skipped\n") << c.name;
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

// A disk of two whole files and three whose first sector is marked (the last one vimbled,
// under a name of its own on the disk), in each container that can record such a sector: the
// ImageDisk, DSK, Extended DSK and TeleDisk images of it.
enum class Mark { NoData, DataError, Deleted };

struct MarkedDisk {
    std::vector<std::pair<std::string, Bytes>> images;  // name, bytes
    std::vector<std::string> good;                      // whole files, in the folder "lost"
    std::vector<std::string> marked;                    // files on a marked sector
    std::map<std::string, std::string> places;          // a marked file's first sector, in words
    std::map<std::string, Bytes> stored;                // each file's bytes on the disk
    std::map<std::string, Bytes> expanded;              // what comes out of each whole
};

MarkedDisk markedDisk(Mark mark) {
    MarkedDisk sample;
    diskbuild::DiskBuilder builder(cpcData());
    const char* const names[] = {"GOOD1", "GOOD2", "LOST1", "LOST2", "LOST3"};
    std::vector<std::uint32_t> firstBlocks;
    for (unsigned i = 0; i < 5; ++i) {
        // The vimbled one of more than a sector, as the others are.
        const Bytes text = testsupport::englishText(i == 4 ? 3000 : 700 + 40 * i, 11 + i);
        diskbuild::File file = fileOf(0, names[i], text);
        std::string name = std::string(names[i]) + ".TXT";
        sample.expanded[name] = text;
        if (i == 4) {
            file.type = "TZT";
            file.data = cpmxcli::vimbled(std::string(text.begin(), text.end()), "LOST3.TXT");
            sample.expanded.erase(name);
            sample.expanded["lost3.txt"] = text;
            name = "LOST3.TZT";
        }
        EXPECT_GT(file.data.size(), 512u) << name;
        sample.stored[name] = file.data;
        firstBlocks.push_back(builder.addFile(file).blocks.at(0));
        (i < 2 ? sample.good : sample.marked).push_back(name);
        if (i < 2) {
            continue;
        }
        // 1 KB blocks of two 512-byte sectors, nine a track, numbered from 0xC1.
        const std::uint32_t sector = firstBlocks[i] * 2;
        sample.places[name] = "block " + std::to_string(firstBlocks[i]) + ", track " +
                              std::to_string(sector / 9) + ", side 0, sector " +
                              std::to_string(0xC1 + sector % 9);
    }
    imagebuild::Disk disk =
        imagebuild::diskOfRawImage(builder.image(), 40, 1, 9, 2, 0xC1, cpcOrder);
    for (unsigned i = 2; i < 5; ++i) {
        const std::uint32_t sector = firstBlocks[i] * 2;
        for (imagebuild::Sector& s : disk.tracks[sector / 9].sectors) {
            if (s.sectorId != 0xC1 + sector % 9) {
                continue;
            }
            switch (mark) {
                case Mark::NoData:
                    s.noData = true;
                    s.data.clear();
                    break;
                case Mark::DataError:
                    s.dataError = true;
                    break;
                case Mark::Deleted:
                    s.deleted = true;
                    break;
            }
        }
    }
    sample.images = {{"lost.imd", imagebuild::imdImage(disk)},
                     {"lost.dsk", imagebuild::dskImage(disk, false)},
                     {"lost.edsk", imagebuild::dskImage(disk, true)},
                     {"lost.td0", imagebuild::teleDiskImage(disk, 2)}};
    return sample;
}

std::map<std::string, cpmxcli::JsonValue> jsonRowOf(const std::string& out,
                                                    const std::string& member) {
    for (const std::string& line : cpmxcli::linesOf(out)) {
        const auto row = cpmxcli::parseJsonObject(line);
        EXPECT_TRUE(row) << line;
        if (!row) {
            continue;
        }
        std::map<std::string, cpmxcli::JsonValue> fields(row->begin(), row->end());
        if (fields["member"] == cpmxcli::jsonString(member)) {
            return fields;
        }
    }
    ADD_FAILURE() << "no row of " << member << " in " << out;
    return {};
}

TEST(CpmxContainersTest, SectorsOfNoDataUnderFilesLeaveTheFormatFoundAndFailOnlyThoseFiles) {
    // Three files of five on sectors of no data: read as never written, they once cost the
    // format its score, and the disk was said to be none.
    const MarkedDisk sample = markedDisk(Mark::NoData);
    for (const auto& [name, image] : sample.images) {
        ScratchDir dir;
        testsupport::writeFile(dir / name, image);
        const auto result = cpmx(dir, {"-d", "out", name});
        EXPECT_EQ(result.exitStatus, 1) << name;
        EXPECT_EQ(result.err.find("not a CP/M disk"), std::string::npos) << name << result.err;
        cpmxcli::Tree expected = {{"lost", "dir"}};
        for (const std::string& file : sample.good) {
            expected["lost/" + file] = fileEntry(sample.expanded.at(file));
        }
        EXPECT_EQ(cpmxcli::readTree(dir / "out"), expected) << name;
        for (const std::string& file : sample.marked) {
            EXPECT_NE(result.err.find("cpmx: " + name + ": " + file + ": an unreadable sector (" +
                                      sample.places.at(file) + ")\n"),
                      std::string::npos)
                << name << ": " << result.err;
        }
    }
}

TEST(CpmxContainersTest, SalvageWritesTheFilesOfBadSectorsAsStoredAndSaysWhatIsNotTheDisks) {
    const struct {
        Mark mark;
        const char* words;     // of each salvaged file
        bool fill;             // its first sector's bytes are 0xE5, else the image's
        std::uint64_t filled;  // in JSON
    } cases[] = {
        {Mark::NoData, "512 bytes filled with 0xE5", true, 512},
        {Mark::DataError, "512 bytes as read with a data error", false, 0},
    };
    for (const auto& c : cases) {
        const MarkedDisk sample = markedDisk(c.mark);
        for (const auto& [name, image] : sample.images) {
            const std::string what = name + (c.fill ? " (no data)" : " (data error)");
            ScratchDir dir;
            testsupport::writeFile(dir / name, image);
            const auto result = cpmx(dir, {"-v", "--salvage", "-d", "out", name});
            EXPECT_EQ(result.exitStatus, 1) << what;
            cpmxcli::Tree expected = {{"lost", "dir"}};
            for (const std::string& file : sample.good) {
                expected["lost/" + file] = fileEntry(sample.expanded.at(file));
            }
            for (const std::string& file : sample.marked) {
                // As stored, never expanded: the vimbled one under its name on the disk.
                Bytes bytes = sample.stored.at(file);
                if (c.fill) {
                    std::fill(bytes.begin(), bytes.begin() + 512, 0xE5);
                }
                expected["lost/" + file] = fileEntry(bytes);
                const std::string kept = "out/lost/" + file;
                EXPECT_NE(result.err.find("cpmx: " + name + ": " + file +
                                          ": an unreadable sector (" + sample.places.at(file) +
                                          "); salvaged: " + c.words + " (kept as " + kept + ")\n"),
                          std::string::npos)
                    << what << ": " << result.err;
                EXPECT_NE(result.out.find(name + ": " + file + ": failed, salvaged: " + c.words +
                                          " -> " + kept + "\n"),
                          std::string::npos)
                    << what << ": " << result.out;
            }
            EXPECT_EQ(cpmxcli::readTree(dir / "out"), expected) << what;

            const auto json = cpmx(dir, {"--json", "-t", "--salvage", name});
            EXPECT_EQ(json.exitStatus, 1) << what;
            for (const std::string& file : sample.marked) {
                auto fields = jsonRowOf(json.out, file);
                EXPECT_EQ(fields["status"], cpmxcli::jsonString("failed")) << what;
                EXPECT_EQ(fields["format"], cpmxcli::jsonString("stored")) << what;
                EXPECT_EQ(fields["salvaged"], cpmxcli::JsonTrue) << what;
                EXPECT_EQ(fields["filled_bytes"], cpmxcli::jsonNumber(c.filled)) << what;
                EXPECT_EQ(fields["unsound_ranges"], cpmxcli::jsonList("[[0,512]]")) << what;
                EXPECT_EQ(fields["expanded"], cpmxcli::jsonNumber(sample.stored.at(file).size()))
                    << what;
            }
            EXPECT_EQ(jsonRowOf(json.out, sample.good[0]).count("salvaged"), 0u) << what;

            // A listing of headers reads nothing of the files: the spoilt ones fail as they
            // would without the salvage.
            const auto listed = cpmx(dir, {"--json", "-l", "--salvage", name});
            EXPECT_EQ(listed.exitStatus, 1) << what;
            for (const std::string& file : sample.marked) {
                auto fields = jsonRowOf(listed.out, file);
                EXPECT_EQ(fields["status"], cpmxcli::jsonString("failed")) << what;
                EXPECT_EQ(fields["error"], cpmxcli::jsonString("an unreadable sector (" +
                                                               sample.places.at(file) + ")"))
                    << what;
                EXPECT_EQ(fields.count("salvaged"), 0u) << what;
            }
        }
    }
}

TEST(CpmxContainersTest, SalvagedRowsAreTheSameFromJobs) {
    // Rows made in a job are recorded and shown later: the stretches and the words with them.
    const MarkedDisk sample = markedDisk(Mark::NoData);
    ScratchDir dir;
    std::vector<std::string> arguments = {"--json", "-v", "--salvage", "-d", "out"};
    for (const auto& [name, image] : sample.images) {
        testsupport::writeFile(dir / name, image);
        arguments.push_back(name);
    }
    std::vector<std::string> single = arguments;
    single.insert(single.begin(), {"-j", "1"});
    arguments.insert(arguments.begin(), {"-j", "4"});
    const auto one = cpmx(dir, single);
    std::filesystem::remove_all(dir / "out");
    const auto jobs = cpmx(dir, arguments);
    EXPECT_EQ(jobs.exitStatus, 1);
    EXPECT_EQ(jobs.out, one.out);
    EXPECT_EQ(jobs.err, one.err);
    EXPECT_NE(jobs.out.find("\"unsound_ranges\":[[0,512]]"), std::string::npos) << jobs.out;
}

TEST(CpmxContainersTest, SectorsOfDeletedDataAreReadAsDataAndSaidUnderVerbose) {
    const MarkedDisk sample = markedDisk(Mark::Deleted);
    for (const auto& [name, image] : sample.images) {
        ScratchDir dir;
        testsupport::writeFile(dir / name, image);
        const auto result = cpmx(dir, {"-v", "-d", "out", name});
        EXPECT_EQ(result.exitStatus, 0) << name << ": " << result.err;
        EXPECT_EQ(result.err, "cpmx: 1 file: 1 expanded, 0 failed, 0 skipped\n") << name;
        cpmxcli::Tree expected = {{"lost", "dir"}};
        for (const auto& [file, bytes] : sample.expanded) {
            expected["lost/" + file] = fileEntry(bytes);
        }
        EXPECT_EQ(cpmxcli::readTree(dir / "out"), expected) << name;
        EXPECT_NE(result.out.find(name +
                                  ": LOST1.TXT -> out/lost/LOST1.TXT (a sector marked as "
                                  "deleted data, read as data: " +
                                  sample.places.at("LOST1.TXT") + ")\n"),
                  std::string::npos)
            << name << ": " << result.out;
        EXPECT_NE(result.out.find(name + ": GOOD1.TXT -> out/lost/GOOD1.TXT\n"), std::string::npos)
            << name << ": " << result.out;
        const auto json = cpmx(dir, {"--json", "-t", name});
        auto fields = jsonRowOf(json.out, "LOST2.TXT");
        EXPECT_EQ(fields["deleted_sectors"], cpmxcli::jsonNumber(1)) << name;
        EXPECT_EQ(fields["deleted_sector"], cpmxcli::jsonString(sample.places.at("LOST2.TXT")))
            << name;
    }
}

TEST(CpmxContainersTest, ACutOrDamagedCompressedTeleDiskSpoilsOnlyWhatLiesBehind) {
    const Sample cpc = sampleOf(cpcData());
    const imagebuild::Disk disk = imagebuild::diskOfRawImage(cpc.raw, 40, 1, 9, 2, 0xC1, cpcOrder);
    const Bytes plain = imagebuild::teleDiskImage(disk, 0);
    // The stream of a cut image is the start of the whole one: the image cut inside track 2,
    // past PLAIN.TXT and NOTE.TXT (tracks 0 and 1) and inside BIG.TXT.
    const std::size_t cut = imagebuild::lastSectorOffsets()[2 * 9] + 100;
    const Bytes cutImage = imagebuild::teleDiskCompressed(
        Bytes(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(cut)));
    {
        ScratchDir dir;
        testsupport::writeFile(dir / "disk.td0", cutImage);
        const auto result = cpmx(dir, {"-d", "out", "disk.td0"});
        EXPECT_EQ(result.exitStatus, 1) << result.err;
        EXPECT_NE(result.err.find("a TeleDisk image cut inside a track at byte "),
                  std::string::npos)
            << result.err;
        EXPECT_NE(result.err.find(" of its expansion"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("cpmx: disk.td0: BIG.TXT: "), std::string::npos) << result.err;
        cpmxcli::Tree expected = cpc.tree;
        expected.erase("disk/user2/BIG.TXT");
        expected.erase("disk/user2");
        EXPECT_EQ(cpmxcli::readTree(dir / "out"), expected);
    }
    // Each of the last bytes of the stream changed: whatever the expansion becomes after it (a
    // made-up track header among it, whose CRC disagrees, is not taken for a track), no file
    // that lies before it is lost.
    const Bytes whole = imagebuild::teleDiskCompressed(plain);
    for (std::size_t back = 1; back <= 8; ++back) {
        Bytes bad = whole;
        bad[bad.size() - back] ^= 0xA5;
        ScratchDir dir;
        testsupport::writeFile(dir / "disk.td0", bad);
        const auto result = cpmx(dir, {"-d", "out", "disk.td0"});
        EXPECT_EQ(cpmxcli::readTree(dir / "out"), cpc.tree) << back << ": " << result.err;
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
