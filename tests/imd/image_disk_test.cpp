// ImageDisk images: the same files from a raw image and from an ImageDisk image around it,
// whatever the order of the sectors on the track and their numbering; each kind of sector
// record; size tables and tracks of mixed sizes; a bad or missing sector spoiling only the
// files on it, by place; and images cut or damaged anywhere.

#include "formats/imd/image_disk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>

#include "tests/sector_image/container_test_support.h"

namespace imd {
namespace {

using containertest::Bytes;
using imagebuild::Disk;
using imagebuild::Sector;
using imagebuild::Track;

using Indexed = containertest::Indexed<ImageDiskReport>;

Indexed indexOf(const Bytes& image) {
    return containertest::indexWith(indexImageDisk, image);
}

using containertest::cpcOrder;

TEST(ImageDiskTest, SameFilesAsTheRawImageUnderEveryNumberingAndOrder) {
    const struct {
        const char* format;
        std::uint8_t cylinders;
        std::uint8_t heads;
        std::uint32_t sectorsPerTrack;
        std::uint8_t sizeCode;
        std::uint8_t firstId;
        std::vector<std::uint32_t> order;
        bool compress;
    } cases[] = {
        // .format: a format of the table; then the geometry the container holds
        {"cpc-data", 40, 1, 9, 2, 0xC1, cpcOrder, true},
        {"cpc-system", 40, 1, 9, 2, 0x41, cpcOrder, false},
        {"pcw-180k", 40, 1, 9, 2, 1, {}, true},
        {"kaypro-2", 40, 1, 10, 2, 0, {0, 4, 8, 2, 6, 1, 5, 9, 3, 7}, true},
        {"pcw-720k", 80, 2, 9, 2, 1, {8, 7, 6, 5, 4, 3, 2, 1, 0}, true},
    };
    for (const auto& c : cases) {
        const containertest::BuiltDisk built = containertest::builtDisk(c.format);
        const Disk disk = imagebuild::diskOfRawImage(
            built.raw, c.cylinders, c.heads, c.sectorsPerTrack, c.sizeCode, c.firstId, c.order);
        const Bytes image = imdImage(disk, "a comment\r\nof two lines", c.compress);
        common::MemoryInput input(image.data(), image.size());
        auto index = std::make_unique<sectorimage::SectorIndex>();
        const ImageDiskReport report = indexImageDisk(input, *index);
        ASSERT_EQ(report.outcome, ImageDiskOutcome::Ok) << c.format;
        EXPECT_EQ(report.tracks, std::uint32_t{c.cylinders} * c.heads) << c.format;
        const sectorimage::HeldGeometry& held = index->geometry;
        EXPECT_EQ(held.cylinders, c.cylinders) << c.format;
        EXPECT_EQ(held.heads, c.heads) << c.format;
        EXPECT_EQ(held.sectorSize, 128u << c.sizeCode) << c.format;
        EXPECT_EQ(held.sectorsPerTrack, c.sectorsPerTrack) << c.format;
        EXPECT_EQ(held.firstSectorId[0], c.firstId) << c.format;
        const containertest::ContainerRead read = containertest::readIndexed(input, *index);
        ASSERT_EQ(read.detection.outcome, cpmfs::DetectionOutcome::Found) << c.format;
        containertest::expectFiles(read.disk, built.files, c.format);
        // The raw image gives the same.
        containertest::expectFiles(cpmfs::readDisk(built.raw, read.detection.layout), built.files,
                                   std::string(c.format) + " raw");
    }
}

TEST(ImageDiskTest, KayproSideOneNumberedOnWithHeadIdZero) {
    // Side 1 of a Kaypro 4 numbers its sectors 10-19 and gives head 0 in their ID fields:
    // the head map says so, and the sectors are found by the physical side and their numbers.
    const containertest::BuiltDisk built = containertest::builtDisk("kaypro-4");
    Disk disk = imagebuild::diskOfRawImage(built.raw, 40, 2, 10, 2, 0);
    for (Track& track : disk.tracks) {
        for (Sector& sector : track.sectors) {
            if (track.head == 1) {
                sector.sectorId = static_cast<std::uint8_t>(sector.sectorId + 10);
                sector.headId = 0;
            }
        }
    }
    const Bytes image = imdImage(disk);
    EXPECT_EQ(image[image.size() - image.size()], 'I');
    const Indexed indexed = indexOf(image);
    ASSERT_EQ(indexed.report.outcome, ImageDiskOutcome::Ok);
    EXPECT_EQ(indexed.index->geometry.firstSectorId[0], 0);
    EXPECT_EQ(indexed.index->geometry.firstSectorId[1], 10);
    const sectorimage::IndexedSector* sector = sectorimage::findSector(*indexed.index, 1, 3);
    ASSERT_NE(sector, nullptr);
    EXPECT_EQ(sector->sectorId, 13);
    EXPECT_EQ(sector->headId, 0);  // from the head map
    common::MemoryInput input(image.data(), image.size());
    const containertest::ContainerRead read = containertest::readIndexed(input, *indexed.index);
    ASSERT_EQ(read.detection.outcome, cpmfs::DetectionOutcome::Found);
    containertest::expectFiles(read.disk, built.files, "kaypro-4");
}

TEST(ImageDiskTest, EachSectorRecordType) {
    // One track of nine 128-byte sectors, numbered 1-9, one of each record type 0-8.
    Bytes image = {'I', 'M', 'D', ' ', '1', '.', '1', '8', '\r', '\n', 0x1A};
    const Bytes header = {5, 0, 0, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    image.insert(image.end(), header.begin(), header.end());
    const struct {
        std::uint8_t type;
        std::uint8_t flags;        // in the index
        cpmfs::SectorState state;  // as read
        std::uint8_t firstByte;    // of the bytes read
    } records[] = {
        {0, sectorimage::NoData, cpmfs::SectorState::Bad, 0xE5},
        {1, 0, cpmfs::SectorState::Ok, 0x11},
        {2, sectorimage::Filled, cpmfs::SectorState::Ok, 0x22},
        {3, sectorimage::Deleted, cpmfs::SectorState::Ok, 0x33},
        {4, sectorimage::Deleted | sectorimage::Filled, cpmfs::SectorState::Ok, 0x44},
        {5, sectorimage::DataError, cpmfs::SectorState::Bad, 0x55},
        {6, sectorimage::DataError | sectorimage::Filled, cpmfs::SectorState::Bad, 0x66},
        {7, sectorimage::Deleted | sectorimage::DataError, cpmfs::SectorState::Bad, 0x77},
        {8, sectorimage::Deleted | sectorimage::DataError | sectorimage::Filled,
         cpmfs::SectorState::Bad, 0x88},
    };
    for (const auto& r : records) {
        image.push_back(r.type);
        if (r.type == 0) {
            continue;
        }
        const bool compressed = r.type % 2 == 0;
        image.insert(image.end(), compressed ? 1 : 128, r.firstByte);
    }
    const Indexed indexed = indexOf(image);
    ASSERT_EQ(indexed.report.outcome, ImageDiskOutcome::Ok);
    ASSERT_EQ(indexed.index->sectorCount, 9u);
    EXPECT_EQ(indexed.index->geometry.badSectors, 5u);
    EXPECT_EQ(indexed.index->geometry.deletedSectors, 4u);
    common::MemoryInput input(image.data(), image.size());
    sectorimage::IndexedSectors sectors(input, *indexed.index, 128);
    for (std::uint32_t i = 0; i < 9; ++i) {
        const auto& r = records[i];
        EXPECT_EQ(indexed.index->sectors[i].flags, r.flags) << "type " << int{r.type};
        std::array<std::uint8_t, 128> bytes{};
        const cpmfs::SectorRead read = sectors.read({0, i}, 0, bytes.data(), 128);
        EXPECT_EQ(read.state, r.state) << "type " << int{r.type};
        EXPECT_EQ(sectors.stateOf({0, i}), r.state) << "type " << int{r.type};
        EXPECT_EQ(bytes[0], r.firstByte) << "type " << int{r.type};
        EXPECT_EQ(bytes[127], r.firstByte) << "type " << int{r.type};
        if (r.state != cpmfs::SectorState::Ok) {
            EXPECT_EQ(read.place.sector, i);
        }
    }
    // A read across all nine gives the worst state and the first place that was not good.
    std::array<std::uint8_t, 9 * 128> all{};
    const cpmfs::SectorRead across = sectors.read({0, 1}, 0, all.data(), 8 * 128);
    EXPECT_EQ(across.state, cpmfs::SectorState::Bad);
    EXPECT_EQ(across.place.sector, 5u);
    // Sector 10 is not on the track.
    EXPECT_EQ(sectors.stateOf({0, 9}), cpmfs::SectorState::Missing);
}

TEST(ImageDiskTest, SizeTableAndTracksOfMixedSizes) {
    // The size table: n 16-bit sizes after the maps.
    Bytes image = {'I', 'M', 'D', ' ',  0x1A, 5,    0,    0,    3,   0xFF,
                   1,   2,   3,   0x00, 0x01, 0x00, 0x02, 0x00, 0x04};
    for (const std::size_t size : {std::size_t{256}, std::size_t{512}, std::size_t{1024}}) {
        image.push_back(1);
        image.insert(image.end(), size, static_cast<std::uint8_t>(size >> 8));
    }
    Indexed indexed = indexOf(image);
    ASSERT_EQ(indexed.report.outcome, ImageDiskOutcome::Ok);
    ASSERT_EQ(indexed.index->sectorCount, 3u);
    EXPECT_EQ(indexed.index->sectors[0].size, 256u);
    EXPECT_EQ(indexed.index->sectors[1].size, 512u);
    EXPECT_EQ(indexed.index->sectors[2].size, 1024u);
    EXPECT_EQ(indexed.index->sectors[2].offset, image.size() - 1024);
    // A size that is no power of two of 128 to 8192 stops the walk.
    image[13] = 0x80;
    EXPECT_EQ(indexOf(image).report.outcome, ImageDiskOutcome::BadTrack);

    // A disk whose two reserved tracks are FM, 26 sectors of 128 bytes, before tracks of nine
    // 512-byte sectors: the data tracks give the geometry, and the files read the same.
    const containertest::BuiltDisk built = containertest::builtDisk("cpc-system");
    Disk disk = imagebuild::diskOfRawImage(built.raw, 40, 1, 9, 2, 0x41, cpcOrder);
    for (int t = 0; t < 2; ++t) {
        Track& track = disk.tracks[static_cast<std::size_t>(t)];
        track.mode = 2;
        track.sectors.clear();
        for (std::uint8_t s = 1; s <= 26; ++s) {
            Sector sector;
            sector.cylinderId = track.cylinder;
            sector.sectorId = s;
            sector.sizeCode = 0;
            sector.data = testsupport::noise(128, s);
            track.sectors.push_back(sector);
        }
    }
    const Bytes mixed = imdImage(disk);
    indexed = indexOf(mixed);
    ASSERT_EQ(indexed.report.outcome, ImageDiskOutcome::Ok);
    EXPECT_TRUE(indexed.report.fm && indexed.report.mfm);
    EXPECT_TRUE(indexed.index->geometry.mixedSizes);
    EXPECT_EQ(indexed.index->geometry.sectorSize, 512u);
    EXPECT_EQ(indexed.index->geometry.sectorsPerTrack, 9u);
    EXPECT_EQ(indexed.index->geometry.firstSectorId[0], 0x41);
    common::MemoryInput input(mixed.data(), mixed.size());
    const containertest::ContainerRead read = containertest::readIndexed(input, *indexed.index);
    ASSERT_EQ(read.detection.outcome, cpmfs::DetectionOutcome::Found);
    EXPECT_STREQ(read.detection.layout.format.name.data(), "cpc-system");
    containertest::expectFiles(read.disk, built.files, "mixed");
}

TEST(ImageDiskTest, BadAndMissingSectorsSpoilOnlyTheirFilesAndNameThePlace) {
    const containertest::BuiltDisk built = containertest::builtDisk("cpc-data");
    const cpmfs::DiskLayout layout = cpmfs::layoutOfBuiltIn("cpc-data");
    // FILE3 (5000 bytes) starts in block 2 + 1 + 1 + 1 = block 5 of the data (1 KB blocks,
    // the directory in blocks 0-1, FILE0-2 one block each): its records 40-47, track 1,
    // sectors 0-1 (record 40 is the fifth of track 1's 36, in its second sector).
    std::uint32_t fileBlock = 0;
    {
        const cpmfs::DiskRead raw = cpmfs::readDisk(built.raw, layout);
        const cpmfs::FileRead* file = containertest::fileNamed(raw, "FILE3.DAT");
        ASSERT_NE(file, nullptr);
        const std::uint8_t* entry = built.raw.data() + 32 * 3;  // the fourth entry
        ASSERT_EQ(entry[1], 'F');
        fileBlock = entry[16];
    }
    const cpmfs::RecordPlace place = cpmfs::placeOfRecord(layout, fileBlock * 8 + 3);
    for (const bool missing : {false, true}) {
        Disk disk = imagebuild::diskOfRawImage(built.raw, 40, 1, 9, 2, 0xC1, cpcOrder);
        std::vector<Sector>& sectors = disk.tracks[place.sector.track].sectors;
        const auto bad = static_cast<std::uint8_t>(0xC1 + place.sector.sector);
        for (std::size_t i = 0; i < sectors.size(); ++i) {
            if (sectors[i].sectorId == bad) {
                if (missing) {
                    sectors.erase(sectors.begin() + static_cast<std::ptrdiff_t>(i));
                } else {
                    sectors[i].dataError = true;
                }
                break;
            }
        }
        const Bytes image = imdImage(disk);
        const Indexed indexed = indexOf(image);
        common::MemoryInput input(image.data(), image.size());
        const containertest::ContainerRead read = containertest::readIndexed(input, *indexed.index);
        ASSERT_EQ(read.detection.outcome, cpmfs::DetectionOutcome::Found);
        std::size_t good = 0;
        for (const cpmfs::FileRead& f : read.disk.files) {
            if (std::string(f.file.name.data()) == "FILE3.DAT") {
                EXPECT_EQ(f.file.damage, missing ? cpmfs::FileDamage::SectorMissing
                                                 : cpmfs::FileDamage::SectorBad);
                EXPECT_EQ(f.file.damageSector.track, place.sector.track);
                EXPECT_EQ(f.file.damageSector.sector, place.sector.sector);
                const sectorimage::PhysicalPlace physical = sectorimage::physicalPlace(
                    *indexed.index, f.file.damageSector.track, f.file.damageSector.sector);
                EXPECT_EQ(physical.sectorId, bad);
                EXPECT_TRUE(f.readFailed);
            } else {
                EXPECT_EQ(f.file.damage, cpmfs::FileDamage::None) << f.file.name.data();
                ++good;
            }
        }
        EXPECT_EQ(good, built.files.size() - 1);
    }
}

// Sector `slot` (0-based, before the numbering from 0xC1) of track `track` of a CPC data
// disk, marked as recorded with no data.
void markNoData(Disk& disk, std::uint32_t track, std::uint32_t slot) {
    for (Sector& sector : disk.tracks[track].sectors) {
        if (sector.sectorId == 0xC1 + slot) {
            sector.noData = true;
            sector.data.clear();
        }
    }
}

TEST(ImageDiskTest, ADirectorySectorOfNoDataIsNoEvidenceAgainstTheFormat) {
    // 24 files: the first 16 entries in the directory's first sector, which has no data. Read
    // as never written, they once made the 8 after them a directory with a gap of 16, and the
    // format was lost.
    diskbuild::DiskBuilder builder(cpmfs::geometryOf("cpc-data"));
    for (unsigned i = 0; i < 24; ++i) {
        diskbuild::File file;
        file.name = "F" + std::to_string(i);
        file.data = testsupport::noise(100, i + 1);
        builder.addFile(file);
    }
    Disk disk = imagebuild::diskOfRawImage(builder.image(), 40, 1, 9, 2, 0xC1, cpcOrder);
    markNoData(disk, 0, 0);
    const Bytes image = imdImage(disk);
    const Indexed indexed = indexOf(image);
    common::MemoryInput input(image.data(), image.size());
    const containertest::ContainerRead read = containertest::readIndexed(input, *indexed.index);
    ASSERT_EQ(read.detection.outcome, cpmfs::DetectionOutcome::Found);
    EXPECT_STREQ(read.detection.layout.format.name.data(), "cpc-data");
    EXPECT_TRUE(read.disk.summary.directoryCut);
    ASSERT_EQ(read.disk.files.size(), 8u);
    for (const cpmfs::FileRead& f : read.disk.files) {
        EXPECT_EQ(f.file.damage, cpmfs::FileDamage::None) << f.file.name.data();
    }
}

TEST(ImageDiskTest, ASalvagedFileIsToldEachSectorThatIsNotTheDisks) {
    // One file of four blocks (eight sectors), its second and seventh sectors of no data.
    diskbuild::DiskBuilder builder(cpmfs::geometryOf("cpc-data"));
    diskbuild::File file;
    file.name = "BIG";
    file.data = testsupport::noise(4000, 3);
    const std::uint32_t first = builder.addFile(file).blocks.at(0);
    Disk disk = imagebuild::diskOfRawImage(builder.image(), 40, 1, 9, 2, 0xC1, cpcOrder);
    for (const std::uint32_t sector : {first * 2 + 1, first * 2 + 6}) {
        markNoData(disk, sector / 9, sector % 9);
    }
    const Bytes image = imdImage(disk);
    const Indexed indexed = indexOf(image);
    common::MemoryInput input(image.data(), image.size());
    const cpmfs::DiskLayout layout = cpmfs::layoutOfBuiltIn("cpc-data");
    sectorimage::IndexedSectors sectors(input, *indexed.index, 512);
    auto walk = std::make_unique<cpmfs::DiskWalk>();
    ASSERT_TRUE(cpmfs::openDisk(*walk, layout, sectors));
    cpmfs::DiskFile found;
    ASSERT_TRUE(cpmfs::nextFile(*walk, found));
    EXPECT_EQ(found.damage, cpmfs::FileDamage::SectorBad);

    struct Notes : cpmfs::SalvageNotes {
        std::vector<std::array<std::uint64_t, 3>> told;
        void unsound(std::uint64_t offset, std::uint32_t count, std::uint32_t filled) override {
            told.push_back({offset, count, filled});
        }
    } notes;
    cpmfs::DiskFileInput bytes(*walk, found, &notes);
    Bytes got(file.data.size());
    // In pieces that begin and end inside sectors.
    std::size_t done = 0;
    while (done < got.size()) {
        const std::size_t piece = std::min<std::size_t>(700, got.size() - done);
        ASSERT_EQ(bytes.readAt(done, got.data() + done, piece), piece) << done;
        done += piece;
    }
    EXPECT_FALSE(bytes.failed());
    Bytes expected = file.data;
    std::fill_n(expected.begin() + 512, 512, 0xE5);
    std::fill_n(expected.begin() + 3072, 512, 0xE5);
    EXPECT_EQ(got, expected);
    const std::vector<std::array<std::uint64_t, 3>> told = {
        {512, 188, 188}, {700, 324, 324}, {3072, 428, 428}, {3500, 84, 84}};
    EXPECT_EQ(notes.told, told);

    // Without the notes the read fails at the first such sector.
    cpmfs::DiskFileInput plain(*walk, found);
    EXPECT_LE(plain.readAt(0, got.data(), got.size()), 512u);
    EXPECT_TRUE(plain.failed());
}

TEST(ImageDiskTest, CutOrDamagedImagesNeverReadOutside) {
    const containertest::BuiltDisk built = containertest::builtDisk("pcw-180k");
    Disk disk = imagebuild::diskOfRawImage(built.raw, 3, 1, 9, 2, 1);
    disk.tracks[1].sectors[2].noData = true;
    disk.tracks[2].cylinderMap = true;
    disk.tracks[2].headMap = true;
    const Bytes image = imdImage(disk);
    // Cut at every byte: the tracks before the cut are kept, whole; only a cut between two
    // track records (or after the comment) leaves a whole image.
    std::uint32_t lastTracks = 0;
    std::uint32_t wholeCuts = 0;
    for (std::size_t cut = 0; cut <= image.size(); ++cut) {
        const Bytes part(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(cut));
        const Indexed indexed = indexOf(part);
        ASSERT_GE(indexed.report.tracks, lastTracks) << cut;
        lastTracks = indexed.report.tracks;
        common::MemoryInput input(part.data(), part.size());
        sectorimage::IndexedSectors sectors(input, *indexed.index, 512);
        std::array<std::uint8_t, 9 * 512> track{};
        for (std::uint32_t t = 0; t < 3; ++t) {
            sectors.read({t, 0}, 0, track.data(), track.size());
        }
        if (indexed.report.outcome == ImageDiskOutcome::Ok) {
            ++wholeCuts;
        }
    }
    EXPECT_EQ(lastTracks, 3u);
    EXPECT_EQ(wholeCuts, 4u);
    // Fields out of range stop the walk at their track.
    const std::size_t track0 = 32;  // after "IMD 1.18: ..." CR LF and 0x1A
    ASSERT_EQ(image[track0 - 1], 0x1A);
    const struct {
        std::size_t at;  // the byte changed
        std::uint8_t value;
        std::size_t cut;  // the image cut there; 0: not
        ImageDiskOutcome outcome;
    } damages[] = {
        {track0, 6, 0, ImageDiskOutcome::BadTrack},                   // mode
        {track0 + 2, 0x02, 0, ImageDiskOutcome::BadTrack},            // head bits
        {track0 + 4, 7, 0, ImageDiskOutcome::BadTrack},               // size code
        {track0 + 3, 255, track0 + 200, ImageDiskOutcome::CutTrack},  // maps past the end
        {track0 + 5 + 9, 9, 0, ImageDiskOutcome::BadTrack},           // a record type
    };
    for (const auto& d : damages) {
        Bytes bad = image;
        bad[d.at] = d.value;
        if (d.cut != 0) {
            bad.resize(d.cut);
        }
        const Indexed indexed = indexOf(bad);
        EXPECT_EQ(indexed.report.outcome, d.outcome) << d.at;
        EXPECT_EQ(indexed.report.damageOffset, track0) << d.at;
    }
    // No end of the comment; no signature.
    EXPECT_EQ(indexOf(Bytes{'I', 'M', 'D', ' ', 'x'}).report.outcome,
              ImageDiskOutcome::NoCommentEnd);
    EXPECT_EQ(indexOf(Bytes{'I', 'M', 'X', ' ', 0x1A}).report.outcome,
              ImageDiskOutcome::NotImageDisk);
    // A track recorded twice keeps its first recording.
    Bytes twice = image;
    const Bytes again(image.begin() + static_cast<std::ptrdiff_t>(track0), image.end());
    twice.insert(twice.end(), again.begin(), again.end());
    const Indexed indexed = indexOf(twice);
    EXPECT_EQ(indexed.report.outcome, ImageDiskOutcome::Ok);
    EXPECT_EQ(indexed.index->sectorCount, 27u);
}

}  // namespace
}  // namespace imd
