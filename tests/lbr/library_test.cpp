#include "formats/lbr/library.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_data.h"
#include "tests/support/test_support.h"
#include "tools/lbr/lbr_builder.h"

namespace lbr {
namespace {

using common::ChecksumState;
using testsupport::Bytes;
using testsupport::toBytes;

lbrbuild::Member member(const char* name, Bytes data = {}, std::uint8_t status = 0x00) {
    lbrbuild::Member m;
    m.name = name;
    m.data = std::move(data);
    m.status = status;
    return m;
}

TEST(LibraryTest, CrcTableAndKnownValue) {
    const Bytes digits = toBytes("123456789");
    EXPECT_EQ(updateCrc(0, digits.data(), digits.size()), 0x31C3);
    // Each byte value alone, against the bit-at-a-time form of the builder.
    for (unsigned value = 0; value < 256; ++value) {
        const std::uint8_t b = static_cast<std::uint8_t>(value);
        EXPECT_EQ(updateCrc(0, &b, 1), lbrbuild::crc16({b})) << value;
    }
    const Bytes noise = testsupport::noise(5000, 3);
    EXPECT_EQ(updateCrc(0, noise.data(), noise.size()), lbrbuild::crc16(noise));
    // Continued over two parts, the same as over the whole.
    const std::uint16_t part = updateCrc(0, noise.data(), 1000);
    EXPECT_EQ(updateCrc(part, noise.data() + 1000, 4000), lbrbuild::crc16(noise));
}

struct ReadDirectory {
    bool library;
    LibraryDirectory directory;
};

ReadDirectory readDirectoryOf(const Bytes& file) {
    common::MemoryInput input(file.data(), file.size());
    LibraryReader reader;
    ReadDirectory read{};
    read.library = readDirectory(reader, input, read.directory);
    return read;
}

Bytes withByte(Bytes file, std::size_t at, std::uint8_t value) {
    file[at] = value;
    return file;
}

TEST(LibraryTest, DirectoryEntryAndCrc) {
    const std::vector<lbrbuild::Member> members(5, member("FILE", toBytes("some data")));
    const Bytes good = lbrbuild::libraryFile(members);
    lbrbuild::LibraryOptions starred;
    starred.starredName = true;
    lbrbuild::LibraryOptions absent;
    absent.directoryCrc = 0;
    lbrbuild::LibraryOptions wrong;
    wrong.directoryCrc = 0x1234;
    lbrbuild::LibraryOptions longer;
    longer.directorySectors = 40;
    Bytes cutDirectory = lbrbuild::libraryFile({}, longer);
    cutDirectory.resize(3 * SectorSize + 32);
    const struct {
        const char* name;
        Bytes file;
        bool library;
        std::uint16_t sectors;
        std::uint32_t entryCount;
        ChecksumState crc;
    } cases[] = {
        {"Good", good, true, 2, 8, ChecksumState::Ok},
        {"StarredName", lbrbuild::libraryFile(members, starred), true, 2, 8, ChecksumState::Ok},
        {"AttributeBitsInTheName", withByte(good, 3, ' ' | 0x80), true, 2, 8, ChecksumState::Bad},
        {"NoCrc", lbrbuild::libraryFile(members, absent), true, 2, 8, ChecksumState::Absent},
        {"WrongCrc", lbrbuild::libraryFile(members, wrong), true, 2, 8, ChecksumState::Bad},
        {"CutDirectory", cutDirectory, true, 40, 13, ChecksumState::NotReached},
        {"StatusNotActive", withByte(good, 0, 0xFE), false, 0, 0, ChecksumState::NotReached},
        {"NamedEntry", withByte(good, 1, 'X'), false, 0, 0, ChecksumState::NotReached},
        {"FirstSectorNotZero", withByte(good, 12, 1), false, 0, 0, ChecksumState::NotReached},
        {"NoSectors", withByte(good, 14, 0), false, 0, 0, ChecksumState::NotReached},
        {"ShorterThanAnEntry", Bytes(good.begin(), good.begin() + 31), false, 0, 0,
         ChecksumState::NotReached},
    };
    for (const auto& c : cases) {
        const ReadDirectory read = readDirectoryOf(c.file);
        EXPECT_EQ(read.library, c.library) << c.name;
        EXPECT_EQ(isLibraryStart(c.file.data(), c.file.size()), c.library) << c.name;
        if (c.library) {
            EXPECT_EQ(read.directory.sectors, c.sectors) << c.name;
            EXPECT_EQ(read.directory.entryCount, c.entryCount) << c.name;
            EXPECT_EQ(read.directory.crc, c.crc) << c.name;
        }
    }
}

TEST(LibraryTest, EntryFields) {
    lbrbuild::Member game = member("G\xC1ME", Bytes(300, 0x55));  // 'A' with an attribute bit
    game.extension = "C\xCFM";
    game.createdDate = 3281;
    game.changedDate = 3282;
    game.createdTime = 0x6DAF;
    game.changedTime = 0x6DB0;
    lbrbuild::Member blankExtension = member("READ ME", {1});
    blankExtension.extension = "";
    const Bytes file = lbrbuild::libraryFile({game, blankExtension, member("OLD", {}, 0xFE),
                                              member("ODD", {}, 0x01), member("NONE", {}, 0xFF)});
    // Read through a stream here, and from memory below.
    std::FILE* stream = testsupport::streamOf(file);
    common::StreamInput input(stream, file.size());
    LibraryReader reader;
    const struct {
        std::uint32_t index;
        const char* name;
        EntryStatus status;
    } cases[] = {
        {1, "GAME.COM", EntryStatus::Active}, {2, "README", EntryStatus::Active},
        {3, "OLD.DAT", EntryStatus::Deleted}, {4, "ODD.DAT", EntryStatus::Deleted},
        {5, "NONE.DAT", EntryStatus::Unused}, {6, "", EntryStatus::Unused},
        {7, "", EntryStatus::Unused},
    };
    for (const auto& c : cases) {
        LibraryEntry entry;
        ASSERT_TRUE(readEntry(input, c.index, entry)) << c.index;
        EXPECT_STREQ(entry.name.data(), c.name) << c.index;
        EXPECT_EQ(entry.status, c.status) << c.index;
    }
    LibraryEntry entry;
    ASSERT_TRUE(readEntry(input, 1, entry));
    EXPECT_EQ(entry.firstSector, 2);
    EXPECT_EQ(entry.sectorCount, 3);
    EXPECT_EQ(entry.padCount, 3 * 128 - 300);
    EXPECT_EQ(entry.createdDate, 3281);
    EXPECT_EQ(entry.changedDate, 3282);
    EXPECT_EQ(entry.createdTime, 0x6DAF);
    EXPECT_EQ(entry.changedTime, 0x6DB0);
    EXPECT_EQ(testMemberCrc(reader, input, entry), ChecksumState::Ok);
    EXPECT_FALSE(readEntry(input, static_cast<std::uint32_t>(file.size() / EntrySize), entry));
    std::fclose(stream);
}

TEST(LibraryTest, ExtentsAndMemberCrcs) {
    const std::uint64_t size = 10 * SectorSize;
    const struct {
        const char* name;
        std::uint16_t first;
        std::uint16_t count;
        std::uint8_t pad;
        std::uint64_t length;
        std::uint64_t inside;
    } cases[] = {
        {"WholeSectors", 2, 3, 0, 384, 384},    {"PadCount", 2, 3, 100, 284, 284},
        {"LargestPad", 2, 3, 127, 257, 257},    {"PadOfASectorIgnored", 2, 3, 128, 384, 384},
        {"NoSectorsNoPad", 2, 0, 5, 0, 0},      {"RunsPastTheEnd", 8, 4, 28, 484, 256},
        {"StartsPastTheEnd", 12, 1, 0, 128, 0},
    };
    for (const auto& c : cases) {
        LibraryEntry entry;
        entry.firstSector = c.first;
        entry.sectorCount = c.count;
        entry.padCount = c.pad;
        const MemberExtent extent = memberExtent(entry, size);
        EXPECT_EQ(extent.offset, std::uint64_t{c.first} * SectorSize) << c.name;
        EXPECT_EQ(extent.length, c.length) << c.name;
        EXPECT_EQ(extent.inside, c.inside) << c.name;
    }

    const lbrbuild::Member right = member("RIGHT", Bytes(200, 7));
    lbrbuild::Member wrong = member("WRONG", Bytes(200, 7));
    wrong.crc = 0x4242;
    lbrbuild::Member absent = member("NONE", Bytes(200, 7));
    absent.crc = 0;
    lbrbuild::Member outside = member("OUT", Bytes(200, 7));
    outside.sectorCount = 30;
    const Bytes file = lbrbuild::libraryFile({right, wrong, absent, outside});
    common::MemoryInput input(file.data(), file.size());
    LibraryReader reader;
    const ChecksumState states[] = {ChecksumState::Ok, ChecksumState::Bad, ChecksumState::Absent,
                                    ChecksumState::NotReached};
    for (std::uint32_t index = 1; index <= 4; ++index) {
        LibraryEntry entry;
        ASSERT_TRUE(readEntry(input, index, entry));
        EXPECT_EQ(testMemberCrc(reader, input, entry), states[index - 1]) << index;
    }
}

}  // namespace
}  // namespace lbr
