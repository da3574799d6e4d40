#pragma once

// Reading a container's disk as cpmx does: the detection over its sectors as one raw image,
// told the geometry the container holds, then the walk through its index; and a disk of the
// test builder with files on it, to compare the files from the raw image with those from each
// container around it.

#include <memory>
#include <string>
#include <vector>

#include "formats/sector_image/indexed_sectors.h"
#include "tests/cpmfs/disk_test_support.h"
#include "tests/support/test_data.h"
#include "tools/diskimage/image_writers.h"

namespace containertest {

using testsupport::Bytes;

// A container's sector index, on the heap for its size, and what its reader reported of it.
template <typename Report>
struct Indexed {
    std::unique_ptr<sectorimage::SectorIndex> index = std::make_unique<sectorimage::SectorIndex>();
    Report report;
};

// The index that `reader` makes of `image`.
template <typename Report>
Indexed<Report> indexWith(Report (*reader)(common::RandomAccessInput&, sectorimage::SectorIndex&),
                          const Bytes& image) {
    Indexed<Report> indexed;
    common::MemoryInput input(image.data(), image.size());
    indexed.report = reader(input, *indexed.index);
    return indexed;
}

// The CPC's interleave of its nine sectors, as its disks are formatted.
inline const std::vector<std::uint32_t> cpcOrder = {0, 5, 1, 6, 2, 7, 3, 8, 4};

struct ContainerRead {
    cpmfs::Detection detection;
    cpmfs::DiskRead disk;
};

inline cpmfs::DiskRead walkIndexed(common::RandomAccessInput& input,
                                   const sectorimage::SectorIndex& index,
                                   const cpmfs::DiskLayout& layout,
                                   sectorimage::SectorDecoder* decoder = nullptr) {
    sectorimage::IndexedSectors sectors(input, index, layout.format.sectorSize, decoder);
    auto walk = std::make_unique<cpmfs::DiskWalk>();
    cpmfs::DiskRead read;
    if (!cpmfs::openDisk(*walk, layout, sectors)) {
        return read;
    }
    read.summary = walk->summary;
    cpmfs::DiskFile file;
    while (cpmfs::nextFile(*walk, file)) {
        cpmfs::FileRead one;
        one.file = file;
        cpmfs::DiskFileInput bytes(*walk, file);
        one.bytes.resize(static_cast<std::size_t>(file.size));
        const std::size_t got = bytes.readAt(0, one.bytes.data(), one.bytes.size());
        if (got < one.bytes.size()) {
            one.readFailed = true;
            one.bytes.resize(got);
        }
        read.files.push_back(one);
    }
    return read;
}

// Detects the format over the index and walks it.
inline ContainerRead readIndexed(common::RandomAccessInput& input,
                                 const sectorimage::SectorIndex& index,
                                 sectorimage::SectorDecoder* decoder = nullptr) {
    ContainerRead read;
    sectorimage::IndexedImage linear(input, index, decoder);
    auto state = std::make_unique<cpmfs::DetectionState>();
    auto walk = std::make_unique<cpmfs::DiskWalk>();
    const cpmfs::GeometryHint hint{index.geometry.sectorSize, index.geometry.sectorsPerTrack,
                                   &linear};
    read.detection = cpmfs::detectFormat(*state, linear, {}, nullptr, *walk, hint);
    if (read.detection.outcome == cpmfs::DetectionOutcome::Found) {
        read.disk = walkIndexed(input, index, read.detection.layout, decoder);
    }
    return read;
}

// A raw image of the built-in format `name` with files of several sizes and users.
struct BuiltDisk {
    Bytes raw;
    std::vector<diskbuild::File> files;
};

inline BuiltDisk builtDisk(const char* name, std::vector<std::uint32_t> skew = {},
                           unsigned seed = 1) {
    diskbuild::DiskBuilder builder(cpmfs::geometryOf(name, std::move(skew)));
    BuiltDisk disk;
    const std::size_t sizes[] = {1, 128, 1000, 5000, 17000};
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        diskbuild::File file;
        file.user = static_cast<std::uint8_t>(i % 2 == 0 ? 0 : 3);
        file.name = "FILE" + std::to_string(i);
        file.data = testsupport::noise(sizes[i], seed + static_cast<unsigned>(i));
        builder.addFile(file);
        disk.files.push_back(file);
    }
    disk.raw = builder.image();
    return disk;
}

// The files read from a container are those that went in, whole and undamaged.
inline void expectFiles(const cpmfs::DiskRead& read, const std::vector<diskbuild::File>& files,
                        const std::string& what) {
    ASSERT_EQ(read.files.size(), files.size()) << what;
    for (const diskbuild::File& in : files) {
        const std::string name = in.name + "." + in.type;
        bool found = false;
        for (const cpmfs::FileRead& out : read.files) {
            if (name == out.file.name.data() && out.file.user == in.user) {
                found = true;
                EXPECT_EQ(out.file.damage, cpmfs::FileDamage::None) << what << " " << name;
                EXPECT_FALSE(out.readFailed) << what << " " << name;
                EXPECT_EQ(out.bytes, in.data) << what << " " << name << ": "
                                              << testsupport::firstDifference(in.data, out.bytes);
            }
        }
        EXPECT_TRUE(found) << what << " " << name;
    }
}

// The file of the read named `name`, or null.
inline const cpmfs::FileRead* fileNamed(const cpmfs::DiskRead& read, const std::string& name) {
    for (const cpmfs::FileRead& f : read.files) {
        if (name == f.file.name.data()) {
            return &f;
        }
    }
    return nullptr;
}

}  // namespace containertest
