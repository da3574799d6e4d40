// TeleDisk images, plain form: the CRC against known values; the same files as the raw image
// in each of the three data methods, with and without a comment; the sector flags; the runs
// of method 2 by hand; a track header whose CRC disagrees left out; and images cut or damaged
// anywhere.

#include "formats/teledisk/tele_disk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "tests/sector_image/container_test_support.h"

namespace teledisk {
namespace {

using containertest::Bytes;
using imagebuild::Disk;

using Indexed = containertest::Indexed<TeleDiskReport>;

Indexed indexOf(const Bytes& image) {
    return containertest::indexWith(indexTeleDisk, image);
}

TEST(TeleDiskTest, CrcOfKnownBytes) {
    const struct {
        Bytes bytes;
        std::uint16_t crc;
    } cases[] = {
        {{0x54, 0x44, 0x00, 0x57, 0x15, 0x00, 0x02, 0x80, 0x00, 0x01}, 0xF3EE},  // a header
        {{0x0A, 0x00, 0x00}, 0x3988},                                            // track headers
        {{0x0A, 0x01, 0x00}, 0x2801},
        {Bytes(512, 0xE5), 0xDFA8},  // a sector of 0xE5
    };
    for (const auto& c : cases) {
        EXPECT_EQ(teleDiskCrc(c.bytes.data(), c.bytes.size()), c.crc) << c.bytes.size();
    }
}

// The CRC taken several bytes a step agrees with one taken a bit at a time, at every length
// around the step and from any start value, so each byte's place in a step is tried.
TEST(TeleDiskTest, CrcAgreesWithBitwiseReference) {
    const auto bitwise = [](const Bytes& bytes, std::size_t count, std::uint16_t crc) {
        for (std::size_t i = 0; i < count; ++i) {
            crc = static_cast<std::uint16_t>(crc ^ (bytes[i] << 8));
            for (int bit = 0; bit < 8; ++bit) {
                crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0xA097
                                                                     : crc << 1);
            }
        }
        return crc;
    };
    Bytes bytes(300);
    std::uint32_t seed = 12345;
    for (auto& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(seed >> 16);
    }
    for (const std::uint16_t start :
         {std::uint16_t{0x0000}, std::uint16_t{0xFFFF}, std::uint16_t{0x1234}}) {
        for (std::size_t count = 0; count <= bytes.size(); count += (count < 40 ? 1 : 37)) {
            EXPECT_EQ(teleDiskCrc(bytes.data(), count, start), bitwise(bytes, count, start))
                << count << " from " << start;
        }
    }
}

TEST(TeleDiskTest, SameFilesAsTheRawImageInEachMethod) {
    const struct {
        const char* format;
        std::uint8_t cylinders;
        std::uint8_t heads;
        std::uint8_t firstId;
    } formats[] = {{"cpc-data", 40, 1, 0xC1}, {"pcw-720k", 80, 2, 1}};
    for (const auto& f : formats) {
        const containertest::BuiltDisk built = containertest::builtDisk(f.format);
        const Disk disk = imagebuild::diskOfRawImage(built.raw, f.cylinders, f.heads, 9, 2,
                                                     f.firstId, {0, 5, 1, 6, 2, 7, 3, 8, 4});
        for (const std::uint8_t method : {RawMethod, PatternMethod, BlockMethod}) {
            for (const char* comment : {"", "a comment"}) {
                const std::string what =
                    std::string(f.format) + " method " + std::to_string(method) + comment;
                const Bytes image = imagebuild::teleDiskImage(disk, method, comment);
                ASSERT_EQ(teleDiskKindOf(image.data(), image.size()), TeleDiskKind::Plain);
                common::MemoryInput input(image.data(), image.size());
                auto index = std::make_unique<sectorimage::SectorIndex>();
                const TeleDiskReport report = indexTeleDisk(input, *index);
                ASSERT_EQ(report.outcome, TeleDiskOutcome::Ok) << what;
                EXPECT_TRUE(report.commentCrcGood) << what;
                EXPECT_EQ(report.trackCrcErrors, 0u) << what;
                EXPECT_EQ(report.commentLength, std::strlen(comment)) << what;
                EXPECT_EQ(report.tracks, std::uint32_t{f.cylinders} * f.heads) << what;
                TeleDiskDecoder decoder;
                containertest::ContainerRead read;
                sectorimage::IndexedImage linear(input, *index, &decoder);
                auto state = std::make_unique<cpmfs::DetectionState>();
                auto walk = std::make_unique<cpmfs::DiskWalk>();
                read.detection = cpmfs::detectFormat(
                    *state, linear, {}, nullptr, *walk,
                    {index->geometry.sectorSize, index->geometry.sectorsPerTrack});
                ASSERT_EQ(read.detection.outcome, cpmfs::DetectionOutcome::Found) << what;
                EXPECT_STREQ(read.detection.layout.format.name.data(), f.format) << what;
                sectorimage::IndexedSectors sectors(input, *index, 512, &decoder);
                ASSERT_TRUE(cpmfs::openDisk(*walk, read.detection.layout, sectors));
                cpmfs::DiskFile file;
                std::size_t files = 0;
                while (cpmfs::nextFile(*walk, file)) {
                    ++files;
                    EXPECT_EQ(file.damage, cpmfs::FileDamage::None) << what;
                    cpmfs::DiskFileInput bytes(*walk, file);
                    Bytes data(static_cast<std::size_t>(file.size));
                    ASSERT_EQ(bytes.readAt(0, data.data(), data.size()), data.size()) << what;
                    bool matched = false;
                    for (const diskbuild::File& in : built.files) {
                        matched = matched || in.data == data;
                    }
                    EXPECT_TRUE(matched) << what << " " << file.name.data();
                }
                EXPECT_EQ(files, built.files.size()) << what;
            }
        }
    }
}

// One track of four 512-byte sectors numbered 1-4, to change.
Disk smallDisk() {
    Disk disk;
    disk.cylinders = 1;
    imagebuild::Track track;
    for (std::uint8_t n = 1; n <= 4; ++n) {
        imagebuild::Sector sector;
        sector.sectorId = n;
        sector.data.assign(512, static_cast<std::uint8_t>(0x10 + n));
        track.sectors.push_back(sector);
    }
    disk.tracks.push_back(track);
    return disk;
}

TEST(TeleDiskTest, SectorFlagsAndTheRunsOfMethodTwo) {
    Disk disk = smallDisk();
    disk.tracks[0].sectors[1].dataError = true;
    disk.tracks[0].sectors[2].noData = true;
    disk.tracks[0].sectors[3].deleted = true;
    // Sector 1: literals, a run of a pair, literals again.
    Bytes& data = disk.tracks[0].sectors[0].data;
    for (std::size_t i = 0; i < 100; ++i) {
        data[i] = static_cast<std::uint8_t>(i);
    }
    const Bytes image = imagebuild::teleDiskImage(disk, BlockMethod);
    const Indexed indexed = indexOf(image);
    ASSERT_EQ(indexed.report.outcome, TeleDiskOutcome::Ok);
    common::MemoryInput input(image.data(), image.size());
    TeleDiskDecoder decoder;
    sectorimage::IndexedSectors sectors(input, *indexed.index, 512, &decoder);
    const struct {
        std::uint32_t slot;
        cpmfs::SectorState state;
        std::uint8_t last;  // the last byte read
    } cases[] = {
        {0, cpmfs::SectorState::Ok, 0x11},
        {1, cpmfs::SectorState::Bad, 0x12},  // a CRC error: its bytes, said bad
        {2, cpmfs::SectorState::Bad, 0xE5},  // no data
        {3, cpmfs::SectorState::Ok, 0x14},   // deleted data is data
    };
    for (const auto& c : cases) {
        std::array<std::uint8_t, 512> bytes{};
        EXPECT_EQ(sectors.read({0, c.slot}, 0, bytes.data(), 512).state, c.state) << c.slot;
        EXPECT_EQ(sectors.stateOf({0, c.slot}), c.state) << c.slot;
        EXPECT_EQ(bytes[511], c.last) << c.slot;
        if (c.slot == 0) {
            EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), data);
        }
    }

    // Blocks by hand: 3 literals; 2 repeats of a 4-byte pattern (k = 2); 250 repeats of a pair.
    const Bytes blocks = {0, 3, 'a', 'b', 'c', 2, 2, 1, 2, 3, 4, 1, 250, 0xAA, 0xBB};
    Bytes hand = {'T', 'D', 0, 0, 0x15, 0, 0, 0, 0, 1, 0, 0};
    const std::uint16_t crc = teleDiskCrc(hand.data(), 10);
    hand[10] = static_cast<std::uint8_t>(crc & 0xFF);
    hand[11] = static_cast<std::uint8_t>(crc >> 8);
    hand.insert(hand.end(), {1, 0, 0});  // one sector, cylinder 0, head 0, then its CRC byte
    hand.push_back(static_cast<std::uint8_t>(teleDiskCrc(hand.data() + 12, 3) & 0xFF));
    hand.insert(hand.end(), {0, 0, 1, 2, 0, 0});  // C H R N flags crc
    hand.push_back(static_cast<std::uint8_t>(blocks.size() + 1));
    hand.push_back(0);
    hand.push_back(BlockMethod);
    hand.insert(hand.end(), blocks.begin(), blocks.end());
    hand.push_back(EndOfImage);
    const Indexed handIndex = indexOf(hand);
    ASSERT_EQ(handIndex.report.outcome, TeleDiskOutcome::Ok);
    EXPECT_EQ(handIndex.report.trackCrcErrors, 0u);
    common::MemoryInput handInput(hand.data(), hand.size());
    sectorimage::IndexedSectors handSectors(handInput, *handIndex.index, 512, &decoder);
    std::array<std::uint8_t, 512> bytes{};
    EXPECT_EQ(handSectors.read({0, 0}, 0, bytes.data(), 512).state, cpmfs::SectorState::Bad);
    Bytes expected = {'a', 'b', 'c', 1, 2, 3, 4, 1, 2, 3, 4};
    for (int i = 0; i < 250; ++i) {
        expected.insert(expected.end(), {0xAA, 0xBB});
    }
    expected.resize(512, 0xE5);  // 511 bytes made: the last is not in the image
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), expected);
}

TEST(TeleDiskTest, ATrackHeaderWhoseCrcDisagreesIsNotIndexed) {
    Disk disk = smallDisk();
    disk.cylinders = 2;
    disk.tracks.push_back(disk.tracks[0]);
    disk.tracks[1].cylinder = 1;
    Bytes image = imagebuild::teleDiskImage(disk, RawMethod);
    // Track 1's header: before its first sector's header (6 bytes) and data header (3).
    const std::size_t trackHeader = imagebuild::lastSectorOffsets()[4] - 3 - 6 - 4;
    ASSERT_EQ(image[trackHeader + 1], 1);
    image[trackHeader + 1] = 200;  // a made-up cylinder, which the CRC byte does not match
    const Indexed indexed = indexOf(image);
    EXPECT_EQ(indexed.report.outcome, TeleDiskOutcome::Ok);
    EXPECT_EQ(indexed.report.trackCrcErrors, 1u);
    EXPECT_EQ(indexed.report.tracks, 2u);  // read past, sectors and all
    EXPECT_EQ(indexed.index->geometry.cylinders, 1u);
    common::MemoryInput input(image.data(), image.size());
    TeleDiskDecoder decoder;
    sectorimage::IndexedSectors sectors(input, *indexed.index, 512, &decoder);
    EXPECT_EQ(sectors.stateOf({0, 0}), cpmfs::SectorState::Ok);
    EXPECT_EQ(sectors.stateOf({1, 0}), cpmfs::SectorState::Missing);
}

TEST(TeleDiskTest, CutOrDamagedImagesNeverReadOutside) {
    Disk disk = smallDisk();
    disk.tracks[0].sectors[0].data[7] = 0;
    for (const std::uint8_t method : {RawMethod, PatternMethod, BlockMethod}) {
        const Bytes image = imagebuild::teleDiskImage(disk, method, "note");
        std::array<std::uint8_t, 4 * 512> whole{};
        {
            const Indexed indexed = indexOf(image);
            common::MemoryInput input(image.data(), image.size());
            TeleDiskDecoder decoder;
            sectorimage::IndexedSectors sectors(input, *indexed.index, 512, &decoder);
            ASSERT_EQ(sectors.read({0, 0}, 0, whole.data(), whole.size()).state,
                      cpmfs::SectorState::Ok);
        }
        for (std::size_t cut = 0; cut < image.size(); ++cut) {
            const Bytes part(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(cut));
            const Indexed indexed = indexOf(part);
            EXPECT_NE(indexed.report.outcome, TeleDiskOutcome::Ok) << cut;  // no end record
            common::MemoryInput input(part.data(), part.size());
            TeleDiskDecoder decoder;
            sectorimage::IndexedSectors sectors(input, *indexed.index, 512, &decoder);
            std::array<std::uint8_t, 4 * 512> bytes{};
            if (sectors.read({0, 0}, 0, bytes.data(), bytes.size()).state ==
                cpmfs::SectorState::Ok) {
                EXPECT_EQ(bytes, whole) << cut;
            }
        }
        // Every byte after the header set to each of a few values: no read outside.
        for (std::size_t at = HeaderSize; at < image.size(); ++at) {
            for (const int value : {0x00, 0x07, 0x80, 0xFF}) {
                Bytes bad = image;
                bad[at] = static_cast<std::uint8_t>(value);
                const Indexed indexed = indexOf(bad);
                common::MemoryInput input(bad.data(), bad.size());
                TeleDiskDecoder decoder;
                sectorimage::IndexedSectors sectors(input, *indexed.index, 512, &decoder);
                std::array<std::uint8_t, 4 * 512> bytes{};
                sectors.read({0, 0}, 0, bytes.data(), bytes.size());
            }
        }
    }
    // The compressed form is known, and a header whose CRC disagrees is no TeleDisk image.
    Bytes image = imagebuild::teleDiskImage(disk, RawMethod);
    image[0] = 't';
    image[1] = 'd';
    const std::uint16_t crc = teleDiskCrc(image.data(), 10);
    image[10] = static_cast<std::uint8_t>(crc & 0xFF);
    image[11] = static_cast<std::uint8_t>(crc >> 8);
    EXPECT_EQ(teleDiskKindOf(image.data(), image.size()), TeleDiskKind::Compressed);
    EXPECT_EQ(indexOf(image).report.outcome, TeleDiskOutcome::Compressed);
    image[3] ^= 1;
    EXPECT_EQ(teleDiskKindOf(image.data(), image.size()), TeleDiskKind::None);
}

}  // namespace
}  // namespace teledisk
