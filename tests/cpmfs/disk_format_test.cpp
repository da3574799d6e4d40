// The geometry of the table's formats as their parameter blocks give them, the skew rule, and
// the layouts no disk can have.

#include "formats/cpmfs/disk_format.h"

#include <gtest/gtest.h>

#include <cstring>

#include "formats/cpmfs/sectors.h"

namespace cpmfs {
namespace {

TEST(SkewTest, EightInchSkewSixGivesTheStandardTable) {
    DiskFormat format;
    format.sectorsPerTrack = 26;
    setSkew(format, 6);
    // The standard 8-inch table, physical sectors numbered from 1.
    const int standard[26] = {1, 7, 13, 19, 25, 5, 11, 17, 23, 3, 9,  15, 21,
                              2, 8, 14, 20, 26, 6, 12, 18, 24, 4, 10, 16, 22};
    ASSERT_TRUE(format.skewed);
    for (int i = 0; i < 26; ++i) {
        EXPECT_EQ(format.skewTable[static_cast<std::size_t>(i)] + 1, standard[i])
            << "logical " << i;
    }
    setSkew(format, 1);
    EXPECT_FALSE(format.skewed);
}

struct LayoutCase {
    const char* name;
    std::uint32_t dsm;  // highest block number
    bool widePointers;
    std::uint8_t extentMask;
    std::uint32_t directoryBlocks;
};

TEST(DiskFormatTest, TheTableGivesTheParameterBlocksOfItsSources) {
    const LayoutCase cases[] = {
        {.name = "ibm-3740",
         .dsm = 242,
         .widePointers = false,
         .extentMask = 0,
         .directoryBlocks = 2},
        {.name = "kaypro-2",
         .dsm = 194,
         .widePointers = false,
         .extentMask = 0,
         .directoryBlocks = 2},
        {.name = "kaypro-4",
         .dsm = 196,
         .widePointers = false,
         .extentMask = 1,
         .directoryBlocks = 1},
        {.name = "cpc-data",
         .dsm = 179,
         .widePointers = false,
         .extentMask = 0,
         .directoryBlocks = 2},
        {.name = "cpc-system",
         .dsm = 170,
         .widePointers = false,
         .extentMask = 0,
         .directoryBlocks = 2},
        {.name = "pcw-180k",
         .dsm = 174,
         .widePointers = false,
         .extentMask = 0,
         .directoryBlocks = 2},
        {.name = "pcw-720k",
         .dsm = 356,
         .widePointers = true,
         .extentMask = 0,
         .directoryBlocks = 4},
        {.name = "apple-do",
         .dsm = 127,
         .widePointers = false,
         .extentMask = 0,
         .directoryBlocks = 2},
        {.name = "simh-hdsk",
         .dsm = 2041,
         .widePointers = true,
         .extentMask = 1,
         .directoryBlocks = 8},
    };
    for (const LayoutCase& c : cases) {
        const DiskFormat* format = findBuiltInFormat(c.name);
        ASSERT_NE(format, nullptr) << c.name;
        DiskLayout layout;
        ASSERT_EQ(layoutOf(*format, layout), LayoutCheck::Ok) << c.name;
        EXPECT_EQ(layout.blockCount - 1, c.dsm) << c.name;
        EXPECT_EQ(layout.widePointers, c.widePointers) << c.name;
        EXPECT_EQ(layout.extentMask, c.extentMask) << c.name;
        EXPECT_EQ(layout.directoryBlocks, c.directoryBlocks) << c.name;
    }
    // Every entry of the table has a layout, and names are found without regard to case.
    const BuiltInFormats table = builtInFormats();
    for (std::size_t i = 0; i < table.count; ++i) {
        DiskLayout layout;
        EXPECT_EQ(layoutOf(table.formats[i], layout), LayoutCheck::Ok)
            << table.formats[i].name.data();
    }
    EXPECT_EQ(findBuiltInFormat("IBM-3740"), findBuiltInFormat("ibm-3740"));
    EXPECT_EQ(findBuiltInFormat("ibm-374"), nullptr);
}

// The Amstrad format record: the PCW 720K and 180K records as written on real disks give
// their parameter blocks; bytes that are no format record, or one a raw image cannot follow,
// give none.
TEST(DiskFormatTest, AnAmstradFormatRecordGivesItsFormat) {
    struct RecordCase {
        std::array<std::uint8_t, 16> bytes;
        std::uint32_t dsm;  // 0: no format record
        std::uint32_t entries;
        std::uint32_t reserved;
    };
    const RecordCase cases[] = {
        {{0x03, 0x81, 0x50, 0x09, 0x02, 0x01, 0x04, 0x04, 0x2A, 0x52}, 356, 256, 1},
        {{0x00, 0x00, 0x28, 0x09, 0x02, 0x01, 0x03, 0x02, 0x2A, 0x52}, 174, 64, 1},
        {{0x03, 0x41, 0x50, 0x12, 0x02, 0x02, 0x05, 0x02, 0x1B, 0x54}, 354, 256, 2},
        {{0x01, 0x00, 0x28, 0x09, 0x02, 0x00, 0x03, 0x02}, 0, 0, 0},  // CPC: carries none
        {{0x03, 0x82, 0x50, 0x09, 0x02, 0x01, 0x04, 0x04}, 0, 0, 0},  // side 1 runs back
        {{0x03, 0x05, 0x50, 0x09, 0x02, 0x01, 0x04, 0x04}, 0, 0, 0},  // unknown side bits
        {{0x00, 0x00, 0x28, 0x09, 0x07, 0x01, 0x03, 0x02}, 0, 0, 0},  // 16 KB sectors
        {{0x00, 0x00, 0x28, 0x09, 0x02, 0x01, 0x02, 0x02}, 0, 0, 0},  // 512-byte blocks
        {{0x00, 0x00, 0x28, 0x09, 0x02, 0x01, 0x03, 0x00}, 0, 0, 0},  // no directory
        {{0x00, 0x00, 0x28, 0x09, 0x02, 0x28, 0x03, 0x02}, 0, 0, 0},  // all tracks reserved
        {{0x00, 0x00, 0x28, 0x09, 0x02, 0x01, 0x03, 0x02, 0x2A, 0x52, 0x01}, 0, 0, 0},
        {{0x00, 0x00, 0x00, 0x09, 0x02, 0x01, 0x03, 0x02}, 0, 0, 0},  // no tracks
    };
    for (const RecordCase& c : cases) {
        DiskFormat format;
        const bool found = amstradFormatRecord(c.bytes.data(), c.bytes.size(), format);
        ASSERT_EQ(found, c.dsm != 0) << int{c.bytes[0]} << " " << int{c.bytes[1]};
        if (!found) {
            continue;
        }
        DiskLayout layout;
        ASSERT_EQ(layoutOf(format, layout), LayoutCheck::Ok);
        EXPECT_EQ(layout.blockCount - 1, c.dsm);
        EXPECT_EQ(layout.directoryEntries, c.entries);
        EXPECT_EQ(layout.format.reservedTracks, c.reserved);
        EXPECT_STREQ(format.name.data(), "amstrad-format-record");
    }
    DiskFormat format;
    EXPECT_FALSE(amstradFormatRecord(cases[0].bytes.data(), 15, format));  // too few bytes
}

// The extent mask follows from the block size and the pointer width: 16 pointers of 2 KB
// map 32 KB, two extents; 8 pointers of 4 KB as much; 8 pointers of 2 KB one extent.
TEST(DiskFormatTest, ExtentMaskFromBlockSizeAndPointerWidth) {
    struct {
        std::uint32_t blockSize;
        std::uint32_t blockCount;
        std::uint8_t extentMask;
    } const cases[] = {{1024, 243, 0}, {2048, 175, 1},   {4096, 360, 1},
                       {2048, 357, 0}, {16384, 200, 15}, {16384, 1000, 7}};
    for (const auto& c : cases) {
        DiskFormat format;
        format.sectorSize = 512;
        format.sectorsPerTrack = 16;
        format.tracks = 2000;
        format.reservedTracks = 0;
        format.blockSize = c.blockSize;
        format.blockCount = c.blockCount;
        DiskLayout layout;
        ASSERT_EQ(layoutOf(format, layout), LayoutCheck::Ok) << c.blockSize << " " << c.blockCount;
        EXPECT_EQ(layout.extentMask, c.extentMask) << c.blockSize << " " << c.blockCount;
    }
}

TEST(DiskFormatTest, LayoutsNoDiskCanHave) {
    struct {
        const char* what;
        void (*change)(DiskFormat&);
        LayoutCheck check;
    } const cases[] = {
        {"sector of 100 bytes", [](DiskFormat& f) { f.sectorSize = 100; },
         LayoutCheck::BadSectorSize},
        {"no sectors", [](DiskFormat& f) { f.sectorsPerTrack = 0; },
         LayoutCheck::BadSectorsPerTrack},
        {"block of 3 KB", [](DiskFormat& f) { f.blockSize = 3072; }, LayoutCheck::BadBlockSize},
        {"block of 512 bytes", [](DiskFormat& f) { f.blockSize = 512; }, LayoutCheck::BadBlockSize},
        {"no directory", [](DiskFormat& f) { f.directoryEntries = 0; }, LayoutCheck::BadDirectory},
        {"directory of 17 blocks", [](DiskFormat& f) { f.directoryEntries = 17 * 32; },
         LayoutCheck::BadDirectory},
        {"all tracks reserved", [](DiskFormat& f) { f.reservedTracks = 77; }, LayoutCheck::NoRoom},
        {"1 KB blocks, 16-bit pointers", [](DiskFormat& f) { f.blockCount = 300; },
         LayoutCheck::NoExtentMask},
        {"more than 65536 blocks", [](DiskFormat& f) { f.blockCount = 70000; },
         LayoutCheck::TooLarge},
        {"skew table twice one sector",
         [](DiskFormat& f) {
             f.skewed = true;
             f.skewTable.fill(0);
         },
         LayoutCheck::BadSkewTable},
    };
    for (const auto& c : cases) {
        DiskFormat format = *findBuiltInFormat("ibm-3740");
        c.change(format);
        DiskLayout layout;
        EXPECT_EQ(layoutOf(format, layout), c.check) << c.what;
    }
}

// Records of the file system are found through the skew: record 1 of the 8-inch disk is the
// second logical sector, physical sector 6 of track 2.
TEST(SectorsTest, RecordsAreFoundThroughTheSkewAndPastTheReservedTracks) {
    DiskLayout layout;
    ASSERT_EQ(layoutOf(*findBuiltInFormat("ibm-3740"), layout), LayoutCheck::Ok);
    RecordPlace place = placeOfRecord(layout, 1);
    EXPECT_EQ(place.sector.track, 2u);
    EXPECT_EQ(place.sector.sector, 6u);
    place = placeOfRecord(layout, 26 + 13);
    EXPECT_EQ(place.sector.track, 3u);
    EXPECT_EQ(place.sector.sector, 1u);          // the 14th entry of the table, 2 from 1
    EXPECT_EQ(recordsInRun(layout, 0, 10), 1u);  // skewed: one sector at a time

    ASSERT_EQ(layoutOf(*findBuiltInFormat("pcw-180k"), layout), LayoutCheck::Ok);
    place = placeOfRecord(layout, 5);
    EXPECT_EQ(place.sector.track, 1u);
    EXPECT_EQ(place.sector.sector, 1u);
    EXPECT_EQ(place.offset, 128u);
    EXPECT_EQ(recordsInRun(layout, 5, 100), 36u - 5u);  // to the end of the track
}

TEST(SectorsTest, AnImageShorterThanItsGeometryReadsAsNeverWritten) {
    DiskLayout layout;
    ASSERT_EQ(layoutOf(*findBuiltInFormat("pcw-180k"), layout), LayoutCheck::Ok);
    std::vector<std::uint8_t> image(4608 + 100, 0x11);
    common::MemoryInput input(image.data(), image.size());
    RawImageSectors sectors(input, layout);
    std::uint8_t bytes[256];
    const SectorRead read = sectors.read({1, 0}, 0, bytes, sizeof bytes);
    EXPECT_EQ(read.state, SectorState::Missing);
    EXPECT_EQ(bytes[99], 0x11);
    EXPECT_EQ(bytes[100], 0xE5);
    EXPECT_EQ(bytes[255], 0xE5);
    EXPECT_EQ(sectors.stateOf({0, 8}), SectorState::Ok);
    EXPECT_EQ(sectors.stateOf({1, 0}), SectorState::Missing);
}

}  // namespace
}  // namespace cpmfs
