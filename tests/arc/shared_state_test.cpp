// Two archive members decoded at once, each with a MemberState of its own, interleaved block
// by block on two threads: each must come out exactly as it does alone. State shared between
// the two instances (an LZW table or block, the repeat layer under it) would be changed by
// one decoder between two blocks of the other.

#include <gtest/gtest.h>

#include "common/byte_stream.h"
#include "common/file_steps.h"
#include "formats/arc/member_expansion.h"
#include "tests/support/test_data.h"
#include "tests/support/test_support.h"
#include "tests/support/turn_taking.h"
#include "tools/arc/arc_builder.h"

namespace arc {
namespace {

using testsupport::Bytes;
using testsupport::firstDifference;

MemberState states[2];

MemberHeader headerOf(const Bytes& archive) {
    MemberHeader header;
    EXPECT_EQ(readHeader(archive.data(), archive.size(), header), HeaderRead::Member);
    return header;
}

TEST(SharedStateTest, TwoStatesInterleavedBlockByBlockGiveWhatEachGivesAlone) {
    // Both LZW of 12 bits under the repeat layer, so that both run every stage of it: text,
    // and code with runs and markers.
    arcbuild::Member one;
    one.method = Lzw12;
    one.data = testsupport::englishText(150000, 3);
    arcbuild::Member two;
    two.method = Lzw12;
    two.data = testsupport::machineCode(100000, 4, 30);
    const Bytes runs = testsupport::runs(100000, 4, 0x90, 300);
    two.data.insert(two.data.end(), runs.begin(), runs.end());
    const Bytes firstData = arcbuild::codedData(one);
    const Bytes secondData = arcbuild::codedData(two);
    ASSERT_NE(firstData.size(), secondData.size());  // the call below tells them by length
    const MemberHeader headers[2] = {headerOf(arcbuild::memberBytes(one)),
                                     headerOf(arcbuild::memberBytes(two))};
    const Bytes* const files[2] = {&firstData, &secondData};

    testsupport::Decoding alone[2];
    testsupport::expectTurnsChangeNothing(
        states, files,
        [&](MemberState& state, common::ByteSource& input, common::FileSteps& steps) {
            const bool first = input.lengthLeft() == firstData.size();
            return expandMember(state, input, headers[first ? 0 : 1], steps);
        },
        alone);
    EXPECT_TRUE(alone[0].out == one.data) << firstDifference(one.data, alone[0].out);
    EXPECT_TRUE(alone[1].out == two.data) << firstDifference(two.data, alone[1].out);
}

}  // namespace
}  // namespace arc
