// The detection's view of an image: the kept head, and the window on what lies past it.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "common/byte_stream.h"
#include "formats/cpmfs/sectors.h"

namespace {

// An image in memory that counts the reads it is asked for, and from `failFrom` on reads
// nothing, as a file whose bytes there cannot be read.
class CountingInput : public common::RandomAccessInput {
  public:
    CountingInput(const std::vector<std::uint8_t>& bytes, std::uint64_t failFrom)
        : bytes_(bytes), failFrom_(failFrom) {}
    std::uint64_t size() const override { return bytes_.size(); }
    std::size_t readAt(std::uint64_t offset, std::uint8_t* into, std::size_t room) override {
        ++reads;
        std::size_t count = 0;
        while (count < room && offset + count < bytes_.size() && offset + count < failFrom_) {
            into[count] = bytes_[offset + count];
            ++count;
        }
        return count;
    }
    unsigned reads = 0;

  private:
    const std::vector<std::uint8_t>& bytes_;
    std::uint64_t failFrom_;
};

std::vector<std::uint8_t> randomBytes(std::size_t size) {
    std::mt19937 random(1978);
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

}  // namespace

// Whatever the reads, the window gives what the input gives: at the end, across the head's
// edge and the window's, and where the input cannot be read.
TEST(HeadCacheTest, ReadsGiveTheInputsBytes) {
    const std::vector<std::uint8_t> image = randomBytes(300 * 1024 + 77);
    for (const std::uint64_t failFrom : {std::uint64_t{image.size()}, std::uint64_t{200000}}) {
        CountingInput direct(image, failFrom);
        CountingInput windowed(image, failFrom);
        std::vector<std::uint8_t> window(8192);
        cpmfs::HeadCachedInput cached(windowed, image.data(), 4096, window.data(), window.size());
        std::mt19937 random(7);
        for (int i = 0; i < 4000; ++i) {
            // Mostly records, forward and back, some larger reads, some past the end.
            const std::uint64_t offset = random() % (image.size() + 300);
            const std::size_t room = i % 7 == 0 ? random() % 9000 : 128;
            std::vector<std::uint8_t> expected(room, 0xAA);
            std::vector<std::uint8_t> got(room, 0xAA);
            const std::size_t want = direct.readAt(offset, expected.data(), room);
            ASSERT_EQ(cached.readAt(offset, got.data(), room), want)
                << "offset " << offset << " room " << room;
            ASSERT_EQ(got, expected) << "offset " << offset << " room " << room;
        }
    }
}

// A scan of the first record of every block past the head reads the input once a window,
// after the first few reads; without a window, once a record.
TEST(HeadCacheTest, AScanPastTheHeadReadsTheInputOnceAWindow) {
    const std::vector<std::uint8_t> image = randomBytes(1024 * 1024);
    std::vector<std::uint8_t> window(32 * 1024);
    CountingInput windowed(image, image.size());
    CountingInput plain(image, image.size());
    cpmfs::HeadCachedInput withWindow(windowed, image.data(), 128 * 1024, window.data(),
                                      window.size());
    cpmfs::HeadCachedInput without(plain, image.data(), 128 * 1024);
    std::uint8_t record[128];
    for (std::uint64_t offset = 128 * 1024; offset < image.size(); offset += 4096) {
        ASSERT_EQ(withWindow.readAt(offset, record, sizeof record), sizeof record);
        ASSERT_EQ(without.readAt(offset, record, sizeof record), sizeof record);
    }
    EXPECT_EQ(plain.reads, 224u);
    EXPECT_LE(windowed.reads, cpmfs::HeadCachedInput::DirectReads + 224u / 8 + 2);
}
