// The walk of an archive, whole and damaged: which members it gives, in which order, what
// each is and where its data lies; the damage it passes over to reach the next header, and
// where the file ends early.

#include "formats/arc/archive_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_data.h"
#include "tests/support/test_support.h"
#include "tools/arc/arc_builder.h"

namespace arc {
namespace {

using testsupport::Bytes;
using testsupport::joined;

arcbuild::Member member(const char* name, std::uint8_t method, std::size_t size) {
    arcbuild::Member m;
    m.name = name;
    m.method = method;
    m.data = testsupport::englishText(size, static_cast<std::uint32_t>(size));
    return m;
}

// "NAME: information item", or "NAME: method M, LENGTH bytes, INSIDE inside[, cut]".
std::string described(const common::WalkedMember& m) {
    std::string text = std::string(m.name.data()) + ": ";
    if (m.kind == common::MemberKind::Skipped) {
        return text +
               (m.skip == common::SkipReason::InformationItem ? "information item" : "skipped");
    }
    text += "method " + std::to_string(m.method) + ", " + std::to_string(m.length) + " bytes, " +
            std::to_string(m.bytes->size()) + " inside";
    return text + (m.cut ? ", cut" : "");
}

struct Walked {
    std::vector<std::string> members;
    std::uint64_t passedOver = 0;
    bool headerCut = false;
    bool dataCut = false;
};

Walked walk(const Bytes& file) {
    common::MemoryInput input(file.data(), file.size());
    ArchiveWalk archiveWalk;
    startWalk(archiveWalk);
    Walked walked;
    common::WalkedMember m;
    while (nextMember(archiveWalk, input, m)) {
        walked.members.push_back(described(m));
    }
    EXPECT_FALSE(nextMember(archiveWalk, input, m));  // and it stays ended
    walked.passedOver = archiveWalk.passedOver;
    walked.headerCut = archiveWalk.headerCut;
    walked.dataCut = archiveWalk.dataCut;
    return walked;
}

Bytes cutAt(Bytes file, std::size_t size) {
    file.resize(size);
    return file;
}

TEST(ArchiveWalkTest, MembersAndSkipsOfWholeAndDamagedArchives) {
    const arcbuild::Member one = member("ONE.TXT", Stored, 300);
    const arcbuild::Member two = member("TWO.TXT", Lzw13, 3000);
    const Bytes oneBytes = arcbuild::memberBytes(one);
    const Bytes twoBytes = arcbuild::memberBytes(two);
    const std::string twoRow = "TWO.TXT: method 9, " +
                               std::to_string(twoBytes.size() - HeaderSize) + " bytes, " +
                               std::to_string(twoBytes.size() - HeaderSize) + " inside";
    arcbuild::Member information = member("COMMENT", 20, 40);
    information.stored = information.data;
    arcbuild::Member old = member("OLD.COM", StoredOld, 100);
    arcbuild::Member attribute = member("N\xC1ME.TXT", Stored, 10);  // 'A' with bit 7 set
    arcbuild::Member unknown = member("FIVE.DAT", 5, 10);
    unknown.stored = unknown.data;
    Bytes controlInName = oneBytes;
    controlInName[3] = 0x01;  // no name: passed over as damage, up to TWO's header
    const Bytes end = {Marker, EndMethod};
    const struct {
        const char* name;
        Bytes file;
        std::vector<std::string> members;
        std::uint64_t passedOver;
        bool headerCut;
        bool dataCut;
    } cases[] = {
        {"Whole",
         arcbuild::archiveFile({one, information, two}),
         {"ONE.TXT: method 2, 300 bytes, 300 inside", "COMMENT: information item", twoRow},
         0,
         false,
         false},
        {"ShortHeaderAndUnknownMethod",
         arcbuild::archiveFile({old, unknown}),
         {"OLD.COM: method 1, 100 bytes, 100 inside", "FIVE.DAT: method 5, 10 bytes, 10 inside"},
         0,
         false,
         false},
        {"NameBitSevenCleared",
         arcbuild::archiveFile({attribute}),
         {"NAME.TXT: method 2, 10 bytes, 10 inside"},
         0,
         false,
         false},
        {"NoEndMarker",
         arcbuild::archiveFile({one}, false),
         {"ONE.TXT: method 2, 300 bytes, 300 inside"},
         0,
         false,
         false},
        // The end marker ends the archive, whatever follows it.
        {"AfterTheEndMarker",
         joined({oneBytes, end, twoBytes}),
         {"ONE.TXT: method 2, 300 bytes, 300 inside"},
         0,
         false,
         false},
        {"JunkBetweenMembers",
         joined({oneBytes, Bytes(77, 0x00), twoBytes, end}),
         {"ONE.TXT: method 2, 300 bytes, 300 inside", twoRow},
         77,
         false,
         false},
        {"JunkFirst",
         joined({Bytes{Marker, 0x30}, Bytes(10, 0x55), twoBytes}),
         {twoRow},
         12,
         false,
         false},
        {"NameNotAName",
         joined({controlInName, twoBytes, end}),
         {twoRow},
         oneBytes.size(),
         false,
         false},
        {"JunkToTheEnd",
         joined({oneBytes, Bytes(50, 0x00)}),
         {"ONE.TXT: method 2, 300 bytes, 300 inside"},
         50,
         false,
         false},
        {"HeaderCut",
         joined({oneBytes, Bytes(twoBytes.begin(), twoBytes.begin() + 20)}),
         {"ONE.TXT: method 2, 300 bytes, 300 inside"},
         0,
         true,
         false},
        {"DataCut",
         cutAt(joined({twoBytes, oneBytes}), twoBytes.size() + HeaderSize + 100),
         {twoRow, "ONE.TXT: method 2, 300 bytes, 100 inside, cut"},
         0,
         false,
         true},
        {"NothingOfTheDataInside",
         cutAt(joined({twoBytes, oneBytes}), twoBytes.size() + HeaderSize),
         {twoRow, "ONE.TXT: method 2, 300 bytes, 0 inside, cut"},
         0,
         false,
         true},
        {"Empty", {}, {}, 0, false, false},
        {"EndMarkerOnly", end, {}, 0, false, false},
    };
    for (const auto& c : cases) {
        const Walked walked = walk(c.file);
        EXPECT_EQ(walked.members, c.members) << c.name;
        EXPECT_EQ(walked.passedOver, c.passedOver) << c.name;
        EXPECT_EQ(walked.headerCut, c.headerCut) << c.name;
        EXPECT_EQ(walked.dataCut, c.dataCut) << c.name;
    }
}

TEST(ArchiveWalkTest, MemberDataIsAnInputOfItsOwnAndTheWalkStartsAgain) {
    arcbuild::Member one = member("ONE.TXT", Stored, 300);
    one.date = 0x5A21;  // 2025-01-01
    one.time = 0x6DAF;  // 13:45:30
    arcbuild::Member two = member("TWO.TXT", StoredOld, 1000);
    two.date = 0x5A21;
    two.time = 0xC000;  // hour 24: no time, so midnight
    const arcbuild::Member three = member("THREE.TXT", Stored, 10);  // date 0: none
    const Bytes file = arcbuild::archiveFile({one, two, three});
    common::MemoryInput input(file.data(), file.size());
    ArchiveWalk archiveWalk;
    for (int pass = 0; pass < 2; ++pass) {
        startWalk(archiveWalk);
        const struct {
            const arcbuild::Member* member;
            bool dated;
            int hour;
        } expected[] = {{&one, true, 13}, {&two, true, 0}, {&three, false, 0}};
        for (const auto& e : expected) {
            common::WalkedMember m;
            ASSERT_TRUE(nextMember(archiveWalk, input, m));
            EXPECT_EQ(archiveWalk.header.method, e.member->method);  // the format's own record
            ASSERT_EQ(m.bytes->size(), e.member->data.size());
            Bytes data(e.member->data.size() + 10);
            EXPECT_EQ(m.bytes->readAt(0, data.data(), data.size()), e.member->data.size());
            data.resize(e.member->data.size());
            EXPECT_EQ(data, e.member->data) << m.name.data();
            EXPECT_EQ(m.dated, e.dated) << m.name.data();
            if (e.dated) {
                EXPECT_EQ(m.when.year, 2025) << m.name.data();
                EXPECT_EQ(m.when.day, 1) << m.name.data();
                EXPECT_EQ(m.when.hour, e.hour) << m.name.data();
            }
        }
        common::WalkedMember m;
        EXPECT_FALSE(nextMember(archiveWalk, input, m));
    }
}

}  // namespace
}  // namespace arc
