#include "devim/program_name.h"

#include <gtest/gtest.h>

#include <string>

namespace devim {
namespace {

struct ProgramNameCase {
    const char* name;
    std::string line;         // the whole command line
    std::string programName;  // the name taken off its front
    std::string arguments;    // what is left for splitCommandLine
};

TEST(SplitProgramNameTest, FollowsTheProgramNameRules) {
    const ProgramNameCase cases[] = {
        {.name = "Empty", .line = "", .programName = "", .arguments = ""},
        {.name = "NameOnly", .line = "devim.exe", .programName = "devim.exe", .arguments = ""},
        {.name = "SpaceEnds",
         .line = "devim.exe a.dzt b.dzt",
         .programName = "devim.exe",
         .arguments = " a.dzt b.dzt"},
        {.name = "TabEnds", .line = "devim\t*.dzt", .programName = "devim", .arguments = "\t*.dzt"},
        {.name = "QuotedBlank",
         .line = "\"C:\\Program Files\\devim.exe\" \"*.dzt\"",
         .programName = "C:\\Program Files\\devim.exe",
         .arguments = " \"*.dzt\""},
        {.name = "QuotedPart",
         .line = "C:\\\"Program Files\"\\devim.exe x",
         .programName = "C:\\Program Files\\devim.exe",
         .arguments = " x"},
        // The closing quote ends only the quoted part; the name runs on to a blank.
        {.name = "RunsOnAfterQuote",
         .line = "\"devim\".exe a.dzt",
         .programName = "devim.exe",
         .arguments = " a.dzt"},
        {.name = "NeverClosed",
         .line = "\"C:\\cpm\\devim.exe a.dzt",
         .programName = "C:\\cpm\\devim.exe a.dzt",
         .arguments = ""},
        // Backslashes escape nothing in the name, unlike in the arguments.
        {.name = "BackslashBeforeQuote",
         .line = "C:\\cpm\\\"x y\"\\devim.exe \\\"a",
         .programName = "C:\\cpm\\x y\\devim.exe",
         .arguments = " \\\"a"},
        {.name = "EmptyQuotes", .line = "\"\" a", .programName = "", .arguments = " a"},
        {.name = "LeadingBlank", .line = " devim a", .programName = "", .arguments = " devim a"},
    };
    for (const auto& c : cases) {
        const ProgramNameSplit split = splitProgramName(c.line);
        EXPECT_EQ(split.programName, c.programName) << c.name;
        EXPECT_EQ(split.arguments, c.arguments) << c.name;
    }
}

}  // namespace
}  // namespace devim
