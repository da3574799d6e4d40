// Containers that the disk-image tools write, run as a black box: a raw image of files made by
// the test builder is turned into an ImageDisk, a DSK, an Extended DSK image by the tools,
// and a plain TeleDisk image, and each must give back the files of the raw image, told
// nothing. The other way, the tools read the compressed TeleDisk images of our encoder back
// into the very raw image. Passed over when the tools are not installed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "formats/dsk/cpc_disk.h"
#include "formats/imd/image_disk.h"
#include "formats/teledisk/tele_disk.h"
#include "tests/sector_image/container_test_support.h"

namespace containertest {
namespace {

bool haveTools() {
    return std::system("command -v dsktrans >/dev/null 2>&1") == 0;
}

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(DsktransTest, ContainersOfTheToolsGiveTheFilesOfTheRawImage) {
    if (!haveTools()) {
        GTEST_SKIP() << "dsktrans is not installed";
    }
    const struct {
        const char* format;       // ours
        const char* toolsFormat;  // theirs
    } formats[] = {
        {"cpc-data", "cpcdata"},
        {"cpc-system", "cpcsys"},
        {"pcw-180k", "pcw180"},
        {"pcw-720k", "pcw720"},
    };
    for (const auto& f : formats) {
        const BuiltDisk built = builtDisk(f.format);
        testsupport::ScratchDir dir;
        testsupport::writeFile(dir / "disk.img", built.raw);
        for (const char* type : {"imd", "dsk", "edsk", "tele"}) {
            const std::string what = std::string(f.format) + " " + type;
            const std::string command =
                "cd '" + dir.path().string() + "' && dsktrans -itype raw -format " + f.toolsFormat +
                " disk.img -otype " + type + " out." + type + " >/dev/null 2>&1";
            ASSERT_EQ(std::system(command.c_str()), 0) << what;
            const Bytes image = readFile(dir / (std::string("out.") + type));
            common::MemoryInput input(image.data(), image.size());
            auto index = std::make_unique<sectorimage::SectorIndex>();
            teledisk::TeleDiskDecoder decoder;
            if (std::string(type) == "imd") {
                ASSERT_EQ(imd::indexImageDisk(input, *index).outcome, imd::ImageDiskOutcome::Ok)
                    << what;
            } else if (std::string(type) == "tele") {
                ASSERT_EQ(teledisk::indexTeleDisk(input, *index).outcome,
                          teledisk::TeleDiskOutcome::Ok)
                    << what;
            } else {
                ASSERT_EQ(dsk::indexDsk(input, *index).outcome, dsk::DskOutcome::Ok) << what;
            }
            const ContainerRead read = readIndexed(input, *index, &decoder);
            ASSERT_EQ(read.detection.outcome, cpmfs::DetectionOutcome::Found) << what;
            expectFiles(read.disk, built.files, what);
        }
    }
}

TEST(DsktransTest, TheToolsReadOurCompressedTeleDiskImages) {
    if (!haveTools()) {
        GTEST_SKIP() << "dsktrans is not installed";
    }
    const struct {
        const char* format;
        const char* toolsFormat;
        std::uint8_t cylinders;
        std::uint8_t heads;
        std::uint8_t firstId;
    } formats[] = {
        {"cpc-data", "cpcdata", 40, 1, 0xC1},
        {"pcw-720k", "pcw720", 80, 2, 1},
    };
    for (const auto& f : formats) {
        const BuiltDisk built = builtDisk(f.format);
        const imagebuild::Disk disk =
            imagebuild::diskOfRawImage(built.raw, f.cylinders, f.heads, 9, 2, f.firstId, cpcOrder);
        for (const int method : {0, 2}) {
            for (const char* comment : {"", "made by the tests"}) {
                const std::string what = std::string(f.format) + " method " +
                                         std::to_string(method) + " '" + comment + "'";
                testsupport::ScratchDir dir;
                testsupport::writeFile(dir / "disk.td0",
                                       imagebuild::teleDiskCompressed(imagebuild::teleDiskImage(
                                           disk, static_cast<std::uint8_t>(method), comment)));
                const std::string command = "cd '" + dir.path().string() +
                                            "' && dsktrans -itype tele disk.td0 -otype raw "
                                            "-format " +
                                            f.toolsFormat + " disk.img >/dev/null 2>&1";
                ASSERT_EQ(std::system(command.c_str()), 0) << what;
                EXPECT_TRUE(readFile(dir / "disk.img") == built.raw) << what;
            }
        }
    }
}

}  // namespace
}  // namespace containertest
