// DSK and Extended DSK images: the same files as the raw image around which each is written,
// one side or two; sectors found by number whatever their order, the first of two copies
// taken; weak, short, unreadable and missing sectors and unformatted tracks; the controller's
// status bytes; and images cut or damaged anywhere.

#include "formats/dsk/cpc_disk.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/sector_image/container_test_support.h"

namespace dsk {
namespace {

using containertest::Bytes;
using imagebuild::Disk;
using imagebuild::Sector;
using imagebuild::Track;

using Indexed = containertest::Indexed<DskReport>;

Indexed indexOf(const Bytes& image) {
    return containertest::indexWith(indexDsk, image);
}

using containertest::cpcOrder;

TEST(CpcDiskTest, SameFilesAsTheRawImageInBothForms) {
    const struct {
        const char* format;
        std::uint8_t cylinders;
        std::uint8_t heads;
        std::uint8_t firstId;
        std::vector<std::uint32_t> order;
    } cases[] = {
        {"cpc-data", 40, 1, 0xC1, cpcOrder},
        {"cpc-system", 40, 1, 0x41, cpcOrder},
        {"pcw-180k", 40, 1, 1, {}},
        {"pcw-720k", 80, 2, 1, cpcOrder},
    };
    for (const auto& c : cases) {
        for (const bool extended : {false, true}) {
            const std::string what = std::string(c.format) + (extended ? " extended" : "");
            const containertest::BuiltDisk built = containertest::builtDisk(c.format);
            const Disk disk = imagebuild::diskOfRawImage(built.raw, c.cylinders, c.heads, 9, 2,
                                                         c.firstId, c.order);
            const Bytes image = dskImage(disk, extended);
            common::MemoryInput input(image.data(), image.size());
            auto index = std::make_unique<sectorimage::SectorIndex>();
            const DskReport report = indexDsk(input, *index);
            ASSERT_EQ(report.outcome, DskOutcome::Ok) << what;
            EXPECT_EQ(report.kind, extended ? DskKind::Extended : DskKind::Standard) << what;
            EXPECT_EQ(index->geometry.cylinders, c.cylinders) << what;
            EXPECT_EQ(index->geometry.heads, c.heads) << what;
            EXPECT_EQ(index->geometry.firstSectorId[0], c.firstId) << what;
            const containertest::ContainerRead read = containertest::readIndexed(input, *index);
            ASSERT_EQ(read.detection.outcome, cpmfs::DetectionOutcome::Found) << what;
            EXPECT_STREQ(read.detection.layout.format.name.data(), c.format) << what;
            containertest::expectFiles(read.disk, built.files, what);
        }
    }
}

// A track of four 512-byte sectors numbered 1-4 (of bytes 0x10 + n), to change.
Disk smallDisk() {
    Disk disk;
    disk.cylinders = 2;
    disk.heads = 1;
    for (std::uint8_t c = 0; c < 2; ++c) {
        Track track;
        track.cylinder = c;
        for (std::uint8_t n = 1; n <= 4; ++n) {
            Sector sector;
            sector.cylinderId = c;
            sector.sectorId = n;
            sector.data.assign(512, static_cast<std::uint8_t>(0x10 + n));
            track.sectors.push_back(sector);
        }
        disk.tracks.push_back(track);
    }
    return disk;
}

TEST(CpcDiskTest, SectorsAsTheControllerSawThem) {
    Disk disk = smallDisk();
    std::vector<Sector>& track = disk.tracks[0].sectors;
    track[1].dataError = true;  // sector 2
    track[2].noData = true;     // sector 3
    track[2].storedLength = 0;
    track[3].deleted = true;  // sector 4
    Sector copy = track[0];   // sector 1 again, later on the track
    copy.data.assign(512, 0x99);
    track.push_back(copy);
    Sector weak = disk.tracks[1].sectors[0];  // track 1 sector 1: three reads
    weak.copies = {Bytes(512, 0x21), Bytes(512, 0x31)};
    disk.tracks[1].sectors[0] = weak;
    disk.tracks[1].sectors[1].storedLength = 200;  // sector 2: read short
    const Bytes image = dskImage(disk, true);
    const Indexed indexed = indexOf(image);
    ASSERT_EQ(indexed.report.outcome, DskOutcome::Ok);
    EXPECT_EQ(indexed.report.weakSectors, 1u);
    common::MemoryInput input(image.data(), image.size());
    sectorimage::IndexedSectors sectors(input, *indexed.index, 512);
    const struct {
        std::uint32_t track;
        std::uint32_t slot;
        cpmfs::SectorState state;
        std::uint8_t first;  // the first byte read
        std::uint8_t last;   // and the last
    } cases[] = {
        {0, 0, cpmfs::SectorState::Ok, 0x11, 0x11},   // the first copy of sector 1
        {0, 1, cpmfs::SectorState::Bad, 0x12, 0x12},  // a data error: its bytes, said bad
        {0, 2, cpmfs::SectorState::Bad, 0xE5, 0xE5},  // no data
        {0, 3, cpmfs::SectorState::Ok, 0x14, 0x14},   // deleted data is data
        {1, 0, cpmfs::SectorState::Ok, 0x11, 0x11},   // weak: the first of its copies
        {1, 1, cpmfs::SectorState::Bad, 0x12, 0xE5},  // short: the rest is not there
        {1, 4, cpmfs::SectorState::Missing, 0xE5, 0xE5},
        {2, 0, cpmfs::SectorState::Missing, 0xE5, 0xE5},  // no such track
    };
    for (const auto& c : cases) {
        std::array<std::uint8_t, 512> bytes{};
        const cpmfs::SectorRead read = sectors.read({c.track, c.slot}, 0, bytes.data(), 512);
        EXPECT_EQ(read.state, c.state) << c.track << "/" << c.slot;
        EXPECT_EQ(sectors.stateOf({c.track, c.slot}), c.state) << c.track << "/" << c.slot;
        EXPECT_EQ(bytes[0], c.first) << c.track << "/" << c.slot;
        EXPECT_EQ(bytes[511], c.last) << c.track << "/" << c.slot;
    }
    // The weak sector's copies lie before the next sector's data: sector 3 of track 1.
    std::array<std::uint8_t, 512> bytes{};
    sectors.read({1, 2}, 0, bytes.data(), 512);
    EXPECT_EQ(bytes[0], 0x13);

    // The standard form stores each sector at the track's size, and says the same of the
    // statuses.
    Disk plain = smallDisk();
    plain.tracks[0].sectors[1].dataError = true;
    const Bytes standard = dskImage(plain, false);
    const Indexed plainIndex = indexOf(standard);
    ASSERT_EQ(plainIndex.report.kind, DskKind::Standard);
    common::MemoryInput plainInput(standard.data(), standard.size());
    sectorimage::IndexedSectors plainSectors(plainInput, *plainIndex.index, 512);
    EXPECT_EQ(plainSectors.stateOf({0, 1}), cpmfs::SectorState::Bad);
    EXPECT_EQ(plainSectors.stateOf({1, 3}), cpmfs::SectorState::Ok);
}

TEST(CpcDiskTest, UnformattedTracksAreMissing) {
    Disk disk = smallDisk();
    disk.tracks[0].unformatted = true;
    disk.tracks[0].sectors.clear();
    const Bytes image = dskImage(disk, true);
    const Indexed indexed = indexOf(image);
    ASSERT_EQ(indexed.report.outcome, DskOutcome::Ok);
    EXPECT_EQ(indexed.report.unformatted, 1u);
    common::MemoryInput input(image.data(), image.size());
    sectorimage::IndexedSectors sectors(input, *indexed.index, 512);
    EXPECT_EQ(sectors.stateOf({0, 0}), cpmfs::SectorState::Missing);
    std::array<std::uint8_t, 512> bytes{};
    EXPECT_EQ(sectors.read({1, 0}, 0, bytes.data(), 512).state, cpmfs::SectorState::Ok);
    EXPECT_EQ(bytes[0], 0x11);
}

TEST(CpcDiskTest, BadSectorsSpoilOnlyTheirFiles) {
    const containertest::BuiltDisk built = containertest::builtDisk("cpc-data");
    const cpmfs::DiskLayout layout = cpmfs::layoutOfBuiltIn("cpc-data");
    const std::uint8_t* entry = built.raw.data() + 32 * 4;  // FILE4: 17000 bytes, 17 blocks
    ASSERT_EQ(entry[5], '4');
    const cpmfs::RecordPlace place = cpmfs::placeOfRecord(layout, entry[16 + 10] * 8u);
    Disk disk = imagebuild::diskOfRawImage(built.raw, 40, 1, 9, 2, 0xC1, cpcOrder);
    for (Sector& sector : disk.tracks[place.sector.track].sectors) {
        if (sector.sectorId == 0xC1 + place.sector.sector) {
            sector.dataError = true;
        }
    }
    const Bytes image = dskImage(disk, true);
    const Indexed indexed = indexOf(image);
    common::MemoryInput input(image.data(), image.size());
    const containertest::ContainerRead read = containertest::readIndexed(input, *indexed.index);
    ASSERT_EQ(read.detection.outcome, cpmfs::DetectionOutcome::Found);
    for (const cpmfs::FileRead& f : read.disk.files) {
        const bool spoilt = std::string(f.file.name.data()) == "FILE4.DAT";
        EXPECT_EQ(f.file.damage, spoilt ? cpmfs::FileDamage::SectorBad : cpmfs::FileDamage::None)
            << f.file.name.data();
        if (spoilt) {
            EXPECT_EQ(f.file.damageSector.track, place.sector.track);
            EXPECT_EQ(f.file.damageSector.sector, place.sector.sector);
            // Read as far as the bad sector: ten blocks and its records before it.
            EXPECT_TRUE(f.readFailed);
            EXPECT_EQ(f.bytes.size(), 10u * 1024 + place.offset);
        }
    }
}

TEST(CpcDiskTest, CutOrDamagedImagesNeverReadOutside) {
    Disk disk = smallDisk();
    disk.tracks[1].sectors[0].copies = {Bytes(512, 0x21)};
    for (const bool extended : {false, true}) {
        const Bytes image = dskImage(disk, extended);
        // Cut anywhere, a track read as good gives the bytes of the whole image.
        std::array<std::array<std::uint8_t, 4 * 512>, 2> whole{};
        const Indexed wholeIndex = indexOf(image);
        common::MemoryInput wholeInput(image.data(), image.size());
        sectorimage::IndexedSectors wholeSectors(wholeInput, *wholeIndex.index, 512);
        for (std::uint32_t t = 0; t < 2; ++t) {
            ASSERT_EQ(wholeSectors.read({t, 0}, 0, whole[t].data(), 4 * 512).state,
                      cpmfs::SectorState::Ok);
        }
        std::uint32_t goodReads = 0;
        for (std::size_t cut = 0; cut <= image.size(); cut += 7) {
            const Bytes part(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(cut));
            const Indexed indexed = indexOf(part);
            common::MemoryInput input(part.data(), part.size());
            sectorimage::IndexedSectors sectors(input, *indexed.index, 512);
            std::array<std::uint8_t, 4 * 512> track{};
            for (std::uint32_t t = 0; t < 2; ++t) {
                if (sectors.read({t, 0}, 0, track.data(), track.size()).state ==
                    cpmfs::SectorState::Ok) {
                    ++goodReads;
                    EXPECT_EQ(track, whole[t]) << cut;
                }
            }
        }
        EXPECT_GT(goodReads, 0u);
        // Hostile header fields: a track table and counts that point anywhere.
        const struct {
            std::size_t at;
            std::uint8_t value;
        } damages[] = {
            {0x30, 0}, {0x30, 255},  {0x31, 3},  {0x32, 0xFF},  {0x33, 0xFF},  {0x34, 0xFF},
            {0x35, 0}, {0x115, 255}, {0x114, 7}, {0x11E, 0xFF}, {0x11F, 0xFF}, {0x100, 'X'},
        };
        for (const auto& d : damages) {
            Bytes bad = image;
            bad[d.at] = d.value;
            const Indexed indexed = indexOf(bad);
            common::MemoryInput input(bad.data(), bad.size());
            sectorimage::IndexedSectors sectors(input, *indexed.index, 512);
            std::array<std::uint8_t, 4 * 512> track{};
            for (std::uint32_t t = 0; t < 2; ++t) {
                sectors.read({t, 0}, 0, track.data(), track.size());
            }
        }
    }
    EXPECT_EQ(indexOf(Bytes{'M', 'V', ' ', '-', ' ', 'C', 'P', 'C'}).report.outcome,
              DskOutcome::BadHeader);
    EXPECT_EQ(indexOf(Bytes(300, 0)).report.outcome, DskOutcome::NotDsk);
}

}  // namespace
}  // namespace dsk
