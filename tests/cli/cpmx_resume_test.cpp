// cpmx end to end on a run resumed with -n: an input whose output exists is tested without a
// write, skipped when it is clean and failed, as the run that wrote it failed it, when not.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/cpmx_cli.h"
#include "tests/support/test_data.h"
#include "tools/lbr/lbr_builder.h"

namespace {

using cpmxcli::Bytes;
using cpmxcli::Tree;
using cpmxcli::TreeEntry;
using testsupport::ScratchDir;
using testsupport::toBytes;

struct Case {
    const char* name;
    std::vector<TreeEntry> inputs;
    std::vector<std::string> args;  // the inputs, after the options
    int exitStatus;                 // of the first run and of the resumed one
    std::string err;                // standard error of the first run and of the resumed one
    std::string out;                // standard output of the resumed run, with -v
};

std::vector<Case> cases() {
    const Bytes letter = cpmxcli::vimbled(std::string(3000, 'a') + "\n", "LETTER.TXT");
    const Bytes cut(letter.begin(), letter.begin() + static_cast<long>(letter.size() / 2));
    lbrbuild::Member wrongCrc;
    wrongCrc.name = "NOTE";
    wrongCrc.extension = "TXT";
    wrongCrc.data = toBytes("a note\r\n");
    wrongCrc.crc = 0x1234;
    lbrbuild::Member good;
    good.name = "GOOD";
    good.extension = "TXT";
    good.data = toBytes("good\r\n");
    return {
        {"CleanFileIsSkipped",
         {{"letter.dzt", letter}},
         {"letter.dzt"},
         0,
         "cpmx: 1 file: 0 expanded, 0 failed, 1 skipped\n",  // of the resumed run
         "letter.dzt: skipped, out/letter.txt exists, left alone\n"},
        {"CutFileFailsAgain",
         {{"letter.dzt", cut}},
         {"letter.dzt"},
         1,
         "cpmx: letter.dzt: unexpected end of input (kept as out/letter.txt)\n"
         "cpmx: 1 file: 0 expanded, 1 failed, 0 skipped\n",
         "letter.dzt: failed\n"},
        {"DamagedMemberFailsAgain",
         {{"lib.lbr", lbrbuild::libraryFile({wrongCrc, good})}},
         {"lib.lbr"},
         1,
         "cpmx: lib.lbr: NOTE.TXT: member CRC error (kept as out/lib/NOTE.TXT)\n"
         "cpmx: 1 file: 0 expanded, 1 failed, 0 skipped\n",
         "lib.lbr: library -> out/lib/\n"
         "lib.lbr: NOTE.TXT: failed\n"
         "lib.lbr: GOOD.TXT: skipped, out/lib/GOOD.TXT exists, left alone\n"},
    };
}

TEST(CpmxResumeTest, ExistingOutputsAreTestedAsTheyAreLeftAlone) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        cpmxcli::makeTree(dir.path(), c.inputs);
        std::vector<std::string> first = {"-d", "out"};
        first.insert(first.end(), c.args.begin(), c.args.end());
        const auto firstRun = cpmxcli::cpmx(dir, first);
        EXPECT_EQ(firstRun.exitStatus, c.exitStatus);
        if (c.exitStatus != 0) {
            EXPECT_EQ(firstRun.err, c.err);
        }
        const Tree written = cpmxcli::readTree(dir / "out");
        for (const char* jobs : {"1", "4"}) {
            SCOPED_TRACE(jobs);
            std::vector<std::string> resumed = {"-j", jobs, "-v", "-n", "-d", "out"};
            resumed.insert(resumed.end(), c.args.begin(), c.args.end());
            const auto result = cpmxcli::cpmx(dir, resumed);
            EXPECT_EQ(result.exitStatus, c.exitStatus);
            EXPECT_EQ(result.err, c.err);
            EXPECT_EQ(result.out, c.out);
            EXPECT_TRUE(cpmxcli::readTree(dir / "out") == written);  // nothing written
        }
        // The JSON row of a damaged input names the output that stands.
        std::vector<std::string> json = {"--json", "-n", "-d", "out"};
        json.insert(json.end(), c.args.begin(), c.args.end());
        const auto rows = cpmxcli::cpmx(dir, json);
        const std::string status =
            c.exitStatus == 0 ? "\"status\":\"skipped\"" : "\"status\":\"failed\"";
        EXPECT_NE(rows.out.find(status), std::string::npos) << rows.out;
    }
}

}  // namespace
