// The bytes are a raw disk image: its format detected from the directory, then every file
// walked and read whole, in pieces; and the same bytes walked under three fixed layouts (a
// skewed one of 8-bit pointers, one of 16-bit pointers, one whose entries hold two logical
// extents), whatever the detection found. What
// the walk gives is checked against the layout: users of 0-31, names of 7-bit characters,
// never more bytes than a file's size.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "formats/cpmfs/detection.h"
#include "formats/cpmfs/disk_walk.h"

namespace {

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

cpmfs::DetectionState detectionState;
cpmfs::DiskWalk walk;
std::uint8_t piece[777];

void walkAll(common::RandomAccessInput& input, const cpmfs::DiskLayout& layout) {
    cpmfs::RawImageSectors sectors(input, layout);
    if (!cpmfs::openDisk(walk, layout, sectors)) {
        return;
    }
    cpmfs::DiskFile file;
    std::uint32_t files = 0;
    while (cpmfs::nextFile(walk, file)) {
        check(++files <= layout.directoryEntries);
        check(file.user <= cpmfs::MaxUser);
        for (const char* c = file.name.data(); *c != '\0'; ++c) {
            check(static_cast<unsigned char>(*c) < 0x80);
        }
        cpmfs::DiskFileInput bytes(walk, file);
        std::uint64_t offset = 0;
        while (offset < file.size) {
            const std::size_t got = bytes.readAt(offset, piece, sizeof piece);
            check(got <= sizeof piece && offset + got <= file.size);
            if (got == 0) {
                break;
            }
            offset += got;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    common::MemoryInput input(data, size);
    const cpmfs::Detection detection =
        cpmfs::detectFormat(detectionState, input, {}, nullptr, walk);
    if (detection.outcome == cpmfs::DetectionOutcome::Found) {
        check(detection.confidence <= 100);
        walkAll(input, detection.layout);
    }
    for (const char* name : {"ibm-3740", "pcw-720k", "kaypro-4"}) {
        cpmfs::DiskLayout layout;
        if (cpmfs::layoutOf(*cpmfs::findBuiltInFormat(name), layout) == cpmfs::LayoutCheck::Ok) {
            walkAll(input, layout);
        }
    }
    return 0;
}
