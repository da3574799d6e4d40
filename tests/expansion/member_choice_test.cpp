// --member: the patterns a run takes members by, with the user area of a disk before a ':'.

#include "expansion/member_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using expansion::AnyUser;

TEST(MemberChoiceTest, PatternsAndTheirUserAreas) {
    const struct {
        const char* text;
        bool read;
        const char* pattern;
        int user;
    } cases[] = {
        {"*.COM", true, "*.COM", AnyUser},
        {"3:*.COM", true, "*.COM", 3},
        {"0:X", true, "X", 0},
        {"31:X", true, "X", 31},
        {"032:X", false, "", 0},  // above 31, however written
        {"32:X", false, "", 0},
        {"100.COM", true, "100.COM", AnyUser},  // digits with no ':' are a name's
        {"99999999999999999999.COM", true, "99999999999999999999.COM", AnyUser},
        {"3:", false, "", 3},
        {"", false, "", AnyUser},
        {":X", true, ":X", AnyUser},  // no digits: no user area
    };
    for (const auto& c : cases) {
        expansion::MemberPattern pattern;
        EXPECT_EQ(expansion::readMemberPattern(c.text, pattern), c.read) << c.text;
        if (c.read) {
            EXPECT_EQ(std::string(pattern.pattern), c.pattern) << c.text;
            EXPECT_EQ(pattern.user, c.user) << c.text;
        }
    }
}

TEST(MemberChoiceTest, AMemberIsTakenWhenAnyPatternMatches) {
    std::vector<expansion::MemberPattern> patterns(3);
    ASSERT_TRUE(expansion::readMemberPattern("*.com", patterns[0]));
    ASSERT_TRUE(expansion::readMemberPattern("3:READ?E.*", patterns[1]));
    ASSERT_TRUE(expansion::readMemberPattern("0:NOTES", patterns[2]));
    const expansion::MemberChoice choice{patterns.data(), patterns.size()};
    const struct {
        const char* name;
        int user;
        bool taken;
    } cases[] = {
        {"GAME.COM", AnyUser, true},  // case does not count
        {"GAME.COM", 7, true},        // a pattern without a user: in every user
        {"GAME.CMD", AnyUser, false},
        {"README", 3, true},  // "NAME.*" matches a name without a dot too
        {"README.TXT", 3, true},
        {"README.TXT", 4, false},        // in user 3 only
        {"README.TXT", AnyUser, false},  // a library's member is in no user
        {"NOTES", 0, true},
        {"NOTES.TXT", 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(expansion::takesMember(choice, c.name, c.user), c.taken)
            << c.name << " in " << c.user;
    }
    EXPECT_TRUE(expansion::takesMember({}, "ANY.THING", AnyUser));  // no pattern: all
}

}  // namespace
