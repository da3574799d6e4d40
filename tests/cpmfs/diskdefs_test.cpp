// The definitions-file reader: every keyword, comments, keywords of other readers passed
// over, and each error with its line.

#include "formats/cpmfs/diskdefs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace cpmfs {
namespace {

bool read(const std::string& text, std::vector<DiskFormat>& formats, DiskdefsError& error) {
    return readDiskdefs(text.data(), text.size(), formats, error);
}

TEST(DiskdefsTest, EveryKeywordAndComment) {
    const std::string text =
        "# two formats\n"
        "diskdef first\n"
        "  seclen 256      # bytes\n"
        "  tracks 35\n\tsectrk 16\n  blocksize 1024\n  maxdir 64\n"
        "  skewtab 0,6,12,3,9,15,14,5,11,2,8,7,13,4,10,1\n"
        "  boottrk 3\n  os 3\n  libdsk:format apple-ii   # another reader's\n"
        "end\n"
        "\n"
        "diskdef second\r\n  seclen 128\r\n  tracks 77\r\n  sectrk 26\r\n  blocksize 2048\r\n"
        "  maxdir 128\r\n  dirblks 3\r\n  skew 6\r\n  bootsec 52\r\n  offset 256\r\n  os "
        "p2dos\r\nend";
    std::vector<DiskFormat> formats;
    DiskdefsError error;
    ASSERT_TRUE(read(text, formats, error)) << error.line << ": " << error.message;
    ASSERT_EQ(formats.size(), 2u);
    const DiskFormat& first = formats[0];
    EXPECT_STREQ(first.name.data(), "first");
    EXPECT_EQ(first.sectorSize, 256u);
    EXPECT_EQ(first.tracks, 35u);
    EXPECT_EQ(first.sectorsPerTrack, 16u);
    EXPECT_EQ(first.reservedTracks, 3u);
    EXPECT_EQ(first.operatingSystem, OperatingSystem::Cpm3);
    ASSERT_TRUE(first.skewed);
    EXPECT_EQ(first.skewTable[2], 12);
    EXPECT_EQ(first.skewTable[15], 1);
    const DiskFormat& second = formats[1];
    EXPECT_STREQ(second.name.data(), "second");
    EXPECT_EQ(second.reservedTracks, 2u);  // 52 sectors of 26
    EXPECT_EQ(second.directoryBlocks, 3u);
    EXPECT_EQ(second.imageOffset, 256u);
    EXPECT_EQ(second.operatingSystem, OperatingSystem::P2dos);
    ASSERT_TRUE(second.skewed);
    EXPECT_EQ(second.skewTable[1], 6);  // the skew rule, as for the 8-inch disk
    EXPECT_EQ(second.skewTable[13], 1);
}

TEST(DiskdefsTest, ErrorsGiveTheirLine) {
    const struct {
        const char* text;
        std::uint32_t line;
    } cases[] = {
        {"seclen 128\n", 1},
        {"diskdef\n", 1},
        {"diskdef a b\n", 1},
        {"diskdef a\n  seclen 12x\nend\n", 2},
        {"diskdef a\n  tracks\nend\n", 2},
        {"diskdef a\n  os 4\nend\n", 2},
        {"diskdef a\n  seclen 128\n  tracks 77\n", 1},  // no end
        {"\n\ndiskdef a\n  seclen 128\n  sectrk 26\n  tracks 77\n  blocksize 3000\nend\n", 3},
        {"diskdef a\n  sectrk 26\n  bootsec 27\nend\n", 4},
        {"diskdef a\n  skewtab 0,1,,2\nend\n", 2},
    };
    for (const auto& c : cases) {
        std::vector<DiskFormat> formats;
        DiskdefsError error;
        EXPECT_FALSE(read(c.text, formats, error)) << c.text;
        EXPECT_EQ(error.line, c.line) << c.text;
        EXPECT_NE(std::strlen(error.message), 0u) << c.text;
    }
}

}  // namespace
}  // namespace cpmfs
