#include "devim/directory_search.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace devim {
namespace {

namespace fs = std::filesystem;
using testsupport::ScratchDir;
using Names = std::vector<std::string>;

TEST(MatchesNameTest, FollowsTheNameRules) {
    const struct {
        const char* name;
        const char* pattern;
        bool matches;
    } cases[] = {
        {"A.DAT", "*.dat", true},  // case does not count
        {"a.dat", "*.DAT", true},
        {"a.b.c", "*.c", true},  // '*' runs across dots
        {"a.b.c", "a*", true},
        {"abcabd", "*abd", true},  // the star must give back what it took
        {"abcabd", "a*b*d", true},
        {"ab", "a**b", true},
        {"abc", "a*b", false},
        {"abc", "a?c", true},
        {"a.b", "a?b", true},  // '?' also stands for a dot
        {"ac", "a?c", false},  // '?' is exactly one character, never none
        {"abbc", "a?c", false},
        {"a", "a?", false},
        {"x.y", "x.y", true},
        {"x.yz", "x.y", false},
        {"xy", "x.y", false},
        // A pattern ending in ".*" also takes names without a dot.
        {"README", "*.*", true},
        {"README", "R*.*", true},
        {"README", "x*.*", false},
        {"README", "*.dat", false},
        {"a", "a.*", true},
        {"a.", "a.*", true},
        {"a.b", "a.*", true},
        {"ab", "a.*", false},
        {"a.b", "*.*", true},
        {"[a].txt", "[a].*", true},  // brackets are ordinary characters
        // Only 'A' to 'Z' fold: the two bytes of e acute and E acute differ.
        {"\xC3\xA9.dat", "\xC3\x89.dat", false},
        {"\xC3\xA9.dat", "\xC3\xA9.DAT", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(matchesName(c.name, c.pattern), c.matches) << c.name << " against " << c.pattern;
    }
}

// A scratch directory made the current one for the life of the fixture, with no search
// running at the start.
class DirectorySearchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        previous = fs::current_path();
        fs::current_path(dir.path());
        endSearch();
    }
    void TearDown() override {
        endSearch();
        fs::current_path(previous);
    }

    static void file(const std::string& name) {
        testsupport::writeFile(name, testsupport::toBytes(name));
    }

    // Every name the search finds, in the order found, or nothing when findFirst fails.
    static Names search(const std::string& pattern, std::uint8_t attributes) {
        Names found;
        for (bool more = findFirst(pattern.c_str(), attributes); more; more = findNext()) {
            found.emplace_back(searchRecord.name.data());
        }
        return found;
    }

    static Names sorted(Names names) {
        std::sort(names.begin(), names.end());
        return names;
    }

    ScratchDir dir;
    fs::path previous;
};

TEST_F(DirectorySearchTest, ListsFilesAndDirectoriesButNoOtherKindOfEntry) {
    file("file");
    fs::create_directory("dir");
    fs::create_symlink("file", "linkfile");
    fs::create_directory_symlink("dir", "linkdir");
    fs::create_symlink("gone", "dangling");
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    const int socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socketFd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "socket");
    ASSERT_EQ(bind(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    file(".hidden");
    fs::create_directory(".hiddendir");

    EXPECT_EQ(sorted(search("*", SearchDirectories)),
              (Names{"dir", "file", "linkdir", "linkfile"}));
    EXPECT_EQ(sorted(search("*", SearchFiles)), (Names{"file", "linkfile"}));
    // A hidden name stays hidden even when the pattern spells its dot.
    EXPECT_EQ(search(".*", SearchDirectories), Names{});
    EXPECT_EQ(search(".hidden", SearchDirectories), Names{});
    close(socketFd);
}

TEST_F(DirectorySearchTest, SearchesTheDirectoryOfThePattern) {
    file("top.dat");
    fs::create_directory("sub");
    file("sub/a.dat");
    file("sub/b.txt");
    file("sub\\c.dat");  // one name in the current directory
    file("b:d.dat");
    const std::string absolute = dir.path().string() + "/sub/*.dat";
    const struct {
        std::string pattern;
        Names found;
    } cases[] = {
        {"*.dat", {"b:d.dat", "sub\\c.dat", "top.dat"}},
        {"sub/*", {"a.dat", "b.txt"}},
        {".//sub//*.dat", {"a.dat"}},
        {absolute, {"a.dat"}},
        {"top.dat/*", {}},  // not a directory
        {"missing/*", {}},
        {"s?b/*.dat", {}},   // wildcards only in the last part
        {"sub\\*.dat", {}},  // a DOS directory separator
        {"b:*.dat", {}},     // a DOS drive
        {"b:d.dat", {}},
        {"/sub\\*", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sorted(search(c.pattern, SearchDirectories)), c.found) << c.pattern;
        EXPECT_EQ(searchRecord.directory, nullptr) << c.pattern << ": search left open";
    }
}

TEST_F(DirectorySearchTest, ASearchEndsOnceAndANewOneEndsTheOld) {
    file("a.dat");
    file("b.dat");
    ASSERT_TRUE(findFirst("*.dat", SearchDirectories));
    ASSERT_NE(searchRecord.directory, nullptr);
    // A new search while one runs closes the first; the leak check would see it otherwise.
    EXPECT_FALSE(findFirst("*.txt", SearchDirectories));
    EXPECT_EQ(searchRecord.directory, nullptr);
    EXPECT_FALSE(findNext());

    Names found;
    for (bool more = findFirst("*.dat", SearchDirectories); more; more = findNext()) {
        found.emplace_back(searchRecord.name.data());
    }
    EXPECT_EQ(sorted(found), (Names{"a.dat", "b.dat"}));
    EXPECT_FALSE(findNext());
    EXPECT_EQ(searchRecord.directory, nullptr);
}

TEST_F(DirectorySearchTest, TheLongestNameFitsTheRecord) {
    const std::string longest(255, 'n');
    file(longest);
    EXPECT_EQ(search("n*", SearchDirectories), Names{longest});
}

}  // namespace
}  // namespace devim
