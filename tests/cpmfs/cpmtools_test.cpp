// Images that the CP/M file-system tools make, run as black boxes: for each of their formats
// an image is made and files of awkward sizes, many extents, several users and our own
// compressed files and libraries are copied in; told nothing, the detection and the walk must
// give back exactly what the tools copy out. A format the tools lack is passed over. (Their
// 4mb-hd format is left out: the tools abort on copying into its image.)

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "tests/cpmfs/disk_test_support.h"
#include "tests/support/test_data.h"
#include "tools/lbr/lbr_builder.h"
#include "tools/vimble/vimble_encoder.h"

namespace cpmfs {
namespace {

using testsupport::Bytes;

bool have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

int runIn(const testsupport::ScratchDir& dir, const std::string& command) {
    return std::system(
        ("cd '" + dir.path().string() + "' && " + command + " >/dev/null 2>&1").c_str());
}

struct Input {
    int user;
    const char* name;
    Bytes data;
};

std::vector<Input> inputs() {
    vimble::FileOptions options;
    options.name = "NOTES.TXT";
    lbrbuild::Member member;
    member.name = "READ";
    member.extension = "ME";
    member.data = testsupport::englishText(3000, 8);
    return {
        {0, "EMPTY.DAT", {}},
        {0, "ONE.BIN", testsupport::noise(1, 1)},
        {0, "R127.BIN", testsupport::noise(127, 2)},
        {0, "R128.BIN", testsupport::noise(128, 3)},
        {0, "R129.BIN", testsupport::noise(129, 4)},
        {0, "EXT1.BIN", testsupport::noise(16384, 5)},
        {0, "EXT1P.BIN", testsupport::noise(16385, 6)},
        {0, "MANY.BIN", testsupport::machineCode(70000, 7, 30)},
        {3, "NOTES.DZT", vimble::vimbledFile(testsupport::englishText(20000, 9), options)},
        {3, "DOCS.LBR", lbrbuild::libraryFile({member})},
        {15, "LAST.TXT", testsupport::englishText(5000, 10)},
    };
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

TEST(CpmtoolsTest, ImagesOfTheToolsReadBackUntoldAsTheyCopyOut) {
    if (!have("mkfs.cpm") || !have("cpmcp")) {
        GTEST_SKIP() << "cpmtools is not installed";
    }
    const char* formats[] = {
        "ibm-3740", "kpii",           "kpiv",     "osborne1", "cpcdata",     "cpcsys",      "pcw",
        "cf2dd",    "apple-do",       "apple-po", "epsqx10",  "ibmpc-514ss", "ibmpc-514ds", "p112",
        "simh",     "8megAltairSIMH", "ibm-8ss",  "ibm-8ds",  "cpm86-720",   "pc1.2m"};
    const std::vector<Input> files = inputs();
    std::size_t tried = 0;
    for (const char* format : formats) {
        testsupport::ScratchDir dir;
        if (runIn(dir, std::string("mkfs.cpm -f ") + format + " disk.img") != 0) {
            continue;  // not a format of this version of the tools
        }
        ++tried;
        // One call per user area, every file of it at once.
        for (const int user : {0, 3, 15}) {
            std::string names;
            for (const Input& input : files) {
                if (input.user == user) {
                    testsupport::writeFile(dir / input.name, input.data);
                    names += std::string(" ") + input.name;
                }
            }
            ASSERT_EQ(runIn(dir, std::string("cpmcp -f ") + format + " disk.img" + names + " " +
                                     std::to_string(user) + ":"),
                      0)
                << format << " user " << user;
        }
        for (const int user : {0, 3, 15}) {
            const std::string out = "out" + std::to_string(user);
            std::filesystem::create_directory(dir / out);
            ASSERT_EQ(runIn(dir, std::string("cpmcp -f ") + format + " disk.img '" +
                                     std::to_string(user) + ":*' " + out + "/"),
                      0)
                << format;
        }
        const Bytes image = testsupport::readFile(dir / "disk.img");
        const Detection detection = detect(image);
        ASSERT_EQ(detection.outcome, DetectionOutcome::Found) << format;
        // Formats of machines that the table names, not a probed geometry.
        const std::pair<const char*, const char*> named[] = {{"epsqx10", "epson-qx10-512"},
                                                             {"ibmpc-514ss", "ibm-pc-160k"},
                                                             {"ibmpc-514ds", "ibm-pc-320k"}};
        for (const auto& [tools, ours] : named) {
            if (std::strcmp(tools, format) == 0) {
                EXPECT_STREQ(detection.layout.format.name.data(), ours) << format;
            }
        }
        const DiskRead read = readDisk(image, detection.layout, 1000);
        EXPECT_EQ(read.files.size(), files.size()) << format;
        for (const FileRead& f : read.files) {
            const auto copied =
                dir / ("out" + std::to_string(f.file.user)) / lower(f.file.name.data());
            ASSERT_TRUE(std::filesystem::exists(copied)) << format << " " << copied;
            const Bytes expected = testsupport::readFile(copied);
            EXPECT_EQ(f.file.damage, FileDamage::None) << format << " " << f.file.name.data();
            EXPECT_EQ(f.bytes, expected) << format << " " << f.file.name.data() << ": "
                                         << testsupport::firstDifference(expected, f.bytes);
        }
    }
    if (tried == 0) {
        GTEST_SKIP() << "cpmtools knows none of the formats";
    }
}

}  // namespace
}  // namespace cpmfs
