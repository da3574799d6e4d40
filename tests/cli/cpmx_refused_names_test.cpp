// cpmx end to end on files whose recorded name names no file here: typing, testing and
// listing them need no name, and writing one gives it a name made from the recorded one.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/cpmx_cli.h"
#include "tests/support/test_data.h"
#include "tools/squeeze/squeeze_encoder.h"

namespace {

using cpmxcli::Bytes;
using cpmxcli::fileEntry;
using cpmxcli::Tree;
using testsupport::ScratchDir;
using testsupport::toBytes;

const std::string Text = "a text whose name is refused\r\n";

Bytes squeezed(const std::string& name) {
    squeezer::SqueezeOptions options;
    options.name = name;
    return squeezer::squeezedFile(toBytes(Text), options);
}

struct Case {
    const char* name;
    std::string file;  // the input's name
    Bytes input;
    std::string written;  // the output's name in out/
    std::string shown;    // the -v line of -x
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        // A drive alone: nothing is left of the name.
        {"DriveOnly", "c.tqt", squeezed("C:"), "unnamed",
         "c.tqt -> out/unnamed (renamed: the recorded name is refused)\n"},
        {"ParentFolder", "up.tqt", squeezed("B:.."), "unnamed",
         "up.tqt -> out/unnamed (renamed: the recorded name is refused)\n"},
        {"PathOfFolders", "deep.dzt", cpmxcli::vimbled(Text, "/A/B.TXT"), "_a_b.txt",
         "deep.dzt -> out/_a_b.txt (renamed: the recorded name is refused)\n"},
    };
    return all;
}

TEST(CpmxRefusedNamesTest, EveryModeWorksWhateverTheName) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        testsupport::writeFile(dir / c.file, c.input);
        const auto typed = cpmxcli::cpmx(dir, {"-c", c.file});
        EXPECT_EQ(typed.exitStatus, 0) << typed.err;
        EXPECT_EQ(typed.out, Text);
        for (const char* mode : {"-t", "-l", "-lt"}) {
            const auto read = cpmxcli::cpmx(dir, {mode, c.file});
            EXPECT_EQ(read.exitStatus, 0) << mode << ": " << read.err;
            const std::string done = std::string(mode) == "-t" ? "tested" : "listed";
            EXPECT_EQ(read.err, "cpmx: 1 file: 1 " + done + ", 0 failed, 0 skipped\n") << mode;
        }
        const auto written = cpmxcli::cpmx(dir, {"-v", "-d", "out", c.file});
        EXPECT_EQ(written.exitStatus, 0) << written.err;
        EXPECT_EQ(written.out, c.shown);
        EXPECT_EQ(written.err, "cpmx: 1 file: 1 expanded, 0 failed, 0 skipped\n");
        EXPECT_TRUE(cpmxcli::readTree(dir / "out") ==
                    (Tree{{c.written, fileEntry(toBytes(Text))}}));
        const auto json = cpmxcli::cpmx(dir, {"--json", "-f", "-d", "out", c.file});
        EXPECT_NE(json.out.find("\"output\":\"out/" + c.written + "\""), std::string::npos)
            << json.out;
        EXPECT_NE(json.out.find("\"renamed\":true"), std::string::npos) << json.out;
    }
}

}  // namespace
