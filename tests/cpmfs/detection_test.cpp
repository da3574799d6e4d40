// Detection told nothing: images of every format of the table found and read whole, bytes
// that are no image never taken for one, an image two formats can read refused unless the
// content of its files decides, and the formats of a definitions file tried first.

#include "formats/cpmfs/detection.h"

#include <gtest/gtest.h>

#include <cstring>

#include "formats/cpmfs/diskdefs.h"
#include "tests/cpmfs/disk_test_support.h"
#include "tests/support/test_data.h"
#include "tools/lbr/lbr_builder.h"
#include "tools/vimble/vimble_encoder.h"

namespace cpmfs {
namespace {

using testsupport::Bytes;

// CP/M sector n of an Apple track in the slot of an image in DOS 3.3 and in ProDOS order.
const std::vector<std::uint32_t> AppleDos = {0, 6, 12, 3, 9, 15, 14, 5, 11, 2, 8, 7, 13, 4, 10, 1};
const std::vector<std::uint32_t> AppleProdos = {0, 9,  3, 12, 6, 15, 1, 10,
                                                4, 13, 7, 8,  2, 11, 5, 14};

std::vector<std::uint32_t> builderSkew(const char* name) {
    if (std::strcmp(name, "ibm-3740") == 0) {
        return diskbuild::skewTable(26, 6);
    }
    if (std::strcmp(name, "simh-floppy") == 0) {
        return diskbuild::skewTable(32, 17);
    }
    if (std::strcmp(name, "apple-do") == 0) {
        return AppleDos;
    }
    if (std::strcmp(name, "apple-po") == 0) {
        return AppleProdos;
    }
    return {};
}

// Files of several sizes and users, the image cut after its last block in use as tools write.
struct BuiltDisk {
    Bytes image;
    std::vector<diskbuild::File> files;
};

BuiltDisk buildDisk(const diskbuild::Geometry& geometry, unsigned seed) {
    diskbuild::DiskBuilder builder(geometry);
    BuiltDisk disk;
    const std::size_t sizes[] = {12000, 129, 40000, 1, 5000, 0, 2100};
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        diskbuild::File file;
        file.user = static_cast<std::uint8_t>(i % 3 == 2 ? 7 : 0);
        file.name = "FILE" + std::to_string(i);
        file.type = i % 2 == 0 ? "TXT" : "COM";
        file.data = i % 2 == 0
                        ? testsupport::englishText(sizes[i], seed + static_cast<unsigned>(i))
                        : testsupport::machineCode(sizes[i], seed + static_cast<unsigned>(i), 20);
        builder.addFile(file);
        disk.files.push_back(file);
    }
    const std::uint32_t used = builder.takeBlock();  // the first block after the files
    const Bytes full = builder.image();
    std::size_t end =
        static_cast<std::size_t>(builder.block(used - 1) - builder.block(0)) + geometry.blockSize;
    end += geometry.imageOffset +
           geometry.reservedTracks * geometry.sectorSize * geometry.sectorsPerTrack;
    // Skewed tracks keep their records anywhere in the track: cut at a track's end.
    const std::size_t track = geometry.sectorSize * geometry.sectorsPerTrack;
    end = geometry.imageOffset + (end - geometry.imageOffset + track - 1) / track * track;
    disk.image = builder.image(std::min(end, full.size()));
    return disk;
}

void expectFiles(const BuiltDisk& disk, const DiskLayout& layout, const char* what) {
    const DiskRead read = readDisk(disk.image, layout);
    ASSERT_EQ(read.files.size(), disk.files.size()) << what;
    for (const diskbuild::File& file : disk.files) {
        const std::string name = file.name + "." + file.type;
        const auto found =
            std::find_if(read.files.begin(), read.files.end(), [&](const FileRead& f) {
                return name == f.file.name.data() && f.file.user == file.user;
            });
        ASSERT_NE(found, read.files.end()) << what << " " << name;
        EXPECT_EQ(found->bytes, file.data)
            << what << " " << name << ": " << testsupport::firstDifference(file.data, found->bytes);
    }
}

TEST(DetectionTest, EveryFormatOfTheTableIsFoundUntold) {
    const BuiltInFormats table = builtInFormats();
    for (std::size_t i = 0; i < table.count; ++i) {
        const char* name = table.formats[i].name.data();
        const BuiltDisk disk =
            buildDisk(geometryOf(name, builderSkew(name)), static_cast<unsigned>(i));
        const Detection detection = detect(disk.image);
        ASSERT_EQ(detection.outcome, DetectionOutcome::Found) << name;
        EXPECT_STREQ(detection.layout.format.name.data(), name);
        EXPECT_GE(detection.confidence, 90) << name;
        expectFiles(disk, detection.layout, name);
    }
}

// Geometries outside the table whose directory makes them clear.
TEST(DetectionTest, AGeometryOutsideTheTableIsFoundByItsDirectory) {
    struct {
        const char* what;
        diskbuild::Geometry geometry;
    } const cases[] = {
        {"PC 360K, 2 KB blocks, 128 entries, 2 reserved",
         {.sectorSize = 512,
          .sectorsPerTrack = 9,
          .tracks = 80,
          .blockSize = 2048,
          .directoryEntries = 128,
          .reservedTracks = 2,
          .skew = {}}},
        {"1.44M, 4 KB blocks, 16-bit pointers",
         {.sectorSize = 512,
          .sectorsPerTrack = 18,
          .tracks = 160,
          .blockSize = 4096,
          .directoryEntries = 256,
          .reservedTracks = 1,
          .skew = {}}},
        {"4 MB hard disk, 4 KB blocks, 1024 entries",
         {.sectorSize = 128,
          .sectorsPerTrack = 32,
          .tracks = 1024,
          .blockSize = 4096,
          .directoryEntries = 1024,
          .reservedTracks = 0,
          .skew = {}}},
    };
    for (const auto& c : cases) {
        const BuiltDisk disk = buildDisk(c.geometry, 3);
        const Detection detection = detect(disk.image);
        ASSERT_EQ(detection.outcome, DetectionOutcome::Found)
            << c.what << ": " << detection.layout.format.name.data() << " or "
            << detection.rival.format.name.data();
        expectFiles(disk, detection.layout, c.what);
    }
}

TEST(DetectionTest, BytesThatAreNoImageAreNeverTakenForOne) {
    vimble::FileOptions options;
    options.name = "BIG.TXT";
    lbrbuild::Member member;
    member.data = testsupport::englishText(90000, 2);
    struct {
        const char* what;
        Bytes bytes;
    } const cases[] = {
        {"text", testsupport::englishText(184320, 1)},
        {"noise of a 180K disk", testsupport::noise(184320, 2)},
        {"noise of an 8-inch disk", testsupport::noise(256256, 3)},
        {"machine code", testsupport::machineCode(100000, 4, 30)},
        {"zeros of a 720K disk", Bytes(737280, 0)},
        {"a vimbled file", vimble::vimbledFile(testsupport::englishText(300000, 5), options)},
        {"a library", lbrbuild::libraryFile({member, member})},
        {"0xE5 of no format's size", Bytes(200000, 0xE5)},
        {"too small", Bytes(2000, 0xE5)},
    };
    for (const auto& c : cases) {
        const Detection detection = detect(c.bytes);
        EXPECT_EQ(detection.outcome, DetectionOutcome::NotAnImage)
            << c.what << ": " << detection.layout.format.name.data();
    }
    const Detection empty = detect(Bytes(256256, 0xE5));
    EXPECT_EQ(empty.outcome, DetectionOutcome::Empty);
    EXPECT_STREQ(empty.layout.format.name.data(), "ibm-3740");
}

// Most layouts are ruled out on the first record at the place of their directory, before any is
// scored, where a scoring would stop on four bad entries with no file entry yet. None so ruled
// out may score a file, over the table's images, near misses of their directories and bytes
// that are no image, in every layout of the table and a spread of probed ones; and the near
// misses that stop a scoring are ruled out where their records are read in order.
TEST(DetectionTest, ALayoutRuledOutAtItsPlaceScoresNoFile) {
    const auto entryAt = [](Bytes& image, std::uint64_t at, std::uint8_t status, char first) {
        std::memset(image.data() + at, ' ', 32);
        image[at] = status;
        image[at + 1] = static_cast<std::uint8_t>(first);
        std::memset(image.data() + at + 12, 0, 20);
    };
    enum class Expect { None, Stops, Kept, StopsInOrder };
    struct Image {
        std::string what;
        Bytes bytes;
        DiskLayout own;  // of a disk of the table, else blockCount 0
        Expect expect = Expect::None;
    };
    std::vector<Image> images;
    const BuiltInFormats table = builtInFormats();
    for (std::size_t i = 0; i < table.count; ++i) {
        const char* name = table.formats[i].name.data();
        const DiskLayout layout = layoutOfBuiltIn(name);
        const Bytes built =
            buildDisk(geometryOf(name, builderSkew(name)), static_cast<unsigned>(i)).image;
        const RecordPlace place = placeOfRecord(layout, 0);
        const std::uint64_t at =
            layout.format.imageOffset +
            (std::uint64_t{place.sector.track} * layout.format.sectorsPerTrack +
             place.sector.sector) *
                layout.format.sectorSize +
            place.offset;
        const auto nearMiss = [&](const char* what, Expect expect, auto change) {
            Image image{std::string(name) + ", " + what, built, layout, expect};
            change(image.bytes);
            images.push_back(image);
        };
        nearMiss("as built", Expect::Kept, [](Bytes&) {});
        nearMiss("four statuses of no entry", Expect::Stops, [&](Bytes& b) {
            for (std::uint64_t e = 0; e < 4; ++e) {
                entryAt(b, at + 32 * e, 0x7F, 'X');
            }
        });
        nearMiss("a label, three names of control bytes, a bad entry", Expect::StopsInOrder,
                 [&](Bytes& b) {
                     entryAt(b, at, LabelStatus, 'L');
                     for (std::uint64_t e = 1; e < 8; ++e) {
                         entryAt(b, at + 32 * e,
                                 e < 4    ? 3
                                 : e == 4 ? 0x7F
                                          : FreeStatus,
                                 e < 4 ? '\x01' : 'X');
                     }
                 });
        nearMiss("a file, then three bad entries", Expect::Kept, [&](Bytes& b) {
            for (std::uint64_t e = 1; e < 4; ++e) {
                entryAt(b, at + 32 * e, 0x7F, 'X');
            }
        });
        nearMiss("three bad and a free entry, then one bad", Expect::StopsInOrder, [&](Bytes& b) {
            for (std::uint64_t e = 0; e < 8; ++e) {
                entryAt(b, at + 32 * e, e == 3 || e > 4 ? FreeStatus : 0x40, 'X');
            }
        });
    }
    images.push_back({"noise", testsupport::noise(12000, 1), {}, Expect::None});
    images.push_back({"text", testsupport::englishText(9000, 2), {}, Expect::None});
    images.push_back({"noise of a 180K disk", testsupport::noise(184320, 3), {}, Expect::None});
    images.push_back({"machine code", testsupport::machineCode(40000, 4, 30), {}, Expect::None});

    auto state = std::make_unique<DetectionState>();
    std::size_t stopped = 0;
    for (const Image& image : images) {
        common::MemoryInput input(image.bytes.data(), image.bytes.size());
        std::vector<DiskLayout> layouts;
        for (std::size_t i = 0; i < table.count; ++i) {
            layouts.push_back(layoutOfBuiltIn(table.formats[i].name.data()));
        }
        const ProbeGeometries probes = probeGeometries();
        for (std::size_t g = 0; g < probes.count; ++g) {
            const ProbeGeometry& geometry = probes.geometries[g];
            const std::uint64_t track =
                std::uint64_t{geometry.sectorSize} * geometry.sectorsPerTrack;
            for (std::uint32_t reserved = 0; reserved <= 6; ++reserved) {
                for (const std::uint32_t blockSize : {1024u, 2048u, 16384u}) {
                    for (const std::uint32_t entries : {64u, 512u}) {
                        DiskFormat format;
                        format.sectorSize = geometry.sectorSize;
                        format.sectorsPerTrack = geometry.sectorsPerTrack;
                        format.tracks = geometry.tracks != 0
                                            ? geometry.tracks
                                            : static_cast<std::uint32_t>(
                                                  (image.bytes.size() + track - 1) / track);
                        format.reservedTracks = reserved;
                        format.blockSize = blockSize;
                        format.directoryEntries = entries;
                        DiskLayout layout;
                        if (layoutOf(format, layout) == LayoutCheck::Ok) {
                            layouts.push_back(layout);
                        }
                    }
                }
            }
        }
        for (const DiskLayout& layout : layouts) {
            if (!scoringStopsAtPlace(*state, input, layout)) {
                continue;
            }
            ++stopped;
            const DirectoryScore score = scoreDirectory(*state, input, layout);
            EXPECT_EQ(score.fileEntries, 0u)
                << image.what << ": " << layout.format.sectorSize << "x"
                << layout.format.sectorsPerTrack << " off " << layout.format.reservedTracks;
            EXPECT_FALSE(score.eligible) << image.what;
        }
        if (image.expect != Expect::None) {
            const bool inOrder = !image.own.format.skewed || image.own.recordsPerSector > 1;
            const bool expected =
                image.expect == Expect::Stops || (image.expect == Expect::StopsInOrder && inOrder);
            EXPECT_EQ(scoringStopsAtPlace(*state, input, image.own), expected) << image.what;
        }
    }
    EXPECT_GT(stopped, images.size());  // the rule is no empty one
}

// Tools write an image only as far as its last sector in use: a PCW disk of one small file
// is its reserved track, the directory and one block.
TEST(DetectionTest, AnImageCutAfterItsOnlyFileIsFound) {
    diskbuild::DiskBuilder builder(geometryOf("pcw-180k"));
    diskbuild::File file;
    file.name = "TINY";
    file.data = testsupport::englishText(300, 1);
    builder.addFile(file);
    const Bytes image = builder.image(4608 + 3 * 1024);
    const Detection detection = detect(image);
    ASSERT_EQ(detection.outcome, DetectionOutcome::Found);
    const DiskRead read = readDisk(image, detection.layout);
    ASSERT_EQ(read.files.size(), 1u);
    EXPECT_EQ(read.files[0].bytes, file.data);
}

TEST(DetectionTest, AFewBadEntriesDoNotHideTheFormat) {
    diskbuild::DiskBuilder builder(geometryOf("cpc-data"));
    for (int i = 0; i < 8; ++i) {
        diskbuild::File file;
        file.name = "F" + std::to_string(i);
        file.data = testsupport::englishText(1500, static_cast<unsigned>(i));
        builder.addFile(file);
    }
    std::memset(builder.entry(3), 0x7F, 32);
    const Detection detection = detect(builder.image());
    ASSERT_EQ(detection.outcome, DetectionOutcome::Found);
    EXPECT_STREQ(detection.layout.format.name.data(), "cpc-data");
    EXPECT_LT(detection.confidence, 90);
}

// A file whose last two bytes are the sum of the others, low byte first.
Bytes checked(Bytes data) {
    std::uint16_t sum = 0;
    for (std::uint8_t b : data) {
        sum = static_cast<std::uint16_t>(sum + b);
    }
    data.push_back(static_cast<std::uint8_t>(sum & 0xFF));
    data.push_back(static_cast<std::uint8_t>(sum >> 8));
    return data;
}

class SumJudge : public ContentJudge {
  public:
    ContentVerdict judge(const DiskFile& file, common::RandomAccessInput& bytes) override {
        if (std::strstr(file.name.data(), ".CHK") == nullptr || file.size < 2) {
            return ContentVerdict::Unknown;
        }
        Bytes data(static_cast<std::size_t>(file.size));
        if (bytes.readAt(0, data.data(), data.size()) != data.size()) {
            return ContentVerdict::Bad;
        }
        const Bytes body(data.begin(), data.end() - 2);
        return checked(body) == data ? ContentVerdict::Good : ContentVerdict::Bad;
    }
};

// Two directories on one 40 x 9 x 512 disk: the PCW one on track 1, the CPC system one on
// track 2, inside the free blocks of the first; each one's files lie in blocks the other does
// not use. Under each reading the other's area is free space.
Bytes twoDirectories(bool pcwSumsRight) {
    diskbuild::DiskBuilder pcw(geometryOf("pcw-180k"));
    diskbuild::File a;
    a.name = "DATA";
    a.type = "CHK";
    a.data = checked(testsupport::englishText(1500, 1));
    diskbuild::File b = a;
    b.name = "MORE";
    b.data = checked(testsupport::englishText(900, 2));
    if (!pcwSumsRight) {
        b.data[10] ^= 1;
    }
    pcw.addFile(a);  // blocks 2-3
    // PCW block n lies at 4608 + n * 1024, so the CPC directory at 9216 takes PCW blocks 4.5
    // to 6.5: they stay free.
    pcw.startAt(7);
    pcw.addFile(b);
    diskbuild::DiskBuilder cpc(geometryOf("cpc-system"), pcw.image());
    cpc.startAt(20);  // at 9216 + 20 * 1024, far past the PCW files
    a.data = checked(testsupport::englishText(1500, 3));
    b.data = checked(testsupport::englishText(900, 4));
    if (pcwSumsRight) {
        b.data[10] ^= 1;
    }
    cpc.addFile(a);
    cpc.addFile(b);
    return cpc.image();
}

TEST(DetectionTest, TwoFormatsThatReadTheDiskAreRefusedUnlessContentDecides) {
    const Bytes image = twoDirectories(true);
    const Detection refused = detect(image);
    ASSERT_EQ(refused.outcome, DetectionOutcome::Ambiguous);
    const std::string both =
        std::string(refused.layout.format.name.data()) + " " + refused.rival.format.name.data();
    EXPECT_TRUE(both == "pcw-180k cpc-system" || both == "cpc-system pcw-180k") << both;

    SumJudge judge;
    for (const bool pcwRight : {true, false}) {
        const Detection decided = detect(twoDirectories(pcwRight), &judge);
        ASSERT_EQ(decided.outcome, DetectionOutcome::Found) << pcwRight;
        EXPECT_TRUE(decided.byContent);
        EXPECT_STREQ(decided.layout.format.name.data(), pcwRight ? "pcw-180k" : "cpc-system");
        EXPECT_STREQ(decided.rival.format.name.data(), pcwRight ? "cpc-system" : "pcw-180k");
    }
}

// The Altair floppy (skew 17 from sector 0, 256 entries) and 16 x 256 tracks with 64 entries
// put the first record of each file's first block at the same byte: a file of one record
// reads alike under both, one of three records does not.
TEST(DetectionTest, TwoReadingsOfTheSameFilesAreOneAnswerButDifferentFilesStayRefused) {
    for (const std::size_t size : {std::size_t{5}, std::size_t{126}, std::size_t{300}}) {
        diskbuild::DiskBuilder builder(geometryOf("simh-floppy", builderSkew("simh-floppy")));
        diskbuild::File file;
        file.name = "SHORT";
        file.type = "CHK";
        file.data = checked(testsupport::englishText(size, 4));
        builder.addFile(file);
        const Bytes image = builder.image(9 * 32 * 128);  // to the end of the file's track
        const Detection detection = detect(image);
        if (size + 2 <= 128) {  // and its two bytes of sum
            ASSERT_EQ(detection.outcome, DetectionOutcome::Found) << size;
            EXPECT_STREQ(detection.layout.format.name.data(), "simh-floppy");
            const DiskRead read = readDisk(image, detection.layout);
            ASSERT_EQ(read.files.size(), 1u);
            EXPECT_EQ(read.files[0].bytes, file.data);
        } else {
            EXPECT_EQ(detection.outcome, DetectionOutcome::Ambiguous) << size;
            SumJudge judge;
            const Detection decided = detect(image, &judge);
            ASSERT_EQ(decided.outcome, DetectionOutcome::Found);
            EXPECT_STREQ(decided.layout.format.name.data(), "simh-floppy");
        }
    }
}

// An Amstrad format record in the first sector: the format it describes is found by the
// table's name where the table has it, by its own otherwise, and it settles two readings
// that score alike.
TEST(DetectionTest, AnAmstradFormatRecordNamesTheFormatAndSettlesATie) {
    const auto withRecord = [](Bytes image, std::initializer_list<std::uint8_t> described) {
        std::copy(described.begin(), described.end(), image.begin());
        std::fill(image.begin() + static_cast<std::ptrdiff_t>(described.size()), image.begin() + 16,
                  std::uint8_t{0});
        return image;
    };
    {
        const BuiltDisk disk = buildDisk(geometryOf("pcw-720k"), 2);
        const Bytes image =
            withRecord(disk.image, {0x03, 0x81, 0x50, 0x09, 0x02, 0x01, 0x04, 0x04});
        const Detection detection = detect(image);
        ASSERT_EQ(detection.outcome, DetectionOutcome::Found);
        EXPECT_STREQ(detection.layout.format.name.data(), "pcw-720k");
    }
    {
        // 80 tracks of 18 sectors a side, sides alternating, 2 reserved, 4 KB blocks, two of
        // directory: no format of the table.
        const diskbuild::Geometry geometry{.sectorSize = 512,
                                           .sectorsPerTrack = 18,
                                           .tracks = 160,
                                           .blockSize = 4096,
                                           .directoryEntries = 256,
                                           .reservedTracks = 2,
                                           .skew = {},
                                           .imageOffset = 0};
        BuiltDisk disk = buildDisk(geometry, 5);
        disk.image = withRecord(disk.image, {0x03, 0x41, 0x50, 0x12, 0x02, 0x02, 0x05, 0x02});
        const Detection detection = detect(disk.image);
        ASSERT_EQ(detection.outcome, DetectionOutcome::Found);
        EXPECT_STREQ(detection.layout.format.name.data(), "amstrad-format-record");
        EXPECT_EQ(detection.layout.blockCount, 355u);
        expectFiles(disk, detection.layout, "amstrad-format-record");
    }
    {
        // The PCW and CPC readings of twoDirectories score alike; the PCW 180K format record
        // says which it is. A format record of bytes out of range says nothing.
        const Bytes image =
            withRecord(twoDirectories(true), {0x00, 0x00, 0x28, 0x09, 0x02, 0x01, 0x03, 0x02});
        const Detection detection = detect(image);
        ASSERT_EQ(detection.outcome, DetectionOutcome::Found);
        EXPECT_STREQ(detection.layout.format.name.data(), "pcw-180k");
        const Bytes wrong =
            withRecord(twoDirectories(true), {0x00, 0x00, 0x28, 0x09, 0x09, 0x01, 0x03, 0x02});
        EXPECT_EQ(detect(wrong).outcome, DetectionOutcome::Ambiguous);
    }
}

TEST(DetectionTest, AFormatOfADefinitionsFileIsTriedFirst) {
    // 50 tracks of 20 sectors of 128 bytes, skew 3: no geometry of the probe, skewed.
    const char text[] =
        "# a definitions file\n"
        "diskdef odd-skewed\n"
        "  seclen 128\n  tracks 50\n  sectrk 20\n  blocksize 1024\n  maxdir 64\n"
        "  skew 3   # inline comment\n  boottrk 2\n  os 2.2\nend\n";
    std::vector<DiskFormat> formats;
    DiskdefsError error;
    ASSERT_TRUE(readDiskdefs(text, sizeof text - 1, formats, error)) << error.message;
    ASSERT_EQ(formats.size(), 1u);
    diskbuild::Geometry geometry{.sectorSize = 128,
                                 .sectorsPerTrack = 20,
                                 .tracks = 50,
                                 .blockSize = 1024,
                                 .directoryEntries = 64,
                                 .reservedTracks = 2,
                                 .skew = diskbuild::skewTable(20, 3),
                                 .imageOffset = 0};
    const BuiltDisk disk = buildDisk(geometry, 9);
    const Detection withDefinitions = detect(disk.image, nullptr, {formats.data(), formats.size()});
    ASSERT_EQ(withDefinitions.outcome, DetectionOutcome::Found);
    EXPECT_STREQ(withDefinitions.layout.format.name.data(), "odd-skewed");
    expectFiles(disk, withDefinitions.layout, "odd-skewed");
    const Detection untold = detect(disk.image);
    EXPECT_NE(untold.outcome, DetectionOutcome::Found)
        << untold.layout.format.name.data() << " " << untold.score.fileEntries << " "
        << untold.score.score << " " << int{untold.confidence};
}

}  // namespace
}  // namespace cpmfs
