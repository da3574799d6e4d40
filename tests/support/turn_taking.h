#pragma once

// Two decoders run on two threads, one block at a time in turn: each one's source hands out a
// block only on its own turn and passes the turn on with the next read. Only one decoder is
// ever running, and the two are interleaved block by block, so that any state the two share
// (a global buffer, a table, a repeat layer) would be written by one between the other's
// blocks. Each source gives one block a read and knows its own length, as a file does.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "common/byte_stream.h"
#include "common/file_steps.h"
#include "tests/support/test_support.h"

namespace testsupport {

class Turns {
  public:
    // Waits for `side`'s turn (0 or 1). A turn that never comes (one decoder reading through
    // the other's source, as state shared between them would make it) is given up after a
    // while, and every turn after it goes without waiting, so that the test fails instead of
    // waiting for ever.
    void await(int side) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::seconds(5),
                               [&] { return lost_ || turn_ == side || finished_[1 - side]; })) {
            lost_ = true;
        }
    }
    // A turn was given up.
    bool lost() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return lost_;
    }
    // Gives the turn to the other side.
    void pass(int side) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            turn_ = 1 - side;
        }
        changed_.notify_all();
    }
    // `side` is done: the other runs on without waiting.
    void finish(int side) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            finished_[side] = true;
            turn_ = 1 - side;
        }
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int turn_ = 0;
    bool finished_[2] = {false, false};
    bool lost_ = false;
};

// The bytes of `bytes`, at most `block` a read, each read on `side`'s turn.
class TurnSource : public common::ByteSource {
  public:
    TurnSource(const Bytes& bytes, std::size_t block, Turns& turns, int side)
        : bytes_(bytes), block_(block), turns_(turns), side_(side) {}
    std::size_t read(std::uint8_t* into, std::size_t room) override {
        // The turn passes at every read after the first: the decoder has used its block.
        if (reads_++ > 0) {
            turns_.pass(side_);
        }
        turns_.await(side_);
        const std::size_t n = std::min({room, block_, bytes_.size() - next_});
        std::copy_n(bytes_.begin() + static_cast<long>(next_), n, into);
        next_ += n;
        return n;
    }
    std::uint64_t lengthLeft() const override { return bytes_.size() - next_; }
    bool giveBack(std::size_t count) override {
        if (count > next_) {
            return false;
        }
        next_ -= count;
        return true;
    }
    std::size_t reads() const { return reads_; }

  private:
    const Bytes& bytes_;
    std::size_t block_;
    Turns& turns_;
    int side_;
    std::size_t next_ = 0;
    std::size_t reads_ = 0;
};

// Steps that give every expansion a sink into memory.
class MemorySteps : public common::FileSteps {
  public:
    common::ByteSink* createOutput(const char*) override { return &output; }
    common::MemorySink output;
};

// What one decoding gave.
struct Decoding {
    common::FileResult result;
    Bytes out;
};

// Decodes each of `files` alone, one after the other, in states[0]; then both at once on two
// threads, states[0] and states[1] taking turns every 997 bytes (a size that shares no factor
// with any block of the decoders'). Each file must come out of the second as it came out of
// the first, and both must have taken many turns. `expand(state, source, steps)` is the
// format's entry point. Gives what each gave alone, for the format's own checks.
template <typename State, typename Expand>
void expectTurnsChangeNothing(State (&states)[2], const Bytes* const (&files)[2], Expand expand,
                              Decoding (&alone)[2]) {
    for (int side = 0; side < 2; ++side) {
        common::MemorySource input(files[side]->data(), files[side]->size());
        MemorySteps steps;
        alone[side].result = expand(states[0], input, steps);
        alone[side].out = steps.output.bytes;
    }
    constexpr std::size_t Block = 997;
    Turns turns;
    Decoding together[2];
    std::size_t reads[2] = {0, 0};
    const auto decode = [&](int side) {
        TurnSource input(*files[side], Block, turns, side);
        MemorySteps steps;
        together[side].result = expand(states[side], input, steps);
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

}  // namespace testsupport
