// The walk of a disk's files over images of the test builder: sizes and extents under every
// pointer width and extent mask, users and attributes, holes, labels, stamps and password
// entries, and each kind of damage spoiling only its file.

#include "formats/cpmfs/disk_walk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "tests/cpmfs/disk_test_support.h"
#include "tests/support/test_data.h"

namespace cpmfs {
namespace {

using testsupport::Bytes;

// The builder's own skew tables for the skewed formats.
std::vector<std::uint32_t> skewOf(const char* name) {
    if (std::strcmp(name, "ibm-3740") == 0) {
        return diskbuild::skewTable(26, 6);
    }
    return {};
}

TEST(DiskWalkTest, SizesAndExtentsUnderEveryPointerWidthAndExtentMask) {
    // ibm-3740: 1 KB blocks, 8-bit pointers, one extent an entry, skewed; kaypro-4: 2 KB,
    // 8-bit, two extents an entry; pcw-720k: 2 KB, 16-bit, one; simh-hdsk: 4 KB, 16-bit, two.
    const char* formats[] = {"ibm-3740", "kaypro-4", "pcw-720k", "simh-hdsk"};
    const std::size_t sizes[] = {0, 1, 127, 128, 129, 16383, 16384, 16385, 32769, 70000, 50001};
    for (const char* name : formats) {
        diskbuild::DiskBuilder builder(geometryOf(name, skewOf(name)));
        std::vector<Bytes> contents;
        for (std::size_t i = 0; i < std::size(sizes); ++i) {
            diskbuild::File file;
            file.name = "F" + std::to_string(i);
            file.data = testsupport::noise(sizes[i], static_cast<unsigned>(i + 1));
            contents.push_back(file.data);
            builder.addFile(file);
        }
        const DiskLayout layout = layoutOfBuiltIn(name);
        ASSERT_EQ(layout.widePointers, builder.widePointers()) << name;
        ASSERT_EQ(layout.extentMask, builder.extentMask()) << name;
        for (const std::size_t piece : {std::size_t{4096}, std::size_t{37}}) {
            const DiskRead read = readDisk(builder.image(), layout, piece);
            ASSERT_EQ(read.files.size(), std::size(sizes)) << name;
            for (const FileRead& f : read.files) {
                const std::size_t i = static_cast<std::size_t>(std::stoi(f.file.name.data() + 1));
                EXPECT_EQ(f.file.damage, FileDamage::None) << name << " " << f.file.name.data();
                EXPECT_EQ(f.file.records, (sizes[i] + 127) / 128) << name << " " << i;
                EXPECT_EQ(f.file.size, sizes[i]) << name << " " << i;
                EXPECT_FALSE(f.readFailed) << name << " " << i;
                EXPECT_EQ(f.bytes, contents[i])
                    << name << " " << i << " piece " << piece << ": "
                    << testsupport::firstDifference(contents[i], f.bytes);
            }
        }
    }
}

TEST(DiskWalkTest, UsersAttributesAndNamesInOrder) {
    diskbuild::DiskBuilder builder(geometryOf("pcw-180k"));
    struct {
        std::uint8_t user;
        const char* name;
        const char* type;
        bool readOnly, system, archived;
    } const files[] = {
        {31, "LAST", "COM", false, false, false}, {0, "ZED", "", true, false, false},
        {5, "MID", "TXT", false, true, true},     {0, "ALPHA", "BAS", false, false, false},
        {16, "HIGH", "DAT", false, false, false},
    };
    for (const auto& f : files) {
        diskbuild::File file;
        file.user = f.user;
        file.name = f.name;
        file.type = f.type;
        file.readOnly = f.readOnly;
        file.system = f.system;
        file.archived = f.archived;
        file.data = testsupport::englishText(300, f.user);
        builder.addFile(file);
    }
    builder.entry(4)[1] |= 0x80;  // F1 of HIGH.DAT: an attribute of the user's own
    const DiskRead read = readDisk(builder.image(), layoutOfBuiltIn("pcw-180k"));
    ASSERT_EQ(read.files.size(), 5u);
    const struct {
        std::uint8_t user;
        const char* name;
        std::uint8_t attributes;
    } expected[] = {{0, "ALPHA.BAS", 0},
                    {0, "ZED", ReadOnly},
                    {5, "MID.TXT", System | Archived},
                    {16, "HIGH.DAT", 1 << UserAttributeShift},
                    {31, "LAST.COM", 0}};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(read.files[i].file.user, expected[i].user) << i;
        EXPECT_STREQ(read.files[i].file.name.data(), expected[i].name) << i;
        EXPECT_EQ(read.files[i].file.attributes, expected[i].attributes) << i;
    }
}

TEST(DiskWalkTest, AZeroPointerIsAHoleThatReadsAsZeros) {
    diskbuild::DiskBuilder builder(geometryOf("cpc-data"));
    diskbuild::File file;
    file.data = testsupport::noise(5000, 3);
    file.holes = {1, 3};  // of its five 1 KB blocks
    builder.addFile(file);
    const DiskRead read = readDisk(builder.image(), layoutOfBuiltIn("cpc-data"));
    ASSERT_EQ(read.files.size(), 1u);
    const FileRead& f = read.files[0];
    EXPECT_TRUE(f.file.holes);
    EXPECT_EQ(f.file.damage, FileDamage::None);
    Bytes expected = file.data;
    std::fill(expected.begin() + 1024, expected.begin() + 2048, 0);
    std::fill(expected.begin() + 3072, expected.begin() + 4096, 0);
    EXPECT_EQ(f.bytes, expected) << testsupport::firstDifference(expected, f.bytes);
}

// 17898 is 1 January 2027; 22:33 in BCD is 22 33.
constexpr diskbuild::Stamp Created{.day = 17898, .hour = 22, .minute = 33};
constexpr diskbuild::Stamp Updated{.day = 17900, .hour = 9, .minute = 5};

TEST(DiskWalkTest, LabelStampsAndPasswordEntriesOfCpm3) {
    DiskFormat format = *findBuiltInFormat("pcw-180k");
    format.operatingSystem = OperatingSystem::Cpm3;
    DiskLayout layout;
    ASSERT_EQ(layoutOf(format, layout), LayoutCheck::Ok);
    for (const std::uint8_t mode : {std::uint8_t{0x31}, std::uint8_t{0x61}}) {  // create or access
        diskbuild::DiskBuilder builder(geometryOf("pcw-180k"));
        builder.useStampEntries();
        builder.addLabel("MYDISK", mode, Created, Updated);
        diskbuild::File file;
        file.name = "STAMPED";
        file.type = "";
        file.data = testsupport::englishText(3000, 1);
        file.created = Created;
        file.updated = Updated;
        builder.addFile(file);
        builder.addPasswordEntry(0, "STAMPED", "", 0x80);
        diskbuild::File plain;
        plain.name = "PLAIN";
        plain.data = testsupport::englishText(100, 2);
        builder.addFile(plain);

        const DiskRead read = readDisk(builder.image(), layout);
        EXPECT_TRUE(read.summary.label.present);
        EXPECT_STREQ(read.summary.label.name.data(), "MYDISK");
        EXPECT_EQ(read.summary.label.created.day, Created.day);
        EXPECT_EQ(read.summary.passwordEntries, 1u);
        EXPECT_EQ(read.summary.stampEntries, 16u);
        ASSERT_EQ(read.files.size(), 2u);  // the password entry is no file
        const DiskFile& stamped = read.files[1].file;
        ASSERT_STREQ(stamped.name.data(), "STAMPED");
        const Stamp& first = mode == 0x31 ? stamped.created : stamped.accessed;
        EXPECT_EQ(first.day, Created.day) << int{mode};
        EXPECT_EQ(first.hour, 22);
        EXPECT_EQ(first.minute, 33);
        EXPECT_EQ(stamped.updated.day, Updated.day);
        EXPECT_EQ(stamped.updated.minute, 5);
        EXPECT_EQ(read.files[0].file.created.day, 0);  // PLAIN has none
        EXPECT_EQ(read.files[1].bytes, file.data);
    }
}

TEST(DiskWalkTest, StampEntriesWithoutALabelAndUsersSixteenOnAsFiles) {
    // P2DOS stamps: the same stamp entries, no label; statuses 16-31 are users.
    diskbuild::DiskBuilder builder(geometryOf("pcw-180k"));
    builder.useStampEntries();
    diskbuild::File file;
    file.user = 20;
    file.name = "P2";
    file.data = testsupport::englishText(200, 4);
    file.created = Created;
    file.updated = Updated;
    builder.addFile(file);
    const DiskRead read = readDisk(builder.image(), layoutOfBuiltIn("pcw-180k"));
    ASSERT_EQ(read.files.size(), 1u);
    EXPECT_EQ(read.files[0].file.user, 20);
    EXPECT_EQ(read.files[0].file.created.day, Created.day);
    EXPECT_EQ(read.files[0].file.updated.day, Updated.day);
}

// Each case spoils one file of four; the others come out whole.
TEST(DiskWalkTest, DamageSpoilsOnlyTheFilesItTouches) {
    struct DamageCase {
        const char* what;
        // Changes the image; entries 0-4 hold A, 5 B, 6 C and 7-8 D.
        void (*spoil)(diskbuild::DiskBuilder&, std::optional<std::size_t>& cut);
        const char* spoiled;  // the file spoiled, or "" for none
        FileDamage damage;
        std::uint32_t where;  // the block, extent, or track of the sector
    };
    const DamageCase cases[] = {
        {"pointer past DSM", [](diskbuild::DiskBuilder& b, auto&) { b.entry(5)[16] = 250; },
         "B.DAT", FileDamage::BlockOutOfRange, 250},
        {"pointer on the directory", [](diskbuild::DiskBuilder& b, auto&) { b.entry(5)[16] = 1; },
         "B.DAT", FileDamage::BlockOnDirectory, 1},
        {"block shared", [](diskbuild::DiskBuilder& b, auto&) { b.entry(6)[16] = b.entry(5)[16]; },
         "B.DAT", FileDamage::BlockShared, 0},
        {"extent missing", [](diskbuild::DiskBuilder& b, auto&) { b.entry(2)[0] = 0xE5; }, "A.DAT",
         FileDamage::ExtentMissing, 2},
        {"extent twice",
         [](diskbuild::DiskBuilder& b, auto&) {
             std::memcpy(b.entry(20), b.entry(2), 32);
             b.entry(20)[16] = 200;  // its own block, so that only the extent is wrong
             std::memset(b.entry(20) + 17, 0, 15);
         },
         "A.DAT", FileDamage::ExtentTwice, 2},
        {"entry of bad bytes",
         [](diskbuild::DiskBuilder& b, auto&) { std::memset(b.entry(30), 0x40, 32); }, "",
         FileDamage::None, 0},
        {"image cut in D's data",
         [](diskbuild::DiskBuilder& b, auto& cut) {
             // After the track of D's first record: the tracks after it hold D's data only.
             constexpr std::size_t Track = 26 * 128;
             const std::uint8_t* first = b.block(b.entry(7)[16]);
             const auto offset = static_cast<std::size_t>(first - b.block(0));
             cut = 2 * Track + (offset / Track + 1) * Track;
         },
         "D.DAT", FileDamage::SectorMissing, 0},
    };
    for (const DamageCase& c : cases) {
        diskbuild::DiskBuilder builder(geometryOf("ibm-3740", diskbuild::skewTable(26, 6)));
        std::vector<Bytes> contents;
        for (const char* name : {"A", "B", "C", "D"}) {
            diskbuild::File file;
            file.name = name;
            file.data = testsupport::noise(name[0] == 'A'   ? 70000
                                           : name[0] == 'D' ? 20000
                                                            : 3000,
                                           static_cast<unsigned>(name[0]));
            contents.push_back(file.data);
            builder.addFile(file);
        }
        std::optional<std::size_t> cut;
        c.spoil(builder, cut);
        const DiskRead read = readDisk(builder.image(cut), layoutOfBuiltIn("ibm-3740"));
        ASSERT_EQ(read.files.size(), 4u) << c.what;
        for (std::size_t i = 0; i < 4; ++i) {
            const FileRead& f = read.files[i];
            const bool spoiled = std::strcmp(f.file.name.data(), c.spoiled) == 0 ||
                                 (c.damage == FileDamage::BlockShared &&
                                  std::strcmp(f.file.name.data(), "C.DAT") == 0);
            if (!spoiled) {
                EXPECT_EQ(f.file.damage, FileDamage::None) << c.what << " " << f.file.name.data();
                EXPECT_EQ(f.bytes, contents[i]) << c.what << " " << f.file.name.data();
                continue;
            }
            EXPECT_EQ(f.file.damage, c.damage) << c.what << " " << f.file.name.data();
            if (c.damage == FileDamage::BlockOutOfRange ||
                c.damage == FileDamage::BlockOnDirectory) {
                EXPECT_EQ(f.file.damageBlock, c.where) << c.what;
            }
            if (c.damage == FileDamage::ExtentMissing || c.damage == FileDamage::ExtentTwice) {
                EXPECT_EQ(f.file.damageExtent, c.where) << c.what;
            }
            if (c.damage == FileDamage::SectorMissing) {
                EXPECT_TRUE(f.readFailed) << c.what;
            }
        }
        if (std::strcmp(c.what, "entry of bad bytes") == 0) {
            EXPECT_EQ(read.summary.badEntries, 1u);
        }
    }
}

// Systems that write one logical extent per entry where the mask allows more, X counting
// extents (0, 1, 2 ...) or stepping by EXM + 1 (0, 2, 4 ... ): read whole, and found untold;
// an entry taken out of the middle is still an extent missing.
TEST(DiskWalkTest, OneExtentPerEntryReadsWholeAndAMissingOneIsStillMissing) {
    diskbuild::Geometry extentMask3 = geometryOf("pcw-720k");  // 4 KB blocks, DSM < 256
    extentMask3.blockSize = 4096;
    extentMask3.directoryEntries = 128;
    struct Case {
        const char* what;
        diskbuild::Geometry geometry;
        DiskFormat format;
    };
    DiskFormat mask3 = *findBuiltInFormat("pcw-720k");
    mask3.blockSize = 4096;
    mask3.directoryEntries = 128;
    const Case cases[] = {
        {"kaypro-4", geometryOf("kaypro-4"), *findBuiltInFormat("kaypro-4")},
        {"simh-hdsk", geometryOf("simh-hdsk"), *findBuiltInFormat("simh-hdsk")},
        {"4k blocks, mask 3", extentMask3, mask3},
    };
    const std::size_t sizes[] = {16384, 40000, 49152, 70000, 100};
    for (const Case& c : cases) {
        DiskLayout layout;
        ASSERT_EQ(layoutOf(c.format, layout), LayoutCheck::Ok) << c.what;
        ASSERT_GT(layout.extentMask, 0) << c.what;
        for (const std::uint32_t step : {0u, layout.extentMask + 1u}) {
            for (const bool takeOne : {false, true}) {
                diskbuild::DiskBuilder builder(c.geometry);
                std::vector<Bytes> contents;
                std::vector<diskbuild::Placed> placed;
                for (std::size_t i = 0; i < std::size(sizes); ++i) {
                    diskbuild::File file;
                    file.name = "F" + std::to_string(i);
                    file.data = testsupport::noise(sizes[i], static_cast<unsigned>(i + 7));
                    file.oneExtentPerEntry = true;
                    file.extentStep = step;
                    contents.push_back(file.data);
                    placed.push_back(builder.addFile(file));
                }
                if (takeOne) {
                    builder.entry(placed[3].entries[1])[0] = 0xE5;  // 70000: its second
                }
                const std::string what = std::string(c.what) + " step " + std::to_string(step);
                const DiskRead read = readDisk(builder.image(), layout, 1000);
                ASSERT_EQ(read.files.size(), std::size(sizes)) << what;
                for (const FileRead& f : read.files) {
                    const auto i = static_cast<std::size_t>(std::stoi(f.file.name.data() + 1));
                    if (takeOne && i == 3) {
                        EXPECT_EQ(f.file.damage, FileDamage::ExtentMissing) << what;
                        EXPECT_EQ(f.file.damageExtent, 1u) << what;
                        continue;
                    }
                    EXPECT_EQ(f.file.damage, FileDamage::None) << what << " " << i;
                    EXPECT_EQ(f.file.size, sizes[i]) << what << " " << i;
                    EXPECT_EQ(f.bytes, contents[i])
                        << what << " " << i << ": "
                        << testsupport::firstDifference(contents[i], f.bytes);
                }
                if (!takeOne && std::strcmp(c.what, "kaypro-4") == 0) {
                    const Detection detection = detect(builder.image());
                    ASSERT_EQ(detection.outcome, DetectionOutcome::Found) << what;
                    EXPECT_STREQ(detection.layout.format.name.data(), "kaypro-4") << what;
                    EXPECT_EQ(detection.score.holes, 0u) << what;
                }
            }
        }
    }
}

// DateStamper: the stamp file's create, access and modify dates for each file's first entry;
// a stamp file out of place or damaged is passed over whole with the reason, and the files
// still read.
TEST(DiskWalkTest, DateStamperStampsAndAStampFilePassedOverWhenDamaged) {
    struct Case {
        const char* what;
        void (*spoil)(diskbuild::DiskBuilder&);
        bool read;  // the stamps are read
    };
    const Case cases[] = {
        {"sound", [](diskbuild::DiskBuilder&) {}, true},
        {"a wrong sum", [](diskbuild::DiskBuilder& b) { b.dateStamperSlot(7)[15] ^= 1; }, false},
        {"wrong letters",
         [](diskbuild::DiskBuilder& b) {
             b.dateStamperSlot(9)[15] = 'X';
             b.sealDateStamper();
         },
         false},
        {"too short", [](diskbuild::DiskBuilder& b) { b.entry(0)[15] = 4; }, false},
        {"not in the first blocks", [](diskbuild::DiskBuilder& b) { b.entry(0)[16] = 150; }, false},
        {"not the first entry",
         [](diskbuild::DiskBuilder& b) {
             std::memcpy(b.entry(10), b.entry(0), 32);
             std::memset(b.entry(0), 0xE5, 32);
         },
         false},
        {"noise",
         [](diskbuild::DiskBuilder& b) {
             std::mt19937 random(5);
             for (std::uint32_t i = 0; i < 64; ++i) {
                 for (std::uint32_t j = 0; j < 16; ++j) {
                     b.dateStamperSlot(i)[j] = static_cast<std::uint8_t>(random());
                 }
             }
         },
         false},
        {"dates of noise, sums right",
         [](diskbuild::DiskBuilder& b) {
             std::mt19937 random(6);
             for (std::uint32_t i = 0; i < 64; ++i) {
                 for (std::uint32_t j = 0; j < 15; ++j) {
                     b.dateStamperSlot(i)[j] = static_cast<std::uint8_t>(random());
                 }
             }
             b.sealDateStamper();
         },
         true},
    };
    for (const Case& c : cases) {
        diskbuild::DiskBuilder builder(geometryOf("kaypro-2"));
        builder.useDateStamper();
        diskbuild::File a;
        a.name = "A";
        a.data = testsupport::noise(40000, 1);  // three entries: stamps of the first
        a.dsCreated = diskbuild::DateStamp{2027, 1, 1, 22, 33};
        a.dsAccessed = diskbuild::DateStamp{1999, 12, 31, 23, 59};
        a.dsModified = diskbuild::DateStamp{2000, 2, 29, 0, 1};
        builder.addFile(a);
        diskbuild::File b;
        b.name = "B";
        b.data = testsupport::noise(300, 2);
        b.dsModified = diskbuild::DateStamp{1978, 1, 1, 12, 0};
        builder.addFile(b);
        diskbuild::File none;  // no stamps: zeros
        none.name = "C";
        none.data = testsupport::noise(10, 3);
        builder.addFile(none);
        c.spoil(builder);
        const DiskRead read = readDisk(builder.image(), layoutOfBuiltIn("kaypro-2"));
        EXPECT_EQ(read.summary.dateStamper, c.read) << c.what;
        EXPECT_EQ(read.summary.dateStamperNote == nullptr, c.read) << c.what;
        std::size_t found = 0;
        for (const FileRead& f : read.files) {
            const std::string name = f.file.name.data();
            if (name == "!!!TIME&.DAT") {
                continue;
            }
            ++found;
            EXPECT_EQ(f.file.damage, FileDamage::None) << c.what << " " << name;
            EXPECT_EQ(f.bytes, name == "A.DAT"   ? a.data
                               : name == "B.DAT" ? b.data
                                                 : none.data)
                << c.what << " " << name;
            if (std::strcmp(c.what, "sound") != 0) {
                if (!c.read) {
                    EXPECT_EQ(f.file.created.day, 0) << c.what;
                    EXPECT_EQ(f.file.updated.day, 0) << c.what;
                }
                continue;
            }
            if (name == "A.DAT") {
                EXPECT_EQ(f.file.created.day, 17898);
                EXPECT_EQ(f.file.created.hour, 22);
                EXPECT_EQ(f.file.created.minute, 33);
                EXPECT_EQ(f.file.accessed.day, 8035);
                EXPECT_EQ(f.file.accessed.hour, 23);
                EXPECT_EQ(f.file.updated.day, 8095);
                EXPECT_EQ(f.file.updated.minute, 1);
            } else if (name == "B.DAT") {
                EXPECT_EQ(f.file.created.day, 0);
                EXPECT_EQ(f.file.updated.day, 1);
                EXPECT_EQ(f.file.updated.hour, 12);
            } else {
                EXPECT_EQ(f.file.created.day, 0);
                EXPECT_EQ(f.file.accessed.day, 0);
                EXPECT_EQ(f.file.updated.day, 0);
            }
        }
        EXPECT_EQ(found, 3u) << c.what;
    }
}

TEST(DiskWalkTest, AnErasedEntryIsNoFile) {
    diskbuild::DiskBuilder builder(geometryOf("cpc-data"));
    diskbuild::File file;
    file.data = testsupport::englishText(500, 1);
    builder.addFile(file);
    file.name = "GONE";
    builder.addFile(file);
    builder.entry(1)[0] = 0xE5;
    const DiskRead read = readDisk(builder.image(), layoutOfBuiltIn("cpc-data"));
    ASSERT_EQ(read.files.size(), 1u);
    EXPECT_STREQ(read.files[0].file.name.data(), "FILE.DAT");
}

// Erased entries, asked for: one whose blocks are free comes back whole; one whose block a
// live file took since is gone; one with an extent erased again is less sure; never
// without asking.
TEST(DiskWalkTest, ErasedFilesWhenAskedForWithAConfidence) {
    diskbuild::DiskBuilder builder(geometryOf("cpc-data"));
    diskbuild::File kept;
    kept.name = "KEPT";
    kept.data = testsupport::englishText(3000, 1);
    builder.addFile(kept);
    diskbuild::File whole = kept;
    whole.name = "WHOLE";
    whole.data = testsupport::englishText(2500, 2);
    const diskbuild::Placed wholePlaced = builder.addFile(whole);
    diskbuild::File reused = kept;
    reused.name = "REUSED";
    reused.data = testsupport::englishText(1000, 3);
    const diskbuild::Placed reusedPlaced = builder.addFile(reused);
    diskbuild::File parted = kept;
    parted.name = "PARTED";
    parted.data = testsupport::englishText(40000, 4);  // three entries of 1 KB blocks
    const diskbuild::Placed partedPlaced = builder.addFile(parted);
    for (const diskbuild::Placed* erased : {&wholePlaced, &reusedPlaced, &partedPlaced}) {
        for (const std::uint32_t entry : erased->entries) {
            builder.entry(entry)[0] = 0xE5;
        }
    }
    std::memset(builder.entry(partedPlaced.entries[1]), 0xE5, 32);  // its middle extent's entry
    // A live file written since, into REUSED's block.
    builder.startAt(reusedPlaced.blocks[0]);
    diskbuild::File later = kept;
    later.name = "LATER";
    later.data = testsupport::englishText(500, 5);
    builder.addFile(later);

    const DiskLayout layout = layoutOfBuiltIn("cpc-data");
    EXPECT_EQ(readDisk(builder.image(), layout).files.size(), 2u);  // KEPT and LATER
    const Bytes image = builder.image();
    common::MemoryInput whole_input(image.data(), image.size());
    RawImageSectors sectors(whole_input, layout);
    auto walk = std::make_unique<DiskWalk>();
    walk->withErased = true;
    ASSERT_TRUE(openDisk(*walk, layout, sectors));
    std::vector<DiskFile> erased;
    DiskFile file;
    while (nextFile(*walk, file)) {
        if (file.erased) {
            erased.push_back(file);
        }
    }
    ASSERT_EQ(erased.size(), 2u);  // PARTED and WHOLE; REUSED is gone
    EXPECT_STREQ(erased[0].name.data(), "PARTED.DAT");
    EXPECT_EQ(erased[0].confidence, 60);
    EXPECT_EQ(erased[0].damage, FileDamage::None);
    EXPECT_STREQ(erased[1].name.data(), "WHOLE.DAT");
    EXPECT_EQ(erased[1].confidence, 100);
    EXPECT_EQ(erased[1].user, 0);
    DiskFileInput bytes(*walk, erased[1]);
    Bytes back(static_cast<std::size_t>(erased[1].size));
    ASSERT_EQ(bytes.readAt(0, back.data(), back.size()), back.size());
    EXPECT_EQ(back, whole.data);
}

// Directories of random bytes, and of random entries that look like files: the walk ends,
// every read stays inside its file, and nothing crashes.
TEST(DiskWalkTest, HostileDirectoriesEndAndStayInBounds) {
    std::mt19937 random(7);
    for (const char* name : {"ibm-3740", "pcw-720k"}) {
        const DiskLayout layout = layoutOfBuiltIn(name);
        for (int round = 0; round < 40; ++round) {
            Bytes image = testsupport::noise(
                static_cast<std::size_t>(layout.diskBytes / static_cast<unsigned>(1 + round % 3)),
                static_cast<unsigned>(round));
            // Half the rounds: plausible statuses and names, so that entries become files.
            if (round % 2 == 0) {
                diskbuild::DiskBuilder builder(geometryOf(name, skewOf(name)), image);
                for (std::uint32_t e = 0; e < layout.directoryEntries; ++e) {
                    std::uint8_t* bytes = builder.entry(e);
                    bytes[0] = static_cast<std::uint8_t>(random() % 4);
                    for (int i = 1; i < 12; ++i) {
                        bytes[i] = static_cast<std::uint8_t>('A' + random() % 3);
                    }
                    bytes[12] = static_cast<std::uint8_t>(random() % 32);
                    bytes[14] = static_cast<std::uint8_t>(random() % 2);
                    bytes[15] = static_cast<std::uint8_t>(random() % 129);
                }
                image = builder.image(image.size());
            }
            const DiskRead read = readDisk(image, layout, 1000);
            for (const FileRead& f : read.files) {
                EXPECT_LE(f.bytes.size(), f.file.size);
            }
        }
    }
}

}  // namespace
}  // namespace cpmfs
