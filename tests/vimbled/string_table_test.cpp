#include "formats/vimbled/string_table.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>

namespace vimbled {
namespace {

class StringTableTest : public ::testing::Test {
  protected:
    void SetUp() override { initTable(table); }

    // Adds entries with distinct pairs until entryCount reaches `count`.
    void growTo(unsigned count) {
        while (table.entryCount < count) {
            const unsigned n = table.entryCount;
            addEntry(table, static_cast<std::uint16_t>(n - 1), static_cast<std::uint8_t>(n));
        }
    }

    StringTable table{};
};

TEST_F(StringTableTest, InitTablePlacesRootsAndReservedEntries) {
    EXPECT_EQ(table.entryCount, 260);
    EXPECT_EQ(table.codeWidth, 9);
    EXPECT_EQ(table.codeLimit, 511);
    EXPECT_EQ(table.tableState, 0);
    // Root i sits in slot 4096 - i; the reserved entries go one probe step further each.
    std::set<unsigned> used;
    for (unsigned i = 0; i < 256; ++i) {
        EXPECT_EQ(table.hashIndex[4096 - i], i) << "root " << i;
        used.insert(4096 - i);
    }
    const unsigned reservedSlots[] = {3189, 2282, 1375, 468};
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(table.hashIndex[reservedSlots[i]], 256 + i);
        used.insert(reservedSlots[i]);
    }
    for (unsigned slot = 0; slot < HashSize; ++slot) {
        if (used.count(slot) == 0) {
            EXPECT_EQ(table.hashIndex[slot], EmptySlot) << "slot " << slot;
        }
    }
    EXPECT_EQ(table.entries[65].predecessor, 0x6FFF);
    EXPECT_EQ(table.entries[65].suffix, 65);
    EXPECT_EQ(table.entries[257].predecessor, 0x7FFF);
}

TEST(HashSlotTest, KnownValues) {
    const HashProbe ab = hashSlot(0x41, 0x42);
    EXPECT_EQ(ab.firstSlot, 327);
    EXPECT_EQ(ab.displacement, -4676);
    std::uint16_t slot = ab.firstSlot;
    slot = nextSlot(slot, ab);
    EXPECT_EQ(slot, 654);
    slot = nextSlot(slot, ab);
    EXPECT_EQ(slot, 981);
    EXPECT_EQ(hashSlot(0x6FFF, 0x41).firstSlot, 4031);
}

TEST(HashSlotTest, ProbeSequenceVisitsEverySlotOnce) {
    const HashProbe probe = hashSlot(0x123, 0x45);
    std::set<unsigned> seen;
    std::uint16_t slot = probe.firstSlot;
    for (unsigned k = 0; k < HashSize; ++k) {
        EXPECT_EQ(slot, ((k + 1) * probe.firstSlot) % HashSize) << "probe " << k;
        seen.insert(slot);
        slot = nextSlot(slot, probe);
    }
    EXPECT_EQ(seen.size(), HashSize);
}

TEST_F(StringTableTest, IndexFilledInLaterMatchesTheOneKeptUpToDate) {
    // The same additions to a table started with its index and to one started without: once
    // the late index is filled in, every slot holds the same entry, at each count checked.
    StringTable late{};
    late.hashIndex.fill(0x1234);  // whatever an earlier table left there
    startTable(late);
    EXPECT_EQ(late.indexedCount, 0);
    for (const unsigned count : {260u, 261u, 1000u, 4095u, 4096u}) {
        growTo(count);
        while (late.entryCount < count) {
            const unsigned n = late.entryCount;
            addEntry(late, static_cast<std::uint16_t>(n - 1), static_cast<std::uint8_t>(n));
        }
        StringTable filledIn = late;
        updateIndex(filledIn);
        EXPECT_EQ(filledIn.indexedCount, count);
        EXPECT_EQ(filledIn.hashIndex, table.hashIndex) << "at " << count;
    }
    // A reassignment fills the index in before it reads it.
    markReferenced(table, 300);
    markReferenced(late, 300);
    reassignEntry(table, 0x0041, 0x42);
    reassignEntry(late, 0x0041, 0x42);
    EXPECT_EQ(late.hashIndex, table.hashIndex);
    for (unsigned e = 0; e < TableSize; ++e) {
        ASSERT_EQ(late.entries[e].predecessor, table.entries[e].predecessor) << "entry " << e;
        ASSERT_EQ(late.entries[e].suffix, table.entries[e].suffix) << "entry " << e;
    }
}

TEST_F(StringTableTest, WidthGrowsOneBelowEachPowerOfTwo) {
    // entryCount after the addition, and the width and state it leaves.
    const struct {
        unsigned count;
        unsigned width;
        unsigned state;
    } steps[] = {{510, 9, 0},   {511, 10, 0},  {1022, 10, 0}, {1023, 11, 0}, {2046, 11, 0},
                 {2047, 12, 0}, {4094, 12, 0}, {4095, 12, 1}, {4096, 12, 2}};
    for (const auto& step : steps) {
        growTo(step.count);
        EXPECT_EQ(table.codeWidth, step.width) << "at " << step.count;
        EXPECT_EQ(table.codeLimit, (1u << step.width) - 1) << "at " << step.count;
        EXPECT_EQ(table.tableState, step.state) << "at " << step.count;
    }
}

// The entry reassignEntry must overwrite, found the slow way: the first entry on the pair's
// probe sequence whose referenced flag is clear, if one comes before an empty slot.
std::uint16_t expectedVictim(const StringTable& table, std::uint16_t pred, std::uint8_t suffix,
                             bool& passedRoot) {
    const unsigned first = ((pred & 0x0Fu) << 8 | (((pred >> 4) & 0xFFu) ^ suffix)) + 1;
    passedRoot = false;
    for (unsigned k = 0;; ++k) {
        const std::uint16_t e = table.hashIndex[((k + 1) * first) % HashSize];
        if (e == EmptySlot) {
            return EmptySlot;
        }
        if (!isReferenced(table, e)) {
            return e;
        }
        passedRoot = passedRoot || e < FirstFreeCode;
    }
}

TEST_F(StringTableTest, ReassignOverwritesFirstUnreferencedEntryOnTheSequence) {
    growTo(4096);
    // Reference every third added entry, so that some sequences pass referenced entries.
    for (unsigned e = FirstFreeCode; e < TableSize; e += 3) {
        markReferenced(table, static_cast<std::uint16_t>(e));
    }
    // (RootMark, 0x41) first probes slot 4031, which holds root 65.
    ASSERT_EQ(table.hashIndex[hashSlot(RootMark, 0x41).firstSlot], 65);

    const struct {
        std::uint16_t pred;
        std::uint8_t suffix;
    } pairs[] = {{RootMark, 0x41}, {0x0041, 0x42}, {0x0123, 0x41},
                 {0x0FFF, 0xFF},   {0x0800, 0x00}, {0x0300, 0x77}};
    bool sawRoot = false;
    bool sawVictim = false;
    for (const auto& pair : pairs) {
        bool passedRoot = false;
        const std::uint16_t victim = expectedVictim(table, pair.pred, pair.suffix, passedRoot);
        sawRoot = sawRoot || passedRoot;
        const StringTable before = table;
        reassignEntry(table, pair.pred, pair.suffix);
        for (unsigned e = 0; e < TableSize; ++e) {
            if (e == victim) {
                sawVictim = true;
                EXPECT_EQ(table.entries[e].predecessor, pair.pred) << "entry " << e;
                EXPECT_EQ(table.entries[e].suffix, pair.suffix) << "entry " << e;
            } else {
                ASSERT_EQ(table.entries[e].predecessor, before.entries[e].predecessor)
                    << "entry " << e;
                ASSERT_EQ(table.entries[e].suffix, before.entries[e].suffix) << "entry " << e;
            }
        }
        EXPECT_EQ(table.hashIndex, before.hashIndex);
        EXPECT_EQ(table.entryCount, 4096);
        EXPECT_EQ(table.tableState, 2);
    }
    EXPECT_TRUE(sawRoot);
    EXPECT_TRUE(sawVictim);
}

TEST_F(StringTableTest, ReassignWithEmptyFirstSlotChangesNothing) {
    growTo(1000);
    table.tableState = Full;  // only the reassignment rule is under test here
    std::uint16_t pred = 0;
    while (table.hashIndex[hashSlot(pred, 0x11).firstSlot] != EmptySlot) {
        ++pred;
    }
    const StringTable before = table;
    reassignEntry(table, pred, 0x11);
    for (unsigned e = 0; e < TableSize; ++e) {
        ASSERT_EQ(table.entries[e].predecessor, before.entries[e].predecessor) << "entry " << e;
        ASSERT_EQ(table.entries[e].suffix, before.entries[e].suffix) << "entry " << e;
    }
}

// A small generator of its own, so that the tables below are the same on every run.
struct TestRandom {
    std::uint64_t state;
    std::uint32_t next() {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<std::uint32_t>(state >> 33);
    }
};

// The index the slow way: each entry in number order into the first empty slot of its
// pair's sequence, slot k of which is (k + 1) * firstSlot modulo 5003.
std::array<std::uint16_t, HashSize> slowIndex(const StringTable& table) {
    std::array<std::uint16_t, HashSize> index;
    index.fill(EmptySlot);
    for (unsigned e = 0; e < table.entryCount; ++e) {
        const std::uint16_t pred = table.entries[e].predecessor;
        const std::uint8_t suffix = table.entries[e].suffix;
        const unsigned first = ((pred & 0x0Fu) << 8 | (((pred >> 4) & 0xFFu) ^ suffix)) + 1;
        unsigned k = 0;
        while (index[((k + 1) * first) % HashSize] != EmptySlot) {
            ++k;
        }
        index[((k + 1) * first) % HashSize] = static_cast<std::uint16_t>(e);
    }
    return index;
}

// Tables filled with pairs drawn from few values, so that many share a first slot and long
// runs of the sequences are taken, then referenced at several densities: the index and every
// reassignment must be what the slow walks give.
TEST_F(StringTableTest, IndexAndReassignmentMatchTheSlowWalks) {
    const struct {
        const char* name;
        unsigned predecessors;  // pairs drawn from predecessors 0 to predecessors - 1
        unsigned suffixes;      // and suffixes 0 to suffixes - 1
        unsigned referencedIn;  // an added entry is referenced with chance 1 in referencedIn
    } cases[] = {
        {.name = "AllDistinctFewReferenced",
         .predecessors = 4096,
         .suffixes = 256,
         .referencedIn = 50},
        {.name = "FewPredecessorsHalfReferenced",
         .predecessors = 16,
         .suffixes = 256,
         .referencedIn = 2},
        {.name = "FewSuffixesMostReferenced",
         .predecessors = 4096,
         .suffixes = 2,
         .referencedIn = 1},
        {.name = "OneFirstSlotRarelyReferenced",
         .predecessors = 1,
         .suffixes = 1,
         .referencedIn = 9},
        {.name = "NarrowNoneReferenced", .predecessors = 64, .suffixes = 4, .referencedIn = 0},
    };
    for (const auto& c : cases) {
        TestRandom random{0x5EED + c.predecessors * 7u + c.suffixes};
        StringTable late{};
        startTable(late);
        while (late.entryCount < TableSize) {
            const auto pred = static_cast<std::uint16_t>(random.next() % c.predecessors);
            const auto suffix = static_cast<std::uint8_t>(random.next() % c.suffixes);
            const unsigned e = late.entryCount;
            addEntry(late, pred, suffix);
            if (c.referencedIn != 0 && random.next() % c.referencedIn == 0) {
                markReferenced(late, static_cast<std::uint16_t>(e));
            }
        }
        StringTable built = late;
        updateIndex(built);
        ASSERT_EQ(built.hashIndex, slowIndex(late)) << c.name;
        for (unsigned i = 0; i < 2000; ++i) {
            const auto pred = static_cast<std::uint16_t>(random.next() % c.predecessors);
            const auto suffix = static_cast<std::uint8_t>(random.next() % c.suffixes);
            bool passedRoot = false;
            const std::uint16_t victim = expectedVictim(built, pred, suffix, passedRoot);
            const StringTable before = built;
            reassignEntry(built, pred, suffix);
            for (unsigned e = 0; e < TableSize; ++e) {
                const bool overwritten = e == victim;
                ASSERT_EQ(built.entries[e].predecessor,
                          overwritten ? pred : before.entries[e].predecessor)
                    << c.name << ", reassignment " << i << ", entry " << e;
                ASSERT_EQ(built.entries[e].suffix, overwritten ? suffix : before.entries[e].suffix)
                    << c.name << ", reassignment " << i << ", entry " << e;
            }
            ASSERT_EQ(built.hashIndex, before.hashIndex) << c.name << ", reassignment " << i;
            // Now and then an entry is referenced, as the decode loop does with each code.
            if (i % 3 == 0) {
                markReferenced(built, static_cast<std::uint16_t>(random.next() % TableSize));
            }
        }
    }
}

}  // namespace
}  // namespace vimbled
