// Two squeezed files decoded at once, each with a SqueezedState of its own, interleaved block
// by block on two threads: each must come out exactly as it does alone. State shared between
// the two instances (an input buffer, a node table or lookup, a repeat layer left anywhere in
// the decoder) would be changed by one decoder between two blocks of the other.

#include <gtest/gtest.h>

#include "common/byte_stream.h"
#include "common/file_steps.h"
#include "formats/squeezed/file_expansion.h"
#include "tests/support/test_data.h"
#include "tests/support/test_support.h"
#include "tests/support/turn_taking.h"
#include "tools/squeeze/squeeze_encoder.h"

namespace squeezed {
namespace {

using testsupport::Bytes;
using testsupport::firstDifference;

SqueezedState states[2];

TEST(SharedStateTest, TwoStatesInterleavedBlockByBlockGiveWhatEachGivesAlone) {
    // Two node tables of different shapes, and runs and markers for the repeat layer.
    squeezer::SqueezeOptions options;
    options.name = "ONE.TXT";
    const Bytes firstData = testsupport::englishText(120000, 3);
    const Bytes first = squeezer::squeezedFile(firstData, options);
    options.name = "TWO.BIN";
    Bytes secondData = testsupport::machineCode(100000, 4, 30);
    const Bytes runs = testsupport::runs(100000, 4, 0x90, 300);
    secondData.insert(secondData.end(), runs.begin(), runs.end());
    const Bytes second = squeezer::squeezedFile(secondData, options);
    const Bytes* const files[2] = {&first, &second};

    testsupport::Decoding alone[2];
    testsupport::expectTurnsChangeNothing(
        states, files,
        [](SqueezedState& state, common::ByteSource& input, common::FileSteps& steps) {
            return expandSqueezedFile(state, input, steps);
        },
        alone);
    EXPECT_TRUE(alone[0].out == firstData) << firstDifference(firstData, alone[0].out);
    EXPECT_TRUE(alone[1].out == secondData) << firstDifference(secondData, alone[1].out);
}

}  // namespace
}  // namespace squeezed
