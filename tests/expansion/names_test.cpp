// Hostile recorded names: what an output name may be, and how a name is shown.

#include "expansion/names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(NamesTest, ControlBytesBecomeUnderscores) {
    const struct {
        const char* name;
        const char* safe;
    } cases[] = {
        {"A.TXT", "A.TXT"},
        {"\x1B]0;title\x07", "_]0;title_"},
        {"\x01\x1F\x20\x7E\x7F", "__ ~_"},
        {"\x80\xFF", "\x80\xFF"},  // bytes above 0x7F are kept
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string name = c.name;
        expansion::makeNameSafe(name.data());
        EXPECT_EQ(name, c.safe) << c.safe;
    }
}

TEST(NamesTest, NamesThatWouldLeaveTheFolderAreRefused) {
    const struct {
        const char* name;
        bool refused;
    } cases[] = {
        {"", true},      {".", true},       {"..", true},      {"a/b", true},  {"/etc", true},
        {"..\\x", true}, {"c:x", true},     {"x:", true},      {"...", false}, {".hidden", false},
        {"a..b", false}, {"README", false}, {"[1986]", false}, {"a b", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(expansion::refusesOutputName(c.name), c.refused) << c.name;
    }
}

TEST(NamesTest, ShownNamesCannotReachTheTerminal) {
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"coll/a.dzt", "coll/a.dzt"},          {"\x1B[2J", "\\x1B[2J"},
        {"a\rb\nc\td", "a\\x0Db\\x0Ac\\x09d"}, {"\x7F", "\\x7F"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},        {"\\x41", "\\x41"},
    };
    for (const auto& c : cases) {
        std::string shown = "> ";
        expansion::appendShown(shown, c.text);
        EXPECT_EQ(shown, std::string("> ") + c.shown) << c.shown;
    }
}

}  // namespace

namespace {

TEST(NamesTest, LeadingDotBecomesAnUnderscore) {
    const struct {
        const char* name;
        const char* visible;
    } cases[] = {
        {".profile", "_profile"}, {"..x", "_.x"}, {".", "."}, {"..", ".."},
        {"a.b", "a.b"},           {"", ""},
    };
    for (const auto& c : cases) {
        std::string name = c.name;
        expansion::makeNameVisible(name.data());
        EXPECT_EQ(name, c.visible) << c.name;
    }
}

TEST(NamesTest, OnATerminalBytesOfNoCharacterAndC1ControlsAreEscaped) {
    const struct {
        expansion::ShownText form;
        const char* text;
        const char* shown;
    } cases[] = {
        {expansion::ShownText::Bytes, "caf\xE9\xC2\x85", "caf\xE9\xC2\x85"},
        {expansion::ShownText::Utf8Terminal, "caf\xC3\xA9", "caf\xC3\xA9"},
        {expansion::ShownText::Utf8Terminal, "caf\xE9", "caf\\xE9"},
        {expansion::ShownText::Utf8Terminal, "a\xC2\x85z", "a\\xC2\\x85z"},  // U+0085
        {expansion::ShownText::Utf8Terminal, "\xE2\x82", "\\xE2\\x82"},      // cut short
        {expansion::ShownText::Utf8Terminal, "\xE2\x82\xAC", "\xE2\x82\xAC"},
        {expansion::ShownText::AsciiTerminal, "caf\xC3\xA9", "caf\\xC3\\xA9"},
        {expansion::ShownText::AsciiTerminal, "\x1B[1m", "\\x1B[1m"},
    };
    for (const auto& c : cases) {
        expansion::setShownText(c.form);
        std::string shown;
        expansion::appendShown(shown, c.text);
        EXPECT_EQ(shown, c.shown) << c.shown;
    }
    expansion::setShownText(expansion::ShownText::Bytes);
}

// The numbered names of outputs and folders whose names are taken, as the page numbers its
// downloads: the number before the extension of a file, at the end of a folder.
TEST(NamesTest, NumberedNamesKeepTheExtension) {
    const struct {
        const char* name;
        unsigned number;
        bool beforeExtension;
        const char* numbered;
    } cases[] = {
        {"GAMES.TXT", 1, true, "GAMES.TXT"},  // the first keeps its name
        {"GAMES.TXT", 2, true, "GAMES~2.TXT"},
        {"GAMES.TXT", 12, true, "GAMES~12.TXT"},
        {"A.B.C", 3, true, "A.B~3.C"},        // the last dot begins the extension
        {"README", 2, true, "README~2"},      // none
        {"_profile", 2, true, "_profile~2"},  // a dot that leads is no extension's
        {".HIDDEN", 2, true, ".HIDDEN~2"},
        {"in/GAMES", 2, true, "in/GAMES~2"},  // a folder's dot is no extension's
        {"in.x/GAMES", 2, true, "in.x/GAMES~2"},
        {"in/GAMES.ARC", 2, true, "in/GAMES~2.ARC"},
        {"in/GAMES.X", 2, false, "in/GAMES.X~2"},  // a folder: at the end
    };
    for (const auto& c : cases) {
        EXPECT_EQ(expansion::numberedName(c.name, c.number, c.beforeExtension), c.numbered)
            << c.name << " " << c.number;
    }
}

}  // namespace
