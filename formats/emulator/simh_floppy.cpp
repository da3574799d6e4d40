#include "formats/emulator/simh_floppy.h"

#include <algorithm>

namespace emulator {

bool mayBeSimhFloppy(std::uint64_t size) {
    return size > 0 && size % FrameSize == 0 && size <= MaxFloppyBytes;
}

void indexSimhFloppy(common::RandomAccessInput& input, sectorimage::SectorIndex& index) {
    sectorimage::resetIndex(index);
    const std::uint64_t frames = std::min<std::uint64_t>(input.size(), MaxFloppyBytes) / FrameSize;
    for (std::uint64_t frame = 0; frame < frames; ++frame) {
        const auto track = static_cast<std::uint32_t>(frame / FramesPerTrack);
        const auto number = static_cast<std::uint32_t>(frame % FramesPerTrack);
        if (number == 0 && !sectorimage::beginTrack(index, track, 0)) {
            break;
        }
        sectorimage::IndexedSector* sector = sectorimage::addSector(index);
        if (sector == nullptr) {
            break;
        }
        sector->offset = frame * FrameSize + FrameDataOffset;
        sector->storedBytes = FrameDataSize;
        sector->size = FrameDataSize;
        sector->sizeCode = 0;
        sector->cylinderId = static_cast<std::uint8_t>(track);
        sector->sectorId = static_cast<std::uint8_t>(number);
    }
    sectorimage::finishIndex(index);
    // A last track cut short holds fewer sectors: the full tracks give the count.
    if (index.geometry.sectorSize != 0) {
        index.geometry.sectorsPerTrack = FramesPerTrack;
        index.geometry.firstSectorId = {0, 0};
    }
}

bool isMyz80(std::uint64_t size) {
    return size == Myz80Size;
}

}  // namespace emulator
