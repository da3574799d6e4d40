// The emulators' and Apple's images: the Altair simulator's framed floppy read as its raw
// image whatever its frames' other bytes hold, also when it ends inside a track; the 2IMG
// header's data offset and length, in either order; and MYZ80's hard disk, a format of the
// table behind its 256-byte header.

#include <gtest/gtest.h>

#include <memory>

#include "formats/apple/two_img.h"
#include "formats/emulator/simh_floppy.h"
#include "tests/sector_image/container_test_support.h"

namespace emulator {
namespace {

using containertest::Bytes;

TEST(SimhFloppyTest, FramesReadAsTheRawImageWhateverTheirOtherBytes) {
    const containertest::BuiltDisk built =
        containertest::builtDisk("simh-floppy", diskbuild::skewTable(32, 17));
    Bytes image = imagebuild::simhImage(built.raw);
    ASSERT_EQ(image.size(), 254u * 32 * 137);
    ASSERT_TRUE(mayBeSimhFloppy(image.size()));
    // Bytes 0-2 and 131-136 of each frame are not data.
    for (std::size_t frame = 0; frame < image.size() / FrameSize; ++frame) {
        for (const std::size_t at : {0u, 1u, 2u, 131u, 132u, 136u}) {
            image[frame * FrameSize + at] = static_cast<std::uint8_t>(frame + at);
        }
    }
    common::MemoryInput input(image.data(), image.size());
    auto index = std::make_unique<sectorimage::SectorIndex>();
    indexSimhFloppy(input, *index);
    EXPECT_EQ(index->geometry.cylinders, 254u);
    EXPECT_EQ(index->geometry.sectorsPerTrack, 32u);
    EXPECT_EQ(index->geometry.sectorSize, 128u);
    const containertest::ContainerRead read = containertest::readIndexed(input, *index);
    ASSERT_EQ(read.detection.outcome, cpmfs::DetectionOutcome::Found);
    EXPECT_STREQ(read.detection.layout.format.name.data(), "simh-floppy");
    containertest::expectFiles(read.disk, built.files, "simh");
}

TEST(SimhFloppyTest, AnImageEndingInsideATrackReadsTheRestAsNeverWritten) {
    const containertest::BuiltDisk built =
        containertest::builtDisk("simh-floppy", diskbuild::skewTable(32, 17));
    // Six reserved tracks, then the directory's 4 blocks of 2 KB and the files' 15 fill the
    // next ten tracks: keep 16 tracks and 5 frames of the 17th.
    const cpmfs::DiskLayout layout = cpmfs::layoutOfBuiltIn("simh-floppy");
    const Bytes cut(built.raw.begin(), built.raw.begin() + (16 * 32 + 5) * 128);
    const Bytes image = imagebuild::simhImage(cut);
    ASSERT_TRUE(mayBeSimhFloppy(image.size()));
    common::MemoryInput input(image.data(), image.size());
    auto index = std::make_unique<sectorimage::SectorIndex>();
    indexSimhFloppy(input, *index);
    EXPECT_EQ(index->geometry.cylinders, 17u);
    EXPECT_EQ(index->geometry.sectorsPerTrack, 32u);
    sectorimage::IndexedSectors sectors(input, *index, 128);
    EXPECT_EQ(sectors.stateOf({16, 4}), cpmfs::SectorState::Ok);
    EXPECT_EQ(sectors.stateOf({16, 5}), cpmfs::SectorState::Missing);
    std::array<std::uint8_t, 128> bytes{};
    EXPECT_EQ(sectors.read({16, 5}, 0, bytes.data(), 128).state, cpmfs::SectorState::Missing);
    EXPECT_EQ(bytes[0], cpmfs::FreeByte);
    containertest::expectFiles(containertest::walkIndexed(input, *index, layout), built.files,
                               "cut");
    // Not whole frames, or more than 254 tracks of them: no framed floppy.
    EXPECT_FALSE(mayBeSimhFloppy(image.size() + 1));
    EXPECT_FALSE(mayBeSimhFloppy(MaxFloppyBytes + FrameSize));
    EXPECT_FALSE(mayBeSimhFloppy(0));
}

TEST(TwoImgTest, TheHeaderPlacesTheDataInEitherOrder) {
    for (const std::uint32_t order : {apple::DosOrder, apple::ProdosOrder}) {
        const char* format = order == apple::DosOrder ? "apple-do" : "apple-po";
        const std::vector<std::uint32_t> skew =
            order == apple::DosOrder
                ? std::vector<std::uint32_t>{0, 6, 12, 3, 9, 15, 14, 5, 11, 2, 8, 7, 13, 4, 10, 1}
                : std::vector<std::uint32_t>{0, 9, 3, 12, 6, 15, 1, 10, 4, 13, 7, 8, 2, 11, 5, 14};
        const containertest::BuiltDisk built = containertest::builtDisk(format, skew);
        const Bytes image = imagebuild::twoImgImage(built.raw, order);
        common::MemoryInput input(image.data(), image.size());
        ASSERT_TRUE(apple::isTwoImg(image.data(), image.size()));
        const apple::TwoImgHeader header = apple::readTwoImg(input);
        ASSERT_TRUE(header.valid) << format;
        EXPECT_EQ(header.order, order);
        EXPECT_EQ(header.dataOffset, 64u);
        EXPECT_EQ(header.dataLength, built.raw.size());
        apple::OffsetInput data(input, header.dataOffset, header.dataLength);
        // The comment after the data is not part of the disk.
        std::array<std::uint8_t, 4> past{};
        EXPECT_EQ(data.readAt(header.dataLength - 2, past.data(), past.size()), 2u);
        const cpmfs::Detection detection = cpmfs::detect(
            Bytes(image.begin() + 64,
                  image.begin() + 64 + static_cast<std::ptrdiff_t>(built.raw.size())));
        ASSERT_EQ(detection.outcome, cpmfs::DetectionOutcome::Found) << format;
        EXPECT_STREQ(detection.layout.format.name.data(), format);
        cpmfs::RawImageSectors sectors(data, detection.layout);
        auto walk = std::make_unique<cpmfs::DiskWalk>();
        ASSERT_TRUE(cpmfs::openDisk(*walk, detection.layout, sectors));
        cpmfs::DiskFile file;
        std::size_t files = 0;
        while (cpmfs::nextFile(*walk, file)) {
            EXPECT_EQ(file.damage, cpmfs::FileDamage::None);
            ++files;
        }
        EXPECT_EQ(files, built.files.size());
    }
    // A data offset or length past the file's end is cut to it, or refused.
    Bytes image = imagebuild::twoImgImage(Bytes(1000, 0xE5), apple::DosOrder);
    image[0x1C] = 0xFF;
    image[0x1D] = 0xFF;
    common::MemoryInput longer(image.data(), image.size());
    EXPECT_EQ(apple::readTwoImg(longer).dataLength, image.size() - 64);
    image[0x1B] = 0x10;
    common::MemoryInput outside(image.data(), image.size());
    EXPECT_FALSE(apple::readTwoImg(outside).valid);
}

TEST(Myz80Test, AHardDiskBehindItsHeaderIsAFormatOfTheTable) {
    diskbuild::DiskBuilder builder(cpmfs::geometryOf("myz80"));
    diskbuild::File file;
    file.name = "BIG";
    file.data = testsupport::noise(100000, 3);
    builder.addFile(file);
    const Bytes image = builder.image();
    ASSERT_TRUE(isMyz80(image.size()));
    const cpmfs::Detection detection = cpmfs::detect(image);
    ASSERT_EQ(detection.outcome, cpmfs::DetectionOutcome::Found);
    EXPECT_STREQ(detection.layout.format.name.data(), "myz80");
    containertest::expectFiles(cpmfs::readDisk(image, detection.layout), {file}, "myz80");
}

}  // namespace
}  // namespace emulator
