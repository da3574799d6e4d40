// Two squeezed files decoded at once, each with a SqueezedState of its own, interleaved block
// by block on two threads: each must come out exactly as it does alone. State shared between
// the two instances (an input buffer, a node table or lookup, a repeat layer left anywhere in
// the decoder) would be changed by one decoder between two blocks of the other.

#include <gtest/gtest.h>

#include <thread>

#include "common/byte_stream.h"
#include "common/file_steps.h"
#include "formats/squeezed/file_expansion.h"
#include "tests/support/test_data.h"
#include "tests/support/test_support.h"
#include "tests/support/turn_taking.h"
#include "tools/squeeze/squeeze_encoder.h"

namespace squeeze {
namespace {

using testsupport::Bytes;
using testsupport::firstDifference;

class MemorySteps : public common::FileSteps {
  public:
    common::ByteSink* createOutput(const char*) override { return &output; }
    common::MemorySink output;
};

struct Decoding {
    common::FileResult result;
    Bytes out;
};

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

    Decoding alone[2];
    for (int side = 0; side < 2; ++side) {
        common::MemorySource input(files[side]->data(), files[side]->size());
        MemorySteps steps;
        alone[side].result = expandSqueezedFile(states[0], input, steps);
        alone[side].out = steps.output.bytes;
    }
    ASSERT_TRUE(alone[0].out == firstData) << firstDifference(firstData, alone[0].out);
    ASSERT_TRUE(alone[1].out == secondData) << firstDifference(secondData, alone[1].out);

    // Blocks of a size that shares no factor with the decoder's own.
    constexpr std::size_t Block = 997;
    testsupport::Turns turns;
    Decoding together[2];
    std::size_t reads[2] = {0, 0};
    const auto decode = [&](int side) {
        testsupport::TurnSource input(*files[side], Block, turns, side);
        MemorySteps steps;
        together[side].result = expandSqueezedFile(states[side], input, steps);
        together[side].out = steps.output.bytes;
        reads[side] = input.reads();
        turns.finish(side);
    };
    std::thread one(decode, 0);
    std::thread two(decode, 1);
    one.join();
    two.join();
    EXPECT_FALSE(turns.lost());

    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side == 0 ? "first file" : "second file");
        EXPECT_GT(reads[side], 20u);  // the two really took turns, many times over
        EXPECT_EQ(together[side].result.outcome, alone[side].result.outcome);
        EXPECT_EQ(together[side].result.checksum, common::ChecksumState::Ok);
        EXPECT_EQ(together[side].result.consumed, alone[side].result.consumed);
        EXPECT_TRUE(together[side].out == alone[side].out)
            << firstDifference(alone[side].out, together[side].out);
    }
}

}  // namespace
}  // namespace squeeze
