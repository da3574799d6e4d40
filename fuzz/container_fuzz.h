#pragma once

// What every container's fuzz target does with the index it built: checks that the index
// stays inside its storage, reads every slot of every track at several sector sizes (every
// read of a good sector must lie inside the input), and runs the detection and the walk over
// the sectors as a raw image, as cpmx does.

#include <array>
#include <cstdint>
#include <cstdlib>

#include "common/byte_stream.h"
#include "formats/cpmfs/detection.h"
#include "formats/cpmfs/disk_walk.h"
#include "formats/sector_image/indexed_sectors.h"

namespace containerfuzz {

inline void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

inline sectorimage::SectorIndex sectorIndex;
inline cpmfs::DetectionState detectionState;
inline cpmfs::DiskWalk walk;

inline void exercise(common::RandomAccessInput& input, const sectorimage::SectorIndex& index,
                     sectorimage::SectorDecoder* decoder = nullptr) {
    check(index.sectorCount <= sectorimage::MaxIndexedSectors);
    for (std::uint32_t i = 0; i < index.sectorCount; ++i) {
        const sectorimage::IndexedSector& sector = index.sectors[i];
        // An encoded sector's stored bytes are its encoding's, which may be more.
        check(sector.storedBytes <= sector.size || sector.encoding != sectorimage::StoredAsIs);
        if ((sector.flags & (sectorimage::NoData | sectorimage::Filled)) == 0) {
            check(sector.offset + sector.storedBytes <= input.size() || sector.storedBytes == 0);
        }
    }
    const sectorimage::HeldGeometry& geometry = index.geometry;
    std::array<std::uint8_t, 2 * 8192> bytes{};
    for (const std::uint32_t size : {128u, 512u, 1024u}) {
        sectorimage::IndexedSectors sectors(input, index, size, decoder);
        const std::uint32_t tracks = geometry.cylinders * geometry.heads;
        for (std::uint32_t t = 0; t < tracks && t < 8; ++t) {
            for (std::uint32_t s = 0; s < 4; ++s) {
                sectors.read({t, s}, 0, bytes.data(), size);
                sectors.stateOf({t, s});
            }
            sectors.read({t, 1}, size / 2, bytes.data(), 2 * size);
        }
    }
    sectorimage::IndexedImage linear(input, index, decoder);
    const cpmfs::GeometryHint hint{geometry.sectorSize, geometry.sectorsPerTrack, &linear};
    const cpmfs::Detection detection =
        cpmfs::detectFormat(detectionState, linear, {}, nullptr, walk, hint);
    if (detection.outcome != cpmfs::DetectionOutcome::Found) {
        return;
    }
    sectorimage::IndexedSectors sectors(input, index, detection.layout.format.sectorSize, decoder);
    if (!cpmfs::openDisk(walk, detection.layout, sectors)) {
        return;
    }
    cpmfs::DiskFile file;
    while (cpmfs::nextFile(walk, file)) {
        cpmfs::DiskFileInput data(walk, file);
        std::uint64_t offset = 0;
        while (offset < file.size) {
            const std::size_t got = data.readAt(offset, bytes.data(), bytes.size());
            if (got == 0) {
                break;
            }
            offset += got;
        }
    }
}

}  // namespace containerfuzz
