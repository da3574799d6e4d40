#include "devim/arguments.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "devim/directory_search.h"
#include "tests/support/test_support.h"

namespace devim {
namespace {

namespace fs = std::filesystem;
using testsupport::ScratchDir;
using Names = std::vector<std::string>;

// ---- Splitting one command-line text ------------------------------------------------------

struct SplitCase {
    const char* name;
    std::string line;                 // the command-line text
    std::vector<Argument> arguments;  // what it splits into
};

std::string describe(const std::vector<Argument>& arguments) {
    std::string text;
    for (const Argument& argument : arguments) {
        text += "[" + argument.text + (argument.quoted ? "] quoted " : "] ");
    }
    return text;
}

TEST(SplitCommandLineTest, FollowsTheSplittingRules) {
    const SplitCase cases[] = {
        {.name = "Empty", .line = "", .arguments = {}},
        {.name = "OnlySeparators", .line = " \t  \t", .arguments = {}},
        {.name = "SpaceSeparates", .line = "a b", .arguments = {{"a", false}, {"b", false}}},
        {.name = "TabSeparates", .line = "a\tb", .arguments = {{"a", false}, {"b", false}}},
        {.name = "RunsLeadAndTrailCountOnce",
         .line = " \t a \t\t b  ",
         .arguments = {{"a", false}, {"b", false}}},
        {.name = "CarriageReturnEndsLine",
         .line = "a b\rc d",
         .arguments = {{"a", false}, {"b", false}}},
        {.name = "NulEndsLine",
         .line = std::string("a b\0c", 5),
         .arguments = {{"a", false}, {"b", false}}},
        {.name = "CarriageReturnInsideQuotesEndsLine",
         .line = "\"a \rb\" c",
         .arguments = {{"a ", true}}},
        {.name = "QuotedSectionKeepsSeparators",
         .line = "\"a b\tc\" d",
         .arguments = {{"a b\tc", true}, {"d", false}}},
        {.name = "QuotedSectionInsideArgument",
         .line = "ab\"c d\"ef g",
         .arguments = {{"abc def", true}, {"g", false}}},
        {.name = "TextAfterClosingQuoteJoins",
         .line = "\"a\"b c",
         .arguments = {{"ab", true}, {"c", false}}},
        {.name = "EmptyQuotesMakeAnArgument",
         .line = "a \"\" b",
         .arguments = {{"a", false}, {"", true}, {"b", false}}},
        {.name = "EmptyQuotesInsideArgument", .line = "*.*\"\"", .arguments = {{"*.*", true}}},
        // The second quote closes, the third opens: two quotes never give a quote character.
        {.name = "AdjacentSectionsJoin", .line = "\"a\"\"b c\"", .arguments = {{"ab c", true}}},
        {.name = "UnclosedQuoteRunsToEnd",
         .line = "x \"a b  c",
         .arguments = {{"x", false}, {"a b  c", true}}},
        {.name = "UnclosedQuoteKeepsTrailingSpace", .line = "\"a ", .arguments = {{"a ", true}}},
        {.name = "LoneQuote", .line = "\"", .arguments = {{"", true}}},
        {.name = "BackslashesNotBeforeQuoteAreLiteral",
         .line = "a\\b\\\\c d\\\\",
         .arguments = {{"a\\b\\\\c", false}, {"d\\\\", false}}},
        {.name = "BackslashesBeforeSpaceAreLiteral",
         .line = "a\\\\ b",
         .arguments = {{"a\\\\", false}, {"b", false}}},
        {.name = "OneBackslashEscapesQuote", .line = "a\\\"b", .arguments = {{"a\"b", false}}},
        {.name = "EscapedQuoteOpensNothing",
         .line = "\\\" a",
         .arguments = {{"\"", false}, {"a", false}}},
        {.name = "TwoBackslashesThenQuoteMark",
         .line = "a\\\\\"b c\"",
         .arguments = {{"a\\b c", true}}},
        {.name = "ThreeBackslashesThenQuoteCharacter",
         .line = "a\\\\\\\"b c",
         .arguments = {{"a\\\"b", false}, {"c", false}}},
        {.name = "FourBackslashesThenQuoteMark",
         .line = "\\\\\\\\\"x y\"",
         .arguments = {{"\\\\x y", true}}},
        {.name = "EscapedQuoteInsideSectionDoesNotClose",
         .line = "\"a\\\"b c\" d",
         .arguments = {{"a\"b c", true}, {"d", false}}},
        {.name = "EvenRunInsideSectionCloses",
         .line = "\"a\\\\\" b",
         .arguments = {{"a\\", true}, {"b", false}}},
        {.name = "WildcardsAreOrdinaryText",
         .line = "*.* \"?.dat\"",
         .arguments = {{"*.*", false}, {"?.dat", true}}},
    };
    for (const SplitCase& c : cases) {
        const std::vector<Argument> got = splitCommandLine(c.line);
        EXPECT_EQ(describe(got), describe(c.arguments)) << c.name;
    }
}

// ---- Expansion against a fixture directory ------------------------------------------------

// Makes the entries of a fixture under `root`: "name" a file, "name/" a directory,
// "name|" a FIFO, "name@target" a symbolic link to target.
void makeEntries(const fs::path& root, const Names& entries) {
    for (const std::string& entry : entries) {
        const char kind = entry.back();
        const std::size_t at = entry.find('@');
        if (at != std::string::npos) {
            fs::create_symlink(entry.substr(at + 1), root / entry.substr(0, at));
        } else if (kind == '/') {
            fs::create_directory(root / entry.substr(0, entry.size() - 1));
        } else if (kind == '|') {
            ASSERT_EQ(mkfifo((root / entry.substr(0, entry.size() - 1)).c_str(), 0600), 0);
        } else {
            testsupport::writeFile(root / entry, testsupport::toBytes(entry));
        }
    }
}

// A scratch directory, made the current one for the life of the object.
class InScratchDirectory {
  public:
    explicit InScratchDirectory(const Names& entries) : previous_(fs::current_path()) {
        makeEntries(dir_.path(), entries);
        fs::current_path(dir_.path());
        endSearch();
    }
    ~InScratchDirectory() { fs::current_path(previous_); }
    InScratchDirectory(const InScratchDirectory&) = delete;
    InScratchDirectory& operator=(const InScratchDirectory&) = delete;

  private:
    ScratchDir dir_;
    fs::path previous_;
};

std::string joined(const Names& names) {
    std::string text;
    for (const std::string& name : names) {
        text += "<" + name + ">";
    }
    return text;
}

struct PatternCase {
    const char* name;
    Names entries;  // the fixture, in makeEntries' notation
    std::string pattern;
    Names expanded;  // what takes the pattern's place in the list
};

TEST(ExpandPatternTest, ReplacesThePatternByItsMatches) {
    const PatternCase cases[] = {
        {.name = "HiddenLeftOutDirectoriesListed",
         .entries = {"B.DAT", "A.DAT", ".H.DAT", "SUB/"},
         .pattern = "*.*",
         .expanded = {"A.DAT", "B.DAT", "SUB"}},
        // '.' is 0x2E, 'B' 0x42, '_' 0x5F, 'a' 0x61; a byte of 0xC3 sorts after them all.
        {.name = "SortedByUnsignedBytes",
         .entries = {"A_B.DAT", "\xC3\xA9.DAT", "a.dat", "AB.DAT", "A.DAT"},
         .pattern = "*.dat",
         .expanded = {"A.DAT", "AB.DAT", "A_B.DAT", "a.dat", "\xC3\xA9.DAT"}},
        {.name = "NamesKeepTheirCase",
         .entries = {"ReadMe.Txt", "other.txt"},
         .pattern = "README.*",
         .expanded = {"ReadMe.Txt"}},
        {.name = "QuestionMarkIsOneCharacter",
         .entries = {"a.dat", "ab.dat", "abc.dat"},
         .pattern = "a?.dat",
         .expanded = {"ab.dat"}},
        {.name = "DirectoryPartKeptAsTyped",
         .entries = {"sub/", "sub/ABC.DAT", "sub/abd.dat", "sub/x.txt", "ABC.DAT"},
         .pattern = ".//sub//a*.dat",
         .expanded = {".//sub//ABC.DAT", ".//sub//abd.dat"}},
        {.name = "SubdirectoryWithoutItsDotEntries",
         .entries = {"sub/", "sub/INNER/", "sub/b.dat", "sub/.hidden"},
         .pattern = "sub/*.*",
         .expanded = {"sub/INNER", "sub/b.dat"}},
        {.name = "OnlyDotEntriesPassUnchanged",
         .entries = {"sub/", "sub/.hidden"},
         .pattern = "sub/.*",
         .expanded = {"sub/.*"}},
        {.name = "NoMatchPassesUnchanged",
         .entries = {"a.dat", "x.txt"},
         .pattern = "x*.dat",
         .expanded = {"x*.dat"}},
        {.name = "FifoAndDanglingLinkLeftOut",
         .entries = {"f.dat", "p.dat|", "l.dat@f.dat", "d.dat@gone.dat", "sub/", "s.dat@sub"},
         .pattern = "*.dat",
         .expanded = {"f.dat", "l.dat", "s.dat"}},
        // The colon rule: the nearest separator before the first wildcard is a colon in the
        // third place, so no search is made although ab:x.dat would match.
        {.name = "ColonNotSecondIsNoPattern",
         .entries = {"ab:x.dat"},
         .pattern = "ab:*.dat",
         .expanded = {"ab:*.dat"}},
        {.name = "ColonAfterWildcardIsSearched",
         .entries = {"ab:x.dat"},
         .pattern = "a?:x.dat",
         .expanded = {"ab:x.dat"}},
        {.name = "ColonBeforeNearestSlashIsSearched",
         .entries = {"ab:c/", "ab:c/x.dat"},
         .pattern = "ab:c/*.dat",
         .expanded = {"ab:c/x.dat"}},
        // A drive and a DOS directory separator find nothing here, even where a file of
        // that very name exists.
        {.name = "DriveFindsNothing",
         .entries = {"b:x.dat"},
         .pattern = "b:*.dat",
         .expanded = {"b:*.dat"}},
        {.name = "BackslashDirectoryFindsNothing",
         .entries = {"sub/", "sub/x.dat", "sub\\x.dat"},
         .pattern = "sub\\*.dat",
         .expanded = {"sub\\*.dat"}},
        {.name = "WildcardInDirectoryFindsNothing",
         .entries = {"sub/", "sub/x.dat"},
         .pattern = "s*/x.dat",
         .expanded = {"s*/x.dat"}},
    };
    for (const PatternCase& c : cases) {
        const InScratchDirectory here(c.entries);
        Names list{"before"};
        ASSERT_TRUE(expandPattern(c.pattern, c.pattern.find_first_of("*?"), list)) << c.name;
        Names expected{"before"};
        expected.insert(expected.end(), c.expanded.begin(), c.expanded.end());
        EXPECT_EQ(joined(list), joined(expected)) << c.name;
        EXPECT_EQ(searchRecord.directory, nullptr) << c.name << ": search left open";
    }
}

TEST(ExpandArgumentsTest, PatternsKeepTheirPlacesAndQuotedOnesStay) {
    const InScratchDirectory here({"a2.dat", "b1.dat", "a1.dat", "b2.dat", "\"q.dat"});
    struct {
        const char* name;
        const char* line;
        Names list;  // the argument list, program name first
    } const cases[] = {
        {"SortedPerPatternRepeatedAndInPlace",
         "  b*.dat plain.dat a*.dat  missing.dat b*.dat ",
         {"devim", "b1.dat", "b2.dat", "plain.dat", "a1.dat", "a2.dat", "missing.dat", "b1.dat",
          "b2.dat"}},
        {"QuotedPatternStays", "\"a*.dat\" a*.dat", {"devim", "a*.dat", "a1.dat", "a2.dat"}},
        {"EmptyQuotesMakeItQuoted", "a*.dat\"\"", {"devim", "a*.dat"}},
        {"QuotedPartAnywhere", "a\"*\".dat", {"devim", "a*.dat"}},
        // The quote of \" is text, and leaves the argument unquoted: it is searched.
        {"EscapedQuoteIsSearched", "\\\"*.dat", {"devim", "\"q.dat"}},
        {"NoMatchStays", "x*.dat", {"devim", "x*.dat"}},
        {"NoArguments", " \r a*.dat", {"devim"}},
    };
    for (const auto& c : cases) {
        Names list;
        ASSERT_TRUE(expandArguments("devim", c.line, list)) << c.name;
        EXPECT_EQ(joined(list), joined(c.list)) << c.name;
    }
}

TEST(ExpandArgumentVectorTest, ExpandsEveryArgumentStillHoldingAWildcard) {
    const InScratchDirectory here({"a.dzt", "B.DZT", "c.txt", "dx"});
    // argv[0] is never a pattern; nothing is quoted any more once a shell has split the line.
    const char* const argv[] = {"d*", "*.DZT", "plain", "x?", "\"*.txt\"", "*.txt"};
    Names list;
    ASSERT_TRUE(expandArgumentVector(6, argv, list));
    EXPECT_EQ(joined(list), joined({"d*", "B.DZT", "a.dzt", "plain", "x?", "\"*.txt\"", "c.txt"}));
}

// Running out of memory is not reproduced here: it would need the global operator new of the
// whole test program replaced. The end-to-end tests run the program with its address space
// limited instead.

}  // namespace
}  // namespace devim
