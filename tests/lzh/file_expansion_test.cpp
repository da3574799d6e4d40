// One whole file through expandLzhFile, with the input read ahead in blocks: the trailer is
// taken at its own byte wherever the payload ends within a block, and the source stands right
// after the last byte used when the call returns, with whatever follows the file unread. Two
// states decoding at once, block by block in turn, give what each gives alone.

#include "formats/lzh/file_expansion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/byte_stream.h"
#include "common/file_steps.h"
#include "tests/lzh/decode_helpers.h"
#include "tests/support/test_data.h"
#include "tools/lzh/lzh_encoder.h"

namespace lzh {
namespace {

using torvextest::Bytes;

// Output kept in memory, nothing shown.
class QuietSteps : public common::FileSteps {
  public:
    common::ByteSink* createOutput(const char* /*outputName*/) override { return &sink; }
    common::MemorySink sink;
};

struct Expansion {
    common::FileResult result;
    Bytes out;
    long inputPosition = 0;  // where the source stands afterwards
};

Expansion expand(const Bytes& bytes) {
    LzhState state{};
    state.recordFill = false;
    common::MemorySource input(bytes.data(), bytes.size());
    QuietSteps steps;
    Expansion e{.result = expandLzhFile(state, input, steps), .out = {}, .inputPosition = 0};
    e.inputPosition = static_cast<long>(input.consumed());
    EXPECT_EQ(e.result.consumed, input.consumed());
    e.out = steps.sink.bytes;
    return e;
}

// The file of `data` under a name of `nameLength` 'N's, with the Checksum given (by default
// the right one).
Bytes namedFile(const Bytes& data, std::size_t nameLength,
                std::optional<std::uint16_t> checksum = {}) {
    lzhencoder::FileOptions options;
    options.nameField = Bytes(nameLength, 'N');
    options.checksum = checksum;
    return lzhencoder::lzhFile(data, options);
}

// The longest prefix of `text` whose file under a one-character name is at most `size` bytes
// long (its size grows with the prefix, if not by one byte a byte).
Bytes prefixFittingIn(const Bytes& text, std::size_t size) {
    return testsupport::longestPrefixFitting(
        text, size, [](const Bytes& prefix) { return namedFile(prefix, 1); });
}

TEST(FileExpansionTest, TrailerAtEveryPlaceAroundABlockEnd) {
    // Payloads that end near each of three input block edges; names of 1 to 40 characters
    // move the payload's end, and so the two Checksum bytes, across the edge byte by byte. The
    // bit input gives back the bytes it holds unread, from the end of one block or from the
    // bytes kept of it in front of the next. A wrong low byte fails at its own place.
    const Bytes text = testsupport::englishText(16 * InputBlockSize + 4096, 3);
    const std::size_t smallest = namedFile({}, 1).size();
    const std::size_t firstEdge = (smallest + 24 + InputBlockSize - 1) / InputBlockSize;
    const Bytes after = {0x55, 0xAA, 0x01};  // whatever follows the file stays unread
    for (std::size_t k = firstEdge; k < firstEdge + 3; ++k) {
        const std::size_t edge = k * InputBlockSize;
        const Bytes data = prefixFittingIn(text, edge - 20);
        ASSERT_LE(namedFile(data, 1).size() + 8, edge) << edge;
        ASSERT_GE(namedFile(data, 40).size(), edge + 8) << edge;
        const auto wrongLow = static_cast<std::uint16_t>(lzhencoder::checksumOf(data) ^ 0x0001);
        for (std::size_t length = 1; length <= 40; ++length) {
            const std::string where =
                "edge " + std::to_string(edge) + ", name of " + std::to_string(length);
            Bytes file = namedFile(data, length);
            const auto fileSize = static_cast<long>(file.size());
            file.insert(file.end(), after.begin(), after.end());
            const Expansion e = expand(file);
            EXPECT_EQ(e.result.outcome, common::Outcome::Expanded) << where;
            EXPECT_EQ(e.result.checksum, common::ChecksumState::Ok) << where;
            EXPECT_TRUE(e.out == data)
                << where << ": " << testsupport::firstDifference(data, e.out);
            EXPECT_EQ(e.inputPosition, fileSize) << where;

            const Expansion bad = expand(namedFile(data, length, wrongLow));
            EXPECT_EQ(bad.result.outcome, common::Outcome::Expanded) << where;
            EXPECT_EQ(bad.result.checksum, common::ChecksumState::Bad) << where;
            EXPECT_EQ(bad.result.expanded, data.size()) << where;
            EXPECT_EQ(bad.inputPosition, fileSize - 1) << where;
        }
    }
}

TEST(FileExpansionTest, CutAtEveryBlockEdgeKeepsAPrefix) {
    // A file of many blocks cut a byte before, on and a byte after each of its block edges:
    // the end of the input found after a full block, or after a block of one byte, ends the
    // file with UnexpectedEof, every byte expanded before it written, and the stream at the
    // end of the input.
    const Bytes data = testsupport::machineCode(12 * InputBlockSize, 9, 40);
    const Bytes file = namedFile(data, 8);
    std::size_t cuts = 0;
    for (std::size_t edge = InputBlockSize; edge + 2 < file.size(); edge += InputBlockSize) {
        for (const std::size_t size : {edge - 1, edge, edge + 1}) {
            if (size < 2) {
                continue;  // the signature alone says "not an LZH file"
            }
            ++cuts;
            const Expansion e = expand(Bytes(file.begin(), file.begin() + static_cast<long>(size)));
            EXPECT_EQ(e.result.outcome, common::Outcome::UnexpectedEof) << size;
            EXPECT_EQ(e.result.checksum, common::ChecksumState::NotReached) << size;
            ASSERT_LE(e.out.size(), data.size()) << size;
            EXPECT_TRUE(std::equal(e.out.begin(), e.out.end(), data.begin())) << size;
            EXPECT_EQ(e.result.expanded, e.out.size()) << size;
            EXPECT_EQ(e.inputPosition, static_cast<long>(size)) << size;
        }
    }
    EXPECT_GE(cuts, 9u);
}

TEST(FileExpansionTest, WrongChecksumByteFoundAtItsPlace) {
    // The high byte wrong: the low byte is read and passes, the high byte fails; the stream
    // stands after the high byte.
    const Bytes data = testsupport::machineCode(20000, 4, 40);
    lzhencoder::FileOptions options;
    options.checksum = static_cast<std::uint16_t>(lzhencoder::checksumOf(data) ^ 0x0100);
    const Bytes file = lzhencoder::lzhFile(data, options);
    const Expansion e = expand(file);
    EXPECT_EQ(e.result.outcome, common::Outcome::Expanded);
    EXPECT_EQ(e.result.checksum, common::ChecksumState::Bad);
    EXPECT_EQ(e.result.expanded, data.size());
    EXPECT_EQ(e.inputPosition, static_cast<long>(file.size()));
}

// Two sources that take turns: each read waits until the other source has had its read, or
// has been read to its end, so that two decoders on two threads run one block at a time in
// turn, each with its own state; any state they shared would be overwritten by the other
// between two blocks. Each read gives at most `piece` bytes.
struct Turns {
    std::mutex mutex;
    std::condition_variable changed;
    int next = 0;                   // the source whose read comes next
    bool done[2] = {false, false};  // that source's decoder has returned
    bool broken = false;            // a read came out of turn
};

class TurnSource : public common::ByteSource {
  public:
    TurnSource(Turns& turns, int me, const Bytes& bytes, std::size_t piece)
        : turns_(turns), me_(me), bytes_(bytes), piece_(piece) {}
    std::size_t read(std::uint8_t* into, std::size_t room) override {
        std::unique_lock lock(turns_.mutex);
        // A decoder that reads through the other's source would wait for its own turn in
        // vain: after a while the read goes ahead and the turns are marked broken.
        if (!turns_.changed.wait_for(lock, std::chrono::seconds(5),
                                     [&] { return turns_.next == me_ || turns_.done[1 - me_]; })) {
            turns_.broken = true;
        }
        const std::size_t n = std::min({room, piece_, bytes_.size() - next_});
        std::copy_n(bytes_.begin() + static_cast<long>(next_), n, into);
        next_ += n;
        ++reads;
        turns_.next = 1 - me_;
        turns_.changed.notify_all();
        return n;
    }
    bool giveBack(std::size_t count) override {
        next_ -= count;
        return true;
    }
    // The decoder has returned: the other no longer waits for this one.
    void finish() {
        const std::lock_guard lock(turns_.mutex);
        turns_.done[me_] = true;
        turns_.next = 1 - me_;
        turns_.changed.notify_all();
    }
    std::size_t consumed() const { return next_; }
    std::size_t reads = 0;

  private:
    Turns& turns_;
    int me_;
    const Bytes& bytes_;
    std::size_t piece_;
    std::size_t next_ = 0;
};

// The file of `data` under `name`, of the revision and errorDetection given.
Bytes revisionFile(const Bytes& data, const char* name, std::uint8_t significantRevision,
                   std::uint8_t errorDetection) {
    lzhencoder::FileOptions options;
    options.nameField = lzhencoder::nameField(name);
    options.significantRevision = significantRevision;  // below 0x20: six low position bits
    options.errorDetection = errorDetection;
    return lzhencoder::lzhFile(data, options);
}

TEST(FileExpansionTest, TwoStatesInTurnGiveWhatEachGivesAlone) {
    // Text of revision 0x20 with its Checksum, filled to the record, beside machine code of
    // revision 0x00 with six low position bits and no trailer, not filled: the two differ in
    // every part of the state, the record fill setting and the position layout included.
    const Bytes text = testsupport::englishText(30000, 11);
    const Bytes code = testsupport::machineCode(25000, 12, 40);
    const Bytes files[2] = {revisionFile(text, "TEXT.DOC[stamp]", 0x20, 0),
                            revisionFile(code, "CODE.COM", 0x00, 1)};
    const bool recordFill[2] = {true, false};
    Bytes expected[2] = {text, code};
    while (expected[0].size() % 128 != 0) {
        expected[0].push_back(0x1A);
    }

    // Each alone first, on a state of its own.
    common::FileResult alone[2];
    for (int i = 0; i < 2; ++i) {
        LzhState state{};
        state.recordFill = recordFill[i];
        common::MemorySource input(files[i].data(), files[i].size());
        QuietSteps steps;
        alone[i] = expandLzhFile(state, input, steps);
        ASSERT_EQ(alone[i].outcome, common::Outcome::Expanded) << i;
        ASSERT_TRUE(steps.sink.bytes == expected[i])
            << i << ": " << testsupport::firstDifference(expected[i], steps.sink.bytes);
    }

    // Then both at once, block by block in turn.
    LzhState states[2] = {};
    Turns turns;
    TurnSource sources[2] = {TurnSource(turns, 0, files[0], 7), TurnSource(turns, 1, files[1], 5)};
    QuietSteps steps[2];
    common::FileResult together[2];
    std::thread threads[2];
    for (int i = 0; i < 2; ++i) {
        states[i].recordFill = recordFill[i];
        threads[i] = std::thread([&, i] {
            together[i] = expandLzhFile(states[i], sources[i], steps[i]);
            sources[i].finish();
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(together[i].outcome, common::Outcome::Expanded) << i;
        EXPECT_EQ(together[i].checksum, alone[i].checksum) << i;
        EXPECT_STREQ(together[i].outputName.data(), alone[i].outputName.data()) << i;
        EXPECT_STREQ(together[i].stamp.data(), alone[i].stamp.data()) << i;
        EXPECT_EQ(together[i].significantRevision, alone[i].significantRevision) << i;
        EXPECT_EQ(together[i].expanded, alone[i].expanded) << i;
        EXPECT_EQ(together[i].consumed, files[i].size()) << i;
        EXPECT_EQ(sources[i].consumed(), files[i].size()) << i;
        EXPECT_TRUE(steps[i].sink.bytes == expected[i])
            << i << ": " << testsupport::firstDifference(expected[i], steps[i].sink.bytes);
    }
    EXPECT_FALSE(turns.broken);
    // Thousands of turns each: the decoders changed places inside every part of the file.
    EXPECT_GE(sources[0].reads, files[0].size() / 7);
    EXPECT_GE(sources[1].reads, files[1].size() / 5);
    EXPECT_EQ(alone[0].checksum, common::ChecksumState::Ok);
    EXPECT_EQ(alone[1].checksum, common::ChecksumState::Absent);
}

}  // namespace
}  // namespace lzh
