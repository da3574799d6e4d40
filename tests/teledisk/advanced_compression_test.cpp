// TeleDisk's compressed form: our encoder's images expand to the very bytes of the plain image
// they were made from, its header's CRC made again; the first matches reach the ring as it
// starts (spaces, then zeros where writing begins); the stream ends with its input, whatever
// bits or bytes are left; a cut stream expands to a start of the whole expansion, a damaged
// one to anything, neither read outside; an expansion without end stops at the limit; and a
// sector whose data disagree with their CRC is a bad sector.

#include "formats/teledisk/advanced_compression.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "formats/teledisk/tele_disk.h"
#include "tests/sector_image/container_test_support.h"
#include "tools/lzh/lzh_encoder.h"

namespace teledisk {
namespace {

using containertest::Bytes;
using imagebuild::Disk;
using lzhencoder::TeleDiskLayout;

struct Expansion {
    AdvancedReport report;
    Bytes image;
};

Expansion expand(const Bytes& compressed) {
    auto state = std::make_unique<AdvancedState>();
    Expansion e;
    common::MemoryInput input(compressed.data(), compressed.size());
    e.report = expandAdvanced(input, *state, e.image);
    return e;
}

// The header of a compressed image (its CRC agreeing) and the stream of `tokens`.
Bytes imageOfTokens(const std::vector<lzhencoder::Token>& tokens) {
    Bytes header = imagebuild::teleDiskCompressed(imagebuild::teleDiskImage(Disk{}, RawMethod));
    header.resize(HeaderSize);
    const Bytes stream = lzhencoder::encodeTokens(tokens, 6, nullptr, TeleDiskLayout);
    header.insert(header.end(), stream.begin(), stream.end());
    return header;
}

// What follows the plain header in the expansion.
Bytes afterHeader(const Expansion& e) {
    return Bytes(e.image.begin() + HeaderSize, e.image.end());
}

TEST(AdvancedCompressionTest, ExpandsToThePlainImageInEachMethod) {
    const containertest::BuiltDisk built = containertest::builtDisk("cpc-data");
    const Disk disk =
        imagebuild::diskOfRawImage(built.raw, 40, 1, 9, 2, 0xC1, containertest::cpcOrder);
    for (const std::uint8_t method : {RawMethod, PatternMethod, BlockMethod}) {
        for (const char* comment : {"", "a comment"}) {
            for (const bool literalsOnly : {false, true}) {
                if (literalsOnly && (method != RawMethod || *comment != '\0')) {
                    continue;  // the model alone, once
                }
                const std::string what = "method " + std::to_string(method) + " '" + comment + "'" +
                                         (literalsOnly ? " literals" : "");
                const Bytes plain = imagebuild::teleDiskImage(disk, method, comment);
                const Bytes compressed = imagebuild::teleDiskCompressed(plain, literalsOnly);
                ASSERT_EQ(teleDiskKindOf(compressed.data(), compressed.size()),
                          TeleDiskKind::Compressed);
                if (!literalsOnly && method == RawMethod) {
                    EXPECT_LT(compressed.size(), plain.size() / 2) << what;  // matches taken
                }
                const Expansion e = expand(compressed);
                EXPECT_EQ(e.report.outcome, AdvancedOutcome::Expanded) << what;
                // The header too: "TD", and the CRC over it made again. The bits that pad
                // the last byte and the byte of zeros after it may form a few more symbols
                // after the end record.
                ASSERT_GE(e.image.size(), plain.size()) << what;
                EXPECT_LT(e.image.size(), plain.size() + 16 * 60) << what;
                EXPECT_TRUE(std::equal(plain.begin(), plain.end(), e.image.begin())) << what;
                EXPECT_EQ(e.report.expandedBytes, e.image.size()) << what;
            }
        }
    }
}

TEST(AdvancedCompressionTest, TheRingStartsAsSpacesThenZerosWhereWritingBegins) {
    using lzhencoder::literal;
    using lzhencoder::match;
    const Bytes spaces(60, 0x20);
    const struct {
        std::vector<lzhencoder::Token> tokens;
        Bytes expanded;
    } cases[] = {
        // Position 0: the place before the first written, 4035, a space.
        {{match(3, 0, TeleDiskLayout)}, Bytes(3, 0x20)},
        // Position 4095: the place of the first byte itself, 4036, the first of 60 zeros.
        {{match(3, 4095, TeleDiskLayout)}, Bytes(3, 0x00)},
        {{match(60, 4095, TeleDiskLayout)}, Bytes(60, 0x00)},
        // Position 4035: place 0, among the spaces.
        {{match(60, 4035, TeleDiskLayout)}, spaces},
        // After 'A' at 4036: 57 zeros from 4039 to the end of the ring, then its first
        // places, spaces.
        {{literal('A'), match(60, 4093, TeleDiskLayout)},
         [] {
             Bytes b{'A'};
             b.insert(b.end(), 57, 0x00);
             b.insert(b.end(), 3, 0x20);
             return b;
         }()},
        // A match that overlaps what it writes repeats it.
        {{literal('x'), literal('y'), match(5, 1, TeleDiskLayout)},
         {'x', 'y', 'x', 'y', 'x', 'y', 'x'}},
    };
    for (const auto& c : cases) {
        const Expansion e = expand(imageOfTokens(c.tokens));
        EXPECT_EQ(e.report.outcome, AdvancedOutcome::Expanded);
        EXPECT_EQ(afterHeader(e), c.expanded) << c.tokens.size() << " tokens";
    }
}

TEST(AdvancedCompressionTest, TheStreamEndsWithItsInput) {
    // At the start symbols 116 to 313 have codes of 8 bits, 0 to 115 of 9: 0xF0 is one byte,
    // and nothing is left.
    const Bytes one = imageOfTokens({lzhencoder::literal(0xF0)});
    ASSERT_EQ(one.size(), HeaderSize + 1);
    EXPECT_EQ(afterHeader(expand(one)), Bytes{0xF0});
    // Three literals of 9 bits in four bytes: the five bits that pad the last form no symbol.
    const Bytes three = imageOfTokens(
        {lzhencoder::literal(0x00), lzhencoder::literal(0x01), lzhencoder::literal(0x02)});
    EXPECT_EQ(afterHeader(expand(three)), (Bytes{0x00, 0x01, 0x02}));
    // Only the header: an empty expansion, which the plain reader then finds cut.
    Bytes header = one;
    header.resize(HeaderSize);
    const Expansion none = expand(header);
    EXPECT_EQ(none.report.outcome, AdvancedOutcome::Expanded);
    EXPECT_EQ(none.image.size(), HeaderSize);
    common::MemoryInput input(none.image.data(), none.image.size());
    auto index = std::make_unique<sectorimage::SectorIndex>();
    EXPECT_EQ(indexTeleDisk(input, *index).outcome, TeleDiskOutcome::CutTrack);
    // A header that is no compressed one, or whose CRC disagrees.
    EXPECT_EQ(expand(imagebuild::teleDiskImage(Disk{}, RawMethod)).report.outcome,
              AdvancedOutcome::NotAdvanced);
    Bytes bad = one;
    bad[4] ^= 1;
    EXPECT_EQ(expand(bad).report.outcome, AdvancedOutcome::NotAdvanced);
}

// One track of four 512-byte sectors of text and runs.
Disk smallDisk() {
    Disk disk;
    disk.cylinders = 1;
    imagebuild::Track track;
    const Bytes text = testsupport::englishText(1024, 3);
    for (std::uint8_t n = 1; n <= 4; ++n) {
        imagebuild::Sector sector;
        sector.sectorId = n;
        sector.data.assign(text.begin() + (n % 2) * 512, text.begin() + (n % 2) * 512 + 512);
        if (n == 3) {
            sector.data.assign(512, 0xE5);
        }
        track.sectors.push_back(sector);
    }
    disk.tracks.push_back(track);
    return disk;
}

// Indexes the expansion and reads every sector: never outside the buffers.
cpmfs::SectorState readAll(const Bytes& image, std::array<std::uint8_t, 4 * 512>& bytes) {
    common::MemoryInput input(image.data(), image.size());
    auto index = std::make_unique<sectorimage::SectorIndex>();
    indexTeleDisk(input, *index);
    TeleDiskDecoder decoder;
    sectorimage::IndexedSectors sectors(input, *index, 512, &decoder);
    return sectors.read({0, 0}, 0, bytes.data(), static_cast<std::uint32_t>(bytes.size())).state;
}

TEST(AdvancedCompressionTest, CutOrDamagedStreamsFailCleanly) {
    for (const std::uint8_t method : {RawMethod, BlockMethod}) {
        const Bytes plain = imagebuild::teleDiskImage(smallDisk(), method, "note");
        const Bytes compressed = imagebuild::teleDiskCompressed(plain);
        std::array<std::uint8_t, 4 * 512> whole{};
        ASSERT_EQ(readAll(expand(compressed).image, whole), cpmfs::SectorState::Ok);
        for (std::size_t cut = HeaderSize; cut < compressed.size(); ++cut) {
            const Bytes part(compressed.begin(),
                             compressed.begin() + static_cast<std::ptrdiff_t>(cut));
            const Expansion e = expand(part);
            // The symbols before the cut are those of the whole stream.
            ASSERT_LE(e.image.size(), plain.size()) << cut;
            EXPECT_TRUE(std::equal(e.image.begin(), e.image.end(), plain.begin())) << cut;
            std::array<std::uint8_t, 4 * 512> bytes{};
            if (readAll(e.image, bytes) == cpmfs::SectorState::Ok) {
                EXPECT_EQ(bytes, whole) << cut;
            }
        }
        for (std::size_t at = HeaderSize; at < compressed.size(); ++at) {
            for (const int flip : {0x01, 0xFF}) {
                Bytes bad = compressed;
                bad[at] = static_cast<std::uint8_t>(bad[at] ^ flip);
                const Expansion e = expand(bad);
                ASSERT_LE(e.image.size(), ExpandedLimit);
                std::array<std::uint8_t, 4 * 512> bytes{};
                readAll(e.image, bytes);
            }
        }
        // Bytes of anything after the stream: the end record has come, and what they expand
        // to after it is not read.
        Bytes junk = compressed;
        for (int i = 0; i < 16; ++i) {
            junk.push_back(static_cast<std::uint8_t>(0x5A + 31 * i));
        }
        const Expansion e = expand(junk);
        std::array<std::uint8_t, 4 * 512> bytes{};
        EXPECT_EQ(readAll(e.image, bytes), cpmfs::SectorState::Ok);
        EXPECT_EQ(bytes, whole);
    }
}

TEST(AdvancedCompressionTest, AnExpansionWithoutEndStopsAtTheLimit) {
    // Matches of 60 spaces, each a few bits once the model has learnt them.
    const std::vector<lzhencoder::Token> tokens(ExpandedLimit / 60 + 10,
                                                lzhencoder::match(60, 59, TeleDiskLayout));
    const Expansion e = expand(imageOfTokens(tokens));
    EXPECT_EQ(e.report.outcome, AdvancedOutcome::TooLarge);
    EXPECT_EQ(e.image.size(), ExpandedLimit);
}

TEST(AdvancedCompressionTest, ASectorWhoseDataDisagreeWithItsCrcIsBad) {
    for (const std::uint8_t method : {RawMethod, PatternMethod, BlockMethod}) {
        Bytes plain = imagebuild::teleDiskImage(smallDisk(), method);
        // The CRC byte of the third sector's header (a sector of one pattern): the track
        // header, two sectors before it of header, data header and data, then its header.
        const std::vector<std::size_t>& offsets = imagebuild::lastSectorOffsets();
        ASSERT_EQ(offsets.size(), 4u);
        const std::size_t crcByte = offsets[2] - 3 - 1;
        plain[crcByte] ^= 0x5A;
        for (const bool compressed : {false, true}) {
            const Bytes image =
                compressed ? expand(imagebuild::teleDiskCompressed(plain)).image : plain;
            common::MemoryInput input(image.data(), image.size());
            auto index = std::make_unique<sectorimage::SectorIndex>();
            const TeleDiskReport report = indexTeleDisk(input, *index);
            EXPECT_EQ(report.outcome, TeleDiskOutcome::Ok);
            EXPECT_EQ(report.sectorCrcErrors, 1u) << int{method};
            TeleDiskDecoder decoder;
            sectorimage::IndexedSectors sectors(input, *index, 512, &decoder);
            for (std::uint32_t s = 0; s < 4; ++s) {
                EXPECT_EQ(sectors.stateOf({0, s}),
                          s == 2 ? cpmfs::SectorState::Bad : cpmfs::SectorState::Ok)
                    << int{method} << " sector " << s;
            }
        }
    }
}

}  // namespace
}  // namespace teledisk
