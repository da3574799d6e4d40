// Two LZH files decoded at once, each with an LzhState of its own, interleaved block by block
// on two threads: each must come out exactly as it does alone. State shared between the two
// instances (an input block, the adaptive model, the window, the sums) would be changed by one
// decoder between two blocks of the other.

#include <gtest/gtest.h>

#include "common/byte_stream.h"
#include "common/file_steps.h"
#include "formats/lzh/file_expansion.h"
#include "tests/support/test_data.h"
#include "tests/support/test_support.h"
#include "tests/support/turn_taking.h"
#include "tools/lzh/lzh_encoder.h"

namespace lzh {
namespace {

using testsupport::Bytes;
using testsupport::firstDifference;

LzhState states[2];

TEST(SharedStateTest, TwoStatesInterleavedBlockByBlockGiveWhatEachGivesAlone) {
    // Both payload revisions, and contents long enough that each model is rebuilt while the
    // other decodes. The fill is left out: alone, both files go through one state.
    lzhencoder::FileOptions options;
    options.nameField = lzhencoder::nameField("ONE.TXT");
    const Bytes firstData = testsupport::englishText(120000, 3);
    const Bytes first = lzhencoder::lzhFile(firstData, options);
    options.nameField = lzhencoder::nameField("TWO.BIN");
    options.significantRevision = 0x00;
    options.referenceRevision = 0x00;
    Bytes secondData = testsupport::machineCode(100000, 4, 30);
    const Bytes runs = testsupport::runs(100001, 4, 0x90, 300);
    secondData.insert(secondData.end(), runs.begin(), runs.end());
    const Bytes second = lzhencoder::lzhFile(secondData, options);
    const Bytes* const files[2] = {&first, &second};
    for (LzhState& state : states) {
        state.recordFill = false;
    }

    testsupport::Decoding alone[2];
    testsupport::expectTurnsChangeNothing(
        states, files,
        [](LzhState& state, common::ByteSource& input, common::FileSteps& steps) {
            return expandLzhFile(state, input, steps);
        },
        alone);
    EXPECT_TRUE(alone[0].out == firstData) << firstDifference(firstData, alone[0].out);
    EXPECT_TRUE(alone[1].out == secondData) << firstDifference(secondData, alone[1].out);
}

}  // namespace
}  // namespace lzh
