// Hostile headers for torvex: any header must be read within its bounds, through the whole of
// the program after its command line.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/byte_stream.h"
#include "common/file_identity.h"
#include "tests/support/test_data.h"
#include "tests/torvex/throwing_fatal.h"
#include "tools/lzh/lzh_encoder.h"
#include "torvex/driver.h"

namespace lzh {
namespace {

using testsupport::Bytes;

// Runs the whole of torvex after its command line over `file` in memory, output to a
// temporary file.
struct RunResult {
    std::string fatal;  // the message that ended the run, or ""
    std::string out;    // standard output
    bool opened = false;
    std::string openedName;
};

RunResult* currentRun = nullptr;

std::FILE* openTemporary(const char* outputName) {
    currentRun->opened = true;
    currentRun->openedName = outputName;
    return std::tmpfile();
}

RunResult runOver(const Bytes& file) {
    RunResult run;
    currentRun = &run;
    std::FILE* (*const saved)(const char*) = torvex::openOutput;
    torvex::openOutput = openTemporary;
    torvex::runState.typing = false;
    common::MemorySource input(file.data(), file.size());
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    try {
        torvex::expandSource("in.lzh", input, common::OpenedFileFacts{});
    } catch (const torvextest::FatalExit& exit) {
        // The process exit would close what the run left open.
        run.fatal = exit.what();
        if (torvex::runState.output != nullptr) {
            std::fclose(torvex::runState.output);
        }
    }
    std::fflush(stdout);
    run.out = ::testing::internal::GetCapturedStdout();
    torvex::runState.output = nullptr;
    torvex::openOutput = saved;
    currentRun = nullptr;
    return run;
}

struct HeaderCase {
    const char* name;
    Bytes nameField;         // without its NUL
    bool nul;                // the field's NUL is written
    std::string fatal;       // how the run ends
    std::string openedName;  // what is opened, if anything
};

TEST(HostileHeaderTest, NameFieldsStayWithinTheirBounds) {
    const HeaderCase cases[] = {
        // Every '.' restarts the count of 3: the count asks for 15 characters here, and only
        // 13 are kept.
        {.name = "DotsPastThirteen",
         .nameField = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', '.', 'K', '.', 'L', '.'},
         .nul = true,
         .fatal = "",
         .openedName = "ABCDEFGHIJ.K."},
        // A long run of dots keeps the count going as far as the input reaches.
        {.name = "DotsToTheEnd",
         .nameField = Bytes(5000, '.'),
         .nul = false,
         .fatal = "Unexpected EOF",
         .openedName = ""},
        {.name = "DotsWithBitSeven",
         .nameField = Bytes(5000, 0xAE),
         .nul = false,
         .fatal = "Unexpected EOF",
         .openedName = ""},
        // Bit 7 cleared turns 0xAF into '/', 0xDC into '\' and 0xBA into ':'.
        {.name = "SlashWithBitSeven",
         .nameField = {'A', 0xAF, 'B'},
         .nul = true,
         .fatal = "Cannot open output file",
         .openedName = ""},
        {.name = "BackslashWithBitSeven",
         .nameField = {'A', 0xDC, 'B'},
         .nul = true,
         .fatal = "Cannot open output file",
         .openedName = ""},
        {.name = "ColonWithBitSeven",
         .nameField = {'C', 0xBA, 'B'},
         .nul = true,
         .fatal = "Cannot open output file",
         .openedName = ""},
        // A stamp that never ends runs into the end of the input.
        {.name = "EndlessStamp",
         .nameField = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', '.', 'X', 'Y', 'Z', '[', 'x'},
         .nul = false,
         .fatal = "Unexpected EOF",
         .openedName = ""},
    };
    for (const auto& c : cases) {
        lzhencoder::FileOptions options;
        options.nameField = c.nameField;
        options.nameNul = c.nul;
        // With no NUL the file ends inside the name field or the stamp.
        const Bytes file =
            c.nul ? lzhencoder::lzhFile({'h', 'i'}, options) : lzhencoder::lzhHeader(options);
        const Bytes whole = c.nul ? file : Bytes(file.begin(), file.end() - 4);
        const RunResult run = runOver(whole);
        EXPECT_EQ(run.fatal, c.fatal) << c.name;
        EXPECT_EQ(run.opened, !c.openedName.empty()) << c.name;
        EXPECT_EQ(run.openedName, c.openedName) << c.name;
    }
}

}  // namespace
}  // namespace lzh
