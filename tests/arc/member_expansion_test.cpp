// One archive member through the stages of its method: the test builder's members of every
// method and kind of data, and the members arc writes, expand to their bytes with a good CRC;
// damage fails the member and keeps what was expanded.

#include "formats/arc/member_expansion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "tests/support/test_data.h"
#include "tests/support/test_support.h"
#include "tests/support/turn_taking.h"
#include "tools/arc/arc_builder.h"

namespace arc {
namespace {

using testsupport::Bytes;
using testsupport::firstDifference;

struct Expanded {
    common::FileResult result;
    Bytes out;
};

// Expands the first member of `archive`, reading at most `available` bytes of its data
// (default: its stored size).
Expanded expandFirst(const Bytes& archive, std::uint64_t available = UINT64_MAX) {
    static MemberState state;
    MemberHeader header;
    EXPECT_EQ(readHeader(archive.data(), archive.size(), header), HeaderRead::Member);
    const std::uint64_t inFile = archive.size() - header.headerSize;
    const auto length =
        static_cast<std::size_t>(std::min({available, inFile, std::uint64_t{header.storedSize}}));
    common::MemorySource data(archive.data() + header.headerSize, length);
    testsupport::MemorySteps steps;
    Expanded e;
    e.result = expandMember(state, data, header, steps);
    e.out = std::move(steps.output.bytes);
    return e;
}

TEST(MemberExpansionTest, EveryMethodOfEveryKindOfData) {
    const std::pair<const char*, Bytes> kinds[] = {
        {"Empty", {}},
        {"Text", testsupport::englishText(50000, 1)},
        {"Code", testsupport::machineCode(40000, 2, 30)},
        {"RunsAndMarkers", testsupport::runs(30000, 3, 0x90, 600)},
        {"Noise", testsupport::noise(20000, 4)},
    };
    for (const int method : {1, 2, 3, 4, 8, 9}) {
        for (const auto& [kind, data] : kinds) {
            arcbuild::Member m;
            m.method = static_cast<std::uint8_t>(method);
            m.data = data;
            const auto e = expandFirst(arcbuild::archiveFile({m}));
            const std::string where = std::string(kind) + " method " + std::to_string(method);
            EXPECT_EQ(e.result.outcome, common::Outcome::Expanded) << where;
            EXPECT_EQ(e.result.checksum, common::ChecksumState::Ok) << where;
            EXPECT_TRUE(e.out == data) << where << ": " << firstDifference(data, e.out);
            EXPECT_EQ(e.result.expanded, data.size()) << where;
        }
    }
}

TEST(MemberExpansionTest, DamageFailsTheMemberAndKeepsWhatWasExpanded) {
    const Bytes data = testsupport::englishText(20000, 5);
    const auto member = [&](int method) {
        arcbuild::Member m;
        m.method = static_cast<std::uint8_t>(method);
        m.data = data;
        return m;
    };
    arcbuild::Member wrongCrc = member(9);
    wrongCrc.crc = 0x1234;
    arcbuild::Member width13 = member(8);
    Bytes coded = arcbuild::codedData(width13);
    coded[0] = 13;
    width13.stored = coded;
    arcbuild::Member invalid = member(9);
    // The first byte of the data, then code 511: no entry above 256 is defined yet.
    const std::uint32_t codes = data[0] | (511u << 9);
    invalid.stored = Bytes{static_cast<std::uint8_t>(codes), static_cast<std::uint8_t>(codes >> 8),
                           static_cast<std::uint8_t>(codes >> 16)};
    struct Case {
        const char* name;
        arcbuild::Member member;
        std::uint64_t available;
        common::Outcome outcome;
        common::ChecksumState crc;
        bool prefix;  // what came out is a proper prefix of the data (else: all of it, or none)
    };
    const Case cases[] = {
        {"WrongCrc", wrongCrc, UINT64_MAX, common::Outcome::Expanded, common::ChecksumState::Bad,
         false},
        {"StoredCut", member(2), 5000, common::Outcome::UnexpectedEof,
         common::ChecksumState::NotReached, true},
        {"Lzw13Cut", member(9), 3000, common::Outcome::UnexpectedEof,
         common::ChecksumState::NotReached, true},
        {"Lzw12Cut", member(8), 3000, common::Outcome::UnexpectedEof,
         common::ChecksumState::NotReached, true},
        {"SqueezedCut", member(4), 3000, common::Outcome::UnexpectedEof,
         common::ChecksumState::NotReached, true},
        {"SqueezedCutInItsTable", member(4), 100, common::Outcome::UnexpectedEof,
         common::ChecksumState::NotReached, false},
        {"Lzw12WithWidth13", width13, UINT64_MAX, common::Outcome::UnsupportedCodeWidth,
         common::ChecksumState::NotReached, false},
        {"InvalidCode", invalid, UINT64_MAX, common::Outcome::InvalidCodeStream,
         common::ChecksumState::NotReached, true},
    };
    for (const Case& c : cases) {
        const auto e = expandFirst(arcbuild::archiveFile({c.member}), c.available);
        EXPECT_EQ(e.result.outcome, c.outcome) << c.name;
        EXPECT_EQ(e.result.checksum, c.crc) << c.name;
        if (c.prefix) {
            EXPECT_LT(e.out.size(), data.size()) << c.name;
            EXPECT_TRUE(std::equal(e.out.begin(), e.out.end(), data.begin())) << c.name;
        } else if (c.outcome == common::Outcome::Expanded) {
            EXPECT_EQ(e.out, data) << c.name;
        } else {
            EXPECT_TRUE(e.out.empty()) << c.name;
        }
    }
}

// A squeezed member as arc writes it: no end symbol, and the unused bits of the last byte
// spell more symbols, which the original size leaves out. One node: 0 is 'A', 1 the end.
TEST(MemberExpansionTest, SqueezedMemberEndsAtItsOriginalSize) {
    const Bytes table = {0x01, 0x00, 0xBE, 0xFF, 0xFF, 0xFE};  // -('A' + 1), -(256 + 1)
    struct Case {
        const char* name;
        Bytes payload;
        std::uint32_t originalSize;
        std::size_t crcOf;  // 'A's the header's CRC is of
        std::size_t expanded;
        common::ChecksumState crc;
    };
    const Case cases[] = {
        // Five 'A's and three unused bits of 0: three more 'A's, not part of the member.
        {"PaddingSpellsSymbols", {0x00}, 5, 5, 5, common::ChecksumState::Ok},
        {"EveryBitUsed", {0x00}, 8, 8, 8, common::ChecksumState::Ok},
        {"EndSymbol", {0x20}, 5, 5, 5, common::ChecksumState::Ok},
        // An original size that says less than the end symbol gives: cut there, and the CRC,
        // of the five, fails.
        {"SizeSaysLess", {0x20}, 3, 5, 3, common::ChecksumState::Bad},
    };
    for (const Case& c : cases) {
        arcbuild::Member m;
        m.method = Squeezed;
        m.data = Bytes(c.crcOf, 'A');
        m.originalSize = c.originalSize;
        Bytes stored = table;
        stored.insert(stored.end(), c.payload.begin(), c.payload.end());
        m.stored = stored;
        const auto e = expandFirst(arcbuild::archiveFile({m}));
        EXPECT_EQ(e.result.outcome, common::Outcome::Expanded) << c.name;
        EXPECT_EQ(e.result.checksum, c.crc) << c.name;
        EXPECT_EQ(e.out, Bytes(c.expanded, 'A')) << c.name;
        EXPECT_EQ(e.result.expanded, c.expanded) << c.name;
    }
}

TEST(MemberExpansionTest, MethodsNotSupportedExpandNothing) {
    for (const int method : {5, 6, 7, 10, 19}) {
        arcbuild::Member m;
        m.method = static_cast<std::uint8_t>(method);
        m.stored = Bytes(100, 0x55);
        m.data = Bytes(100, 0x55);
        const auto e = expandFirst(arcbuild::archiveFile({m}));
        EXPECT_EQ(e.result.outcome, common::Outcome::UnsupportedMethod) << method;
        EXPECT_TRUE(e.out.empty()) << method;
    }
}

TEST(MemberExpansionTest, MembersArcWritesExpandToTheirFiles) {
    if (std::system("command -v arc >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "arc is not installed";
    }
    testsupport::ScratchDir dir;
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"TEXT.TXT", testsupport::englishText(60000, 6)},
        {"CODE.COM", testsupport::machineCode(30000, 7, 30)},
        {"RUNS.DAT", testsupport::runs(20000, 8, 0x90, 500)},
        {"NOISE.BIN", testsupport::noise(3000, 9)},
        {"TINY.TXT", testsupport::toBytes("hi\r\n")},
    };
    std::string names;
    for (const auto& [name, data] : files) {
        testsupport::writeFile(dir / name, data);
        names += " " + name;
    }
    std::set<int> methods;
    for (const char* command : {"arc a", "arc aq", "arc as"}) {
        const std::string archiveName = std::to_string(methods.size()) + ".arc";
        const std::string line = "cd '" + dir.path().string() + "' && " + command + " x" +
                                 archiveName + names + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(line.c_str()), 0) << command;
        const Bytes archive = testsupport::readFile(dir / ("x" + archiveName));
        std::size_t at = 0;
        MemberHeader h;
        while (readHeader(archive.data() + at, archive.size() - at, h) == HeaderRead::Member) {
            const Bytes one(archive.begin() + static_cast<long>(at), archive.end());
            const auto e = expandFirst(one);
            const auto found = std::find_if(files.begin(), files.end(), [&](const auto& f) {
                return f.first == h.name.data();
            });
            ASSERT_NE(found, files.end());
            EXPECT_EQ(e.result.outcome, common::Outcome::Expanded) << h.name.data();
            EXPECT_EQ(e.result.checksum, common::ChecksumState::Ok) << h.name.data();
            EXPECT_TRUE(e.out == found->second)
                << command << " " << h.name.data() << " method " << int{h.method};
            methods.insert(h.method);
            at += h.headerSize + h.storedSize;
        }
    }
    // arc chose among stored, packed, squeezed and LZW of 12 bits, and LZW of 13 bits with q.
    EXPECT_GE(methods.size(), 3u);
    EXPECT_EQ(methods.count(Lzw13), 1u);
}

}  // namespace
}  // namespace arc
