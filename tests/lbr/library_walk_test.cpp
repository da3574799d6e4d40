// The walk of a library, whole and damaged: which entries it gives, in which order, what each
// is, where its bytes lie and what its CRC says; and a member's bytes, read as an input of
// their own, are the member's and nothing of the library around them.

#include "formats/lbr/library_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_data.h"
#include "tests/support/test_support.h"
#include "tools/lbr/lbr_builder.h"

namespace lbr {
namespace {

using testsupport::Bytes;

lbrbuild::Member member(const char* name, std::size_t size, std::uint8_t status = 0x00) {
    lbrbuild::Member m;
    m.name = name;
    m.data = testsupport::noise(size, static_cast<std::uint32_t>(size));
    m.status = status;
    return m;
}

// The words of each ChecksumState, in the enum's order.
constexpr const char* checkWords[] = {"not reached", "ok", "bad", "absent"};

// "NAME: deleted", or "NAME: LENGTH bytes, INSIDE inside[, cut], crc CHECK".
std::string described(const common::WalkedMember& m) {
    std::string text = std::string(m.name.data()) + ": ";
    if (m.kind == common::MemberKind::Skipped) {
        return text + (m.skip == common::SkipReason::Deleted ? "deleted" : "skipped");
    }
    text += std::to_string(m.length) + " bytes, " + std::to_string(m.bytes->size()) + " inside";
    return text + (m.cut ? ", cut" : "") + ", crc " + checkWords[static_cast<int>(m.check)];
}

struct Walked {
    bool library = false;
    std::vector<std::string> members;
};

Walked walk(const Bytes& file) {
    common::MemoryInput input(file.data(), file.size());
    static LibraryReader reader;
    LibraryWalk libraryWalk;
    Walked walked;
    walked.library = startWalk(libraryWalk, reader, input);
    common::WalkedMember m;
    while (walked.library && nextMember(libraryWalk, reader, input, m)) {
        walked.members.push_back(described(m));
    }
    return walked;
}

Bytes cutAt(Bytes file, std::size_t size) {
    file.resize(size);
    return file;
}

TEST(LibraryWalkTest, MembersAndSkipsOfWholeAndDamagedLibraries) {
    const lbrbuild::Member one = member("ONE", 300);
    const lbrbuild::Member two = member("TWO", 128);
    lbrbuild::Member wrongCrc = member("WRONG", 50);
    wrongCrc.crc = 0x4242;
    lbrbuild::Member noCrc = member("NOCRC", 50);
    noCrc.crc = 0;
    lbrbuild::Member outside = member("OUTSIDE", 50);
    outside.firstSector = 200;
    lbrbuild::Member wholePad = member("PAD", 100);
    wholePad.padCount = 128;  // cannot be right: the sectors are taken whole
    // The directory's one sector: its own entry and ONE, TWO, then the members' sectors.
    const Bytes three = lbrbuild::libraryFile({one, two, member("THREE", 10)});
    lbrbuild::LibraryOptions longer;
    longer.directorySectors = 40;
    const struct {
        const char* name;
        Bytes file;
        std::vector<std::string> members;
    } cases[] = {
        {"Whole",
         lbrbuild::libraryFile({one, member("OLD", 20, 0xFE), member("NONE", 20, 0xFF), two}),
         {"ONE.DAT: 300 bytes, 300 inside, crc ok", "OLD.DAT: deleted",
          "TWO.DAT: 128 bytes, 128 inside, crc ok"}},
        // Any status but active and unused is a deleted entry.
        {"OddStatus",
         lbrbuild::libraryFile({member("ODD", 20, 0x01), one}),
         {"ODD.DAT: deleted", "ONE.DAT: 300 bytes, 300 inside, crc ok"}},
        {"Crcs",
         lbrbuild::libraryFile({wrongCrc, noCrc}),
         {"WRONG.DAT: 50 bytes, 50 inside, crc bad", "NOCRC.DAT: 50 bytes, 50 inside, crc absent"}},
        // Cut inside THREE's sector, then inside TWO's: the cut member keeps what is inside,
        // its CRC not tested, and the members after it lie wholly outside.
        {"CutInTheLastMember",
         cutAt(three, three.size() - 100),
         {"ONE.DAT: 300 bytes, 300 inside, crc ok", "TWO.DAT: 128 bytes, 128 inside, crc ok",
          "THREE.DAT: 10 bytes, 10 inside, crc not reached"}},
        {"CutInsideAMember",
         cutAt(three, 128 + 3 * 128 + 28),
         {"ONE.DAT: 300 bytes, 300 inside, crc ok",
          "TWO.DAT: 128 bytes, 28 inside, cut, crc not reached",
          "THREE.DAT: 10 bytes, 0 inside, cut, crc not reached"}},
        {"MemberOutsideTheFile",
         lbrbuild::libraryFile({outside, one}),
         {"OUTSIDE.DAT: 50 bytes, 0 inside, cut, crc not reached",
          "ONE.DAT: 300 bytes, 300 inside, crc ok"}},
        {"PadOfAWholeSector",
         lbrbuild::libraryFile({wholePad}),
         {"PAD.DAT: 128 bytes, 128 inside, crc ok"}},
        // A directory longer than the file: only the entries inside it are walked, and the
        // sectors its entries name are not there.
        {"DirectoryCut",
         cutAt(lbrbuild::libraryFile({one}, longer), 128 + 32),
         {"ONE.DAT: 300 bytes, 0 inside, cut, crc not reached"}},
        {"NoMembers", lbrbuild::libraryFile({}), {}},
    };
    for (const auto& c : cases) {
        const Walked walked = walk(c.file);
        EXPECT_TRUE(walked.library) << c.name;
        EXPECT_EQ(walked.members, c.members) << c.name;
    }
    const Bytes named = lbrbuild::libraryFile({one});
    EXPECT_FALSE(walk(Bytes(named.begin() + 1, named.end())).library);
}

TEST(LibraryWalkTest, MemberBytesAreAnInputOfTheirOwn) {
    const lbrbuild::Member one = member("ONE", 300);
    const lbrbuild::Member two = member("TWO", 1000);
    const Bytes file = lbrbuild::libraryFile({one, two});
    common::MemoryInput input(file.data(), file.size());
    LibraryReader reader;
    LibraryWalk libraryWalk;
    ASSERT_TRUE(startWalk(libraryWalk, reader, input));
    for (const lbrbuild::Member* expected : {&one, &two}) {
        common::WalkedMember m;
        ASSERT_TRUE(nextMember(libraryWalk, reader, input, m));
        ASSERT_EQ(m.bytes->size(), expected->data.size());
        // Read whole, and from an offset inside it up to past its end.
        Bytes whole(expected->data.size() + 10);
        EXPECT_EQ(m.bytes->readAt(0, whole.data(), whole.size()), expected->data.size());
        whole.resize(expected->data.size());
        EXPECT_EQ(whole, expected->data) << m.name.data();
        Bytes tail(50);
        EXPECT_EQ(m.bytes->readAt(expected->data.size() - 7, tail.data(), tail.size()), 7u);
        EXPECT_TRUE(std::equal(tail.begin(), tail.begin() + 7, expected->data.end() - 7));
        EXPECT_EQ(m.bytes->readAt(expected->data.size(), tail.data(), tail.size()), 0u);
    }
    common::WalkedMember m;
    EXPECT_FALSE(nextMember(libraryWalk, reader, input, m));
}

TEST(LibraryWalkTest, DateIsTheChangeElseTheCreation) {
    const struct {
        const char* name;
        std::uint16_t createdDate, changedDate, createdTime, changedTime;
        bool dated;
        int day, hour, minute;
    } cases[] = {
        // Day 1 is 1 January 1978; 0x6DAF is 13:45:30.
        {"Changed", 3, 1, 0, 0x6DAF, true, 1, 13, 45},
        {"CreatedWhenNotChanged", 2, 0, 0x6DAF, 0x0001, true, 2, 13, 45},
        {"NoTimeIsMidnight", 0, 1, 0, 0, true, 1, 0, 0},
        {"TimeOutOfRangeIsMidnight", 0, 1, 0, 0xC000, true, 1, 0, 0},
        {"NoDate", 0, 0, 0x6DAF, 0x6DAF, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        lbrbuild::Member dated = member("DATED", 10);
        dated.createdDate = c.createdDate;
        dated.changedDate = c.changedDate;
        dated.createdTime = c.createdTime;
        dated.changedTime = c.changedTime;
        const Bytes file = lbrbuild::libraryFile({dated});
        common::MemoryInput input(file.data(), file.size());
        LibraryReader reader;
        LibraryWalk libraryWalk;
        common::WalkedMember m;
        ASSERT_TRUE(startWalk(libraryWalk, reader, input));
        ASSERT_TRUE(nextMember(libraryWalk, reader, input, m));
        EXPECT_EQ(m.dated, c.dated) << c.name;
        if (c.dated) {
            EXPECT_EQ(m.when.year, 1978) << c.name;
            EXPECT_EQ(m.when.month, 1) << c.name;
            EXPECT_EQ(m.when.day, c.day) << c.name;
            EXPECT_EQ(m.when.hour, c.hour) << c.name;
            EXPECT_EQ(m.when.minute, c.minute) << c.name;
        }
        EXPECT_EQ(libraryWalk.entry.changedDate, c.changedDate) << c.name;  // the format's own
    }
}

}  // namespace
}  // namespace lbr
