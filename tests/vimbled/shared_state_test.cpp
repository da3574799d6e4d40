// Two files decoded at once, each with a CodecState of its own, interleaved block by block on
// two threads: each must come out exactly as it does alone. State shared between the two
// instances (a global buffer, table or repeat layer left anywhere in the decoder) would be
// changed by one decoder between two blocks of the other.

#include <gtest/gtest.h>

#include "common/byte_stream.h"
#include "common/file_steps.h"
#include "formats/vimbled/file_expansion.h"
#include "tests/support/test_data.h"
#include "tests/support/test_support.h"
#include "tests/support/turn_taking.h"
#include "tools/vimble/vimble_encoder.h"

namespace vimbled {
namespace {

using testsupport::Bytes;
using testsupport::firstDifference;

CodecState states[2];

TEST(SharedStateTest, TwoStatesInterleavedBlockByBlockGiveWhatEachGivesAlone) {
    // Different kinds of data, long enough to fill the table, reassign entries and reset it,
    // and to cross many input and output blocks; runs and markers for the repeat layer.
    vimble::FileOptions options;
    options.name = "ONE.TXT";
    const Bytes firstData = testsupport::englishText(150000, 1);
    const Bytes first = vimble::vimbledFile(firstData, options);
    options.name = "TWO.BIN";
    Bytes secondData = testsupport::machineCode(100000, 2, 30);
    const Bytes runs = testsupport::runs(100000, 2, 0x90, 300);
    secondData.insert(secondData.end(), runs.begin(), runs.end());
    const Bytes second = vimble::vimbledFile(secondData, options);
    const Bytes* const files[2] = {&first, &second};

    testsupport::Decoding alone[2];
    testsupport::expectTurnsChangeNothing(
        states, files,
        [](CodecState& state, common::ByteSource& input, common::FileSteps& steps) {
            return expandVimbledFile(state, input, steps);
        },
        alone);
    EXPECT_TRUE(alone[0].out == firstData) << firstDifference(firstData, alone[0].out);
    EXPECT_TRUE(alone[1].out == secondData) << firstDifference(secondData, alone[1].out);
    for (int side = 0; side < 2; ++side) {
        EXPECT_EQ(alone[side].result.consumed, files[side]->size()) << side;
    }
}

}  // namespace
}  // namespace vimbled
