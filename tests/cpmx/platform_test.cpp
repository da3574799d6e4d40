// The steps that put an output in place: a temporary file, named or not, committed at a name
// that does or does not exist, with and without leave to replace, or abandoned. Whatever
// happens, no temporary file stays in the folder.

#include "cpmx/platform.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ScratchDir;
using testsupport::toBytes;

TEST(PlatformTest, TemporaryFilesCommittedOrAbandoned) {
    const struct {
        const char* name;
        bool unnamed;
        bool existing;  // "out.txt" holds "old" beforehand
        bool replace;
        bool abandon;
        cpmx::Commit commit;
        const char* left;  // what out.txt holds afterwards; nullptr: it does not exist
    } cases[] = {
        {"UnnamedNew", true, false, false, false, cpmx::Commit::Done, "new"},
        {"NamedNew", false, false, false, false, cpmx::Commit::Done, "new"},
        {"UnnamedOntoExisting", true, true, false, false, cpmx::Commit::NameExists, "old"},
        {"NamedOntoExisting", false, true, false, false, cpmx::Commit::NameExists, "old"},
        {"UnnamedReplacing", true, true, true, false, cpmx::Commit::Done, "new"},
        {"NamedReplacing", false, true, true, false, cpmx::Commit::Done, "new"},
        {"UnnamedAbandoned", true, false, false, true, cpmx::Commit::Done, nullptr},
        {"NamedAbandonedBesideExisting", false, true, true, true, cpmx::Commit::Done, "old"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        const std::string folder = (dir / "out").string();
        fs::create_directories(folder);
        const std::string name = folder + "/out.txt";
        if (c.existing) {
            testsupport::writeFile(name, toBytes("old"));
        }
        cpmx::TemporaryFile file;
        int error = 0;
        ASSERT_TRUE(cpmx::createTemporary(folder, c.unnamed, file, error)) << c.name;
        EXPECT_EQ(std::fputs("new", file.stream) >= 0, true) << c.name;
        ASSERT_EQ(std::fflush(file.stream), 0) << c.name;
        if (c.abandon) {
            cpmx::abandonTemporary(file);
        } else {
            EXPECT_EQ(cpmx::commitTemporary(file, name.c_str(), c.replace, error), c.commit)
                << c.name;
        }
        EXPECT_EQ(file.stream, nullptr) << c.name;
        if (c.left == nullptr) {
            EXPECT_TRUE(fs::is_empty(folder)) << c.name;
        } else {
            EXPECT_EQ(dir.entries(), std::vector<std::string>{"out"}) << c.name;
            std::vector<std::string> left;
            for (const auto& entry : fs::directory_iterator(folder)) {
                left.push_back(entry.path().filename().string());
            }
            EXPECT_EQ(left, std::vector<std::string>{"out.txt"}) << c.name;
            EXPECT_EQ(testsupport::readFile(name), toBytes(c.left)) << c.name;
        }
        if (!c.abandon && c.commit == cpmx::Commit::Done) {
            // The identity taken at creation is the file's under its real name.
            cpmx::FileIdentity identity;
            EXPECT_EQ(cpmx::lookUpOutput(name.c_str(), identity), cpmx::EntryKind::File);
            EXPECT_EQ(identity, file.identity) << c.name;
        }
    }
}

}  // namespace
