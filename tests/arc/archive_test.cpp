// Archive headers read from bytes, the first bytes that make an archive, and the test
// builder's archives against nomarch and arc, run as black boxes: nomarch must expand what
// the builder writes to the original bytes, and the headers arc writes must read back with
// the names, sizes and CRCs of the files it was given.

#include "formats/arc/archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "formats/arc/crc16.h"
#include "formats/arc/lzw.h"
#include "tests/support/test_data.h"
#include "tests/support/test_support.h"
#include "tools/arc/arc_builder.h"

namespace arc {
namespace {

using testsupport::Bytes;
using testsupport::toBytes;

TEST(ArchiveHeaderTest, HeadersOfBothLengthsAndTheEndMarker) {
    arcbuild::Member old;
    old.method = 1;
    old.name = "OLD.TXT";
    old.data = toBytes("stored in the short header");
    old.date = 0x0D99;
    old.time = 0x6DAF;
    arcbuild::Member packed;
    packed.method = 3;
    packed.name = "PACKED.DAT";
    packed.data = Bytes(1000, 'x');
    const Bytes archive = arcbuild::archiveFile({old, packed});

    MemberHeader h;
    ASSERT_EQ(readHeader(archive.data(), archive.size(), h), HeaderRead::Member);
    EXPECT_EQ(h.method, 1);
    EXPECT_STREQ(h.name.data(), "OLD.TXT");
    EXPECT_EQ(h.headerSize, ShortHeaderSize);
    EXPECT_EQ(h.storedSize, old.data.size());
    EXPECT_EQ(h.originalSize, old.data.size());  // no field of its own
    EXPECT_EQ(h.date, 0x0D99);
    EXPECT_EQ(h.time, 0x6DAF);
    EXPECT_EQ(h.crc, arcbuild::crc16(old.data));

    const std::size_t second = h.headerSize + h.storedSize;
    ASSERT_EQ(readHeader(archive.data() + second, archive.size() - second, h), HeaderRead::Member);
    EXPECT_EQ(h.method, 3);
    EXPECT_STREQ(h.name.data(), "PACKED.DAT");
    EXPECT_EQ(h.headerSize, HeaderSize);
    EXPECT_EQ(h.storedSize, 12u);  // runs of 255, 255, 255 and 235: 'x' 0x90 n each
    EXPECT_EQ(h.originalSize, 1000u);

    const std::size_t end = second + h.headerSize + h.storedSize;
    EXPECT_EQ(readHeader(archive.data() + end, archive.size() - end, h), HeaderRead::End);
    EXPECT_EQ(end + 2, archive.size());
}

TEST(ArchiveHeaderTest, CutHeadersAndBytesThatAreNoHeader) {
    arcbuild::Member member;
    member.data = toBytes("data");
    const Bytes bytes = arcbuild::memberBytes(member);
    MemberHeader h;
    for (std::size_t cut = 0; cut < HeaderSize; ++cut) {
        EXPECT_EQ(readHeader(bytes.data(), cut, h), HeaderRead::Cut) << cut;
    }
    EXPECT_EQ(readHeader(bytes.data(), HeaderSize, h), HeaderRead::Member);
    const Bytes text = toBytes("Hello");
    EXPECT_EQ(readHeader(text.data(), text.size(), h), HeaderRead::NotAHeader);
}

TEST(ArchiveHeaderTest, FirstBytesThatMakeAnArchive) {
    const auto field = [](std::uint8_t method, const std::string& name) {
        Bytes b(2 + NameFieldSize, 0);
        b[0] = Marker;
        b[1] = method;
        std::copy_n(name.begin(), std::min(name.size(), NameFieldSize), b.begin() + 2);
        return b;
    };
    Bytes noNul = field(2, "ABCDEFGHIJKLM");  // 13 bytes, no NUL
    Bytes control = field(2, "AB\x01.TXT");
    struct Case {
        const char* name;
        Bytes bytes;
        bool archive;
    };
    const Case cases[] = {
        {"Stored", field(2, "A.TXT"), true},
        {"OldStored", field(1, "A.TXT"), true},
        {"Lzw13", field(9, "GAME.COM"), true},
        {"EmptyName", field(8, ""), true},
        {"TwelveCharacters", field(4, "ABCDEFGH.TXT"), true},
        {"EndMarkerOnly", field(0, ""), false},
        {"MethodTen", field(10, "A.TXT"), false},
        {"InformationItem", field(20, "A.TXT"), false},
        {"NameWithoutNul", noNul, false},
        {"ControlByteInName", control, false},
        // CP/M text files may begin with the end-of-file byte, or hold nothing else.
        {"CpmTextPadding", Bytes(128, 0x1A), false},
        {"TextAfterEndOfFile",
         toBytes("\x1A"
                 "Hello, world\r\n"),
         false},
        {"TooShort", Bytes{Marker, 2, 'A', 0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(looksLikeArchive(c.bytes.data(), c.bytes.size()), c.archive) << c.name;
    }
}

TEST(ArchiveHeaderTest, PlausibleHeaderNeedsASizeThatFits) {
    arcbuild::Member member;
    member.data = Bytes(300, 'q');
    member.method = 2;
    const Bytes bytes = arcbuild::memberBytes(member);
    EXPECT_TRUE(plausibleHeader(bytes.data(), bytes.size(), HeaderSize + 300));
    EXPECT_TRUE(plausibleHeader(bytes.data(), bytes.size(), HeaderSize + 1000));
    EXPECT_FALSE(plausibleHeader(bytes.data(), bytes.size(), HeaderSize + 299));
    EXPECT_FALSE(plausibleHeader(bytes.data(), HeaderSize - 1, HeaderSize + 1000));
    // The short header of method 1 takes four bytes less.
    member.method = 1;
    const Bytes old = arcbuild::memberBytes(member);
    EXPECT_TRUE(plausibleHeader(old.data(), old.size(), ShortHeaderSize + 300));
    EXPECT_FALSE(plausibleHeader(old.data(), old.size(), ShortHeaderSize + 299));
}

// Damage between members: the search finds the next plausible header wherever it lies, also
// across the edges of its blocks, and passes over bytes that only look like one.
TEST(ArchiveHeaderTest, SearchFindsTheNextPlausibleHeaderAfterDamage) {
    arcbuild::Member member;
    member.name = "NEXT.TXT";
    member.data = Bytes(200, 'n');
    const Bytes next = arcbuild::memberBytes(member);
    // A marker, a method and a name, but a size far beyond the file: not plausible.
    arcbuild::Member liar = member;
    liar.compressedSize = 0x7FFFFFFF;
    const Bytes false_ = arcbuild::memberBytes(liar);
    for (const std::size_t junk : {std::size_t{1}, std::size_t{2}, SearchBlockSize - 1,
                                   SearchBlockSize, SearchBlockSize + 1, 3 * SearchBlockSize + 7}) {
        Bytes file(junk, 0x1A);  // markers everywhere, none of them a header
        file.insert(file.end(), false_.begin(), false_.begin() + HeaderSize);
        const std::size_t at = file.size();
        file.insert(file.end(), next.begin(), next.end());
        std::FILE* stream = testsupport::streamOf(file);
        common::StreamInput archive(stream, file.size());
        EXPECT_EQ(findNextHeader(archive, 0), at) << "junk " << junk;
        MemberHeader h;
        EXPECT_EQ(readHeaderAt(archive, at, h), HeaderRead::Member);
        EXPECT_STREQ(h.name.data(), "NEXT.TXT");
        // Past the last header there is none.
        EXPECT_EQ(findNextHeader(archive, at), file.size()) << "junk " << junk;
        std::fclose(stream);
    }
}

bool have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs `command` in `dir`; its exit status.
int runIn(const testsupport::ScratchDir& dir, const std::string& command) {
    return std::system(("cd '" + dir.path().string() + "' && " + command).c_str());
}

TEST(ArchiveBuilderTest, NomarchExpandsEveryMethodToTheOriginal) {
    if (!have("nomarch")) {
        GTEST_SKIP() << "nomarch is not installed";
    }
    const Bytes text = testsupport::englishText(40000, 1);
    const Bytes code = testsupport::machineCode(30000, 2, 30);
    const Bytes runs = testsupport::runs(20000, 3, 0x90, 400);
    std::vector<arcbuild::Member> members;
    for (const int method : {1, 2, 3, 4, 8, 9}) {
        for (const auto& [label, data] :
             {std::pair{"T", &text}, std::pair{"C", &code}, std::pair{"R", &runs}}) {
            arcbuild::Member m;
            m.method = static_cast<std::uint8_t>(method);
            m.name = std::string(label) + std::to_string(method) + ".DAT";
            m.data = *data;
            members.push_back(m);
        }
    }
    testsupport::ScratchDir dir;
    testsupport::writeFile(dir / "all.arc", arcbuild::archiveFile(members));
    ASSERT_EQ(runIn(dir, "nomarch -U all.arc >/dev/null 2>&1"), 0);
    for (const auto& m : members) {
        EXPECT_EQ(testsupport::readFile(dir / m.name), m.data) << m.name;
    }
}

// The repeat layer, straightforwardly: X 0x90 n gives n copies of X in all, 0x90 0 one 0x90.
Bytes undoRepeats(const Bytes& in) {
    Bytes out;
    std::uint8_t last = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != 0x90) {
            out.push_back(last = in[i]);
        } else if (i + 1 < in.size()) {
            const std::uint8_t n = in[++i];
            if (n == 0) {
                out.push_back(0x90);
            } else {
                out.insert(out.end(), n - 1u, last);
            }
        }
    }
    return out;
}

// The expansion of an LZW member's data (method 8 or 9).
Bytes expandLzwMember(std::uint8_t method, const std::uint8_t* data, std::size_t size) {
    static LzwState state;
    const bool twelve = method == Lzw12;
    if (twelve && (size == 0 || data[0] != 12)) {
        return {};
    }
    common::MemorySource source(data + (twelve ? 1 : 0), size - (twelve ? 1 : 0));
    common::MemorySink sink;
    const LzwResult result = expandLzw(state, source, sink, twelve ? 12 : 13);
    EXPECT_EQ(result.end, LzwEnd::InputEnded);
    return twelve ? undoRepeats(sink.bytes) : sink.bytes;
}

// Every member of an archive arc made: a name, size and CRC of the files given, and the
// expansion of each LZW member equal to its file.
void readBack(const Bytes& archive, const std::vector<std::pair<std::string, Bytes>>& files,
              std::size_t expected, std::set<int>& methods) {
    ASSERT_TRUE(looksLikeArchive(archive.data(), archive.size()));
    std::size_t at = 0;
    std::size_t seen = 0;
    MemberHeader h;
    while (readHeader(archive.data() + at, archive.size() - at, h) == HeaderRead::Member) {
        const auto found = std::find_if(files.begin(), files.end(),
                                        [&](const auto& f) { return f.first == h.name.data(); });
        ASSERT_NE(found, files.end()) << h.name.data();
        EXPECT_EQ(h.originalSize, found->second.size()) << h.name.data();
        EXPECT_EQ(h.crc, updateCrc(0, found->second.data(), found->second.size())) << h.name.data();
        methods.insert(h.method);
        ASSERT_LE(at + h.headerSize + h.storedSize, archive.size());
        if (h.method == Lzw12 || h.method == Lzw13) {
            const Bytes out =
                expandLzwMember(h.method, archive.data() + at + h.headerSize, h.storedSize);
            EXPECT_TRUE(out == found->second)
                << h.name.data() << " method " << int{h.method} << ": "
                << testsupport::firstDifference(found->second, out);
        }
        at += h.headerSize + h.storedSize;
        ++seen;
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(readHeader(archive.data() + at, archive.size() - at, h), HeaderRead::End);
}

TEST(ArchiveBuilderTest, HeadersArcWritesReadBack) {
    if (!have("arc")) {
        GTEST_SKIP() << "arc is not installed";
    }
    testsupport::ScratchDir dir;
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"TEXT.TXT", testsupport::englishText(30000, 4)},
        {"CODE.COM", testsupport::machineCode(20000, 5, 30)},
        {"TINY.TXT", toBytes("hi\r\n")},
    };
    for (const auto& [name, data] : files) {
        testsupport::writeFile(dir / name, data);
    }
    // By itself arc chooses a method for each file; with q it takes LZW of 13 bits for all.
    ASSERT_EQ(runIn(dir, "arc a made.arc TEXT.TXT CODE.COM TINY.TXT >/dev/null 2>&1"), 0);
    ASSERT_EQ(runIn(dir, "arc aq lzw13.arc TEXT.TXT CODE.COM >/dev/null 2>&1"), 0);
    std::set<int> methods;
    readBack(testsupport::readFile(dir / "made.arc"), files, 3, methods);
    readBack(testsupport::readFile(dir / "lzw13.arc"), files, 2, methods);
    // Both LZW forms were met and expanded.
    EXPECT_EQ(methods.count(Lzw12), 1u);
    EXPECT_EQ(methods.count(Lzw13), 1u);
}

}  // namespace
}  // namespace arc
