#pragma once

// What the walk gives back from an image, file by file, for comparing with what went in.

#include <memory>
#include <string>
#include <vector>

#include "common/byte_stream.h"
#include "formats/cpmfs/detection.h"
#include "formats/cpmfs/disk_walk.h"
#include "tests/support/test_support.h"
#include "tools/cpmdisk/disk_builder.h"

namespace cpmfs {

struct FileRead {
    DiskFile file;
    testsupport::Bytes bytes;  // read in pieces of `piece` bytes at a time
    bool readFailed = false;
};

struct DiskRead {
    DirectorySummary summary;
    std::vector<FileRead> files;
};

inline DiskRead readDisk(const testsupport::Bytes& image, const DiskLayout& layout,
                         std::size_t piece = 4096) {
    common::MemoryInput input(image.data(), image.size());
    RawImageSectors sectors(input, layout);
    auto walk = std::make_unique<DiskWalk>();
    DiskRead read;
    if (!openDisk(*walk, layout, sectors)) {
        return read;
    }
    read.summary = walk->summary;
    DiskFile file;
    while (nextFile(*walk, file)) {
        FileRead one;
        one.file = file;
        DiskFileInput bytes(*walk, file);
        one.bytes.resize(static_cast<std::size_t>(file.size));
        std::size_t done = 0;
        while (done < one.bytes.size()) {
            const std::size_t want = std::min(piece, one.bytes.size() - done);
            const std::size_t got = bytes.readAt(done, one.bytes.data() + done, want);
            done += got;
            if (got < want) {
                one.readFailed = true;
                one.bytes.resize(done);
                break;
            }
        }
        read.files.push_back(one);
    }
    return read;
}

inline DiskLayout layoutOfBuiltIn(const char* name) {
    DiskLayout layout;
    const DiskFormat* format = findBuiltInFormat(name);
    if (format != nullptr) {
        layoutOf(*format, layout);
    }
    return layout;
}

inline Detection detect(const testsupport::Bytes& image, ContentJudge* judge = nullptr,
                        FormatList defined = {}) {
    common::MemoryInput input(image.data(), image.size());
    auto state = std::make_unique<DetectionState>();
    auto walk = std::make_unique<DiskWalk>();
    return detectFormat(*state, input, defined, judge, *walk);
}

// The builder's geometry for a format of the table, its skew given by the test.
inline diskbuild::Geometry geometryOf(const char* name, std::vector<std::uint32_t> skew = {}) {
    const DiskFormat* format = findBuiltInFormat(name);
    diskbuild::Geometry geometry;
    geometry.sectorSize = format->sectorSize;
    geometry.sectorsPerTrack = format->sectorsPerTrack;
    geometry.tracks = format->tracks;
    geometry.blockSize = format->blockSize;
    geometry.directoryEntries = format->directoryEntries;
    geometry.reservedTracks = format->reservedTracks;
    geometry.imageOffset = static_cast<std::uint32_t>(format->imageOffset);
    geometry.skew = std::move(skew);
    return geometry;
}

}  // namespace cpmfs
