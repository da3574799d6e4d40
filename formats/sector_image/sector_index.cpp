#include "formats/sector_image/sector_index.h"

#include <algorithm>
#include <cstring>

namespace sectorimage {

namespace {

std::uint32_t trackSlot(std::uint32_t cylinder, std::uint32_t head) {
    return cylinder * MaxHeads + head;
}

}  // namespace

void resetIndex(SectorIndex& index) {
    index.tracks.fill(IndexedTrack{});
    index.sectorCount = 0;
    index.currentTrack = MaxTracks;
    index.overflow = false;
    index.geometry = HeldGeometry{};
}

bool beginTrack(SectorIndex& index, std::uint32_t cylinder, std::uint32_t head) {
    index.currentTrack = MaxTracks;
    if (cylinder >= MaxCylinders || head >= MaxHeads) {
        index.overflow = true;
        return false;
    }
    IndexedTrack& track = index.tracks[trackSlot(cylinder, head)];
    if (track.present) {
        return false;
    }
    track.present = true;
    track.first = index.sectorCount;
    track.count = 0;
    index.currentTrack = trackSlot(cylinder, head);
    return true;
}

IndexedSector* addSector(SectorIndex& index) {
    if (index.currentTrack >= MaxTracks) {
        return nullptr;
    }
    if (index.sectorCount >= MaxIndexedSectors) {
        index.overflow = true;
        return nullptr;
    }
    IndexedTrack& track = index.tracks[index.currentTrack];
    IndexedSector& sector = index.sectors[index.sectorCount++];
    sector = FreshSector;
    ++track.count;
    return &sector;
}

void finishIndex(SectorIndex& index) {
    index.currentTrack = MaxTracks;
    HeldGeometry& geometry = index.geometry;
    geometry = HeldGeometry{};
    // The size of most sectors; then the count of those on most tracks.
    std::array<std::uint32_t, MaxSizeCode + 1> bySize{};
    for (std::uint32_t t = 0; t < MaxTracks; ++t) {
        const IndexedTrack& track = index.tracks[t];
        if (!track.present) {
            continue;
        }
        ++geometry.tracks;
        geometry.cylinders = std::max(geometry.cylinders, t / MaxHeads + 1);
        geometry.heads = std::max(geometry.heads, t % MaxHeads + 1);
        for (std::uint32_t i = 0; i < track.count; ++i) {
            const IndexedSector& sector = index.sectors[track.first + i];
            ++geometry.sectors;
            ++bySize[std::min<std::uint32_t>(sector.sizeCode, MaxSizeCode)];
            if ((sector.flags & (DataError | NoData)) != 0) {
                ++geometry.badSectors;
            }
            if ((sector.flags & Deleted) != 0) {
                ++geometry.deletedSectors;
            }
        }
    }
    if (geometry.sectors == 0) {
        return;
    }
    const auto most =
        static_cast<std::uint32_t>(std::max_element(bySize.begin(), bySize.end()) - bySize.begin());
    geometry.sectorSize = 128u << most;
    std::array<std::uint32_t, 256> byCount{};  // tracks holding that many sectors of the size
    std::array<std::uint32_t, MaxHeads> lowest = {256, 256};
    for (std::uint32_t t = 0; t < MaxTracks; ++t) {
        const IndexedTrack& track = index.tracks[t];
        if (!track.present) {
            continue;
        }
        std::uint32_t ofSize = 0;
        for (std::uint32_t i = 0; i < track.count; ++i) {
            const IndexedSector& sector = index.sectors[track.first + i];
            if (std::min<std::uint32_t>(sector.sizeCode, MaxSizeCode) == most) {
                ++ofSize;
                lowest[t % MaxHeads] =
                    std::min<std::uint32_t>(lowest[t % MaxHeads], sector.sectorId);
            }
        }
        if (ofSize != track.count) {
            geometry.mixedSizes = true;
        }
        if (ofSize > 0) {
            ++byCount[std::min<std::uint32_t>(ofSize, 255)];
        }
    }
    geometry.sectorsPerTrack = static_cast<std::uint32_t>(
        std::max_element(byCount.begin(), byCount.end()) - byCount.begin());
    for (std::uint32_t h = 0; h < MaxHeads; ++h) {
        // A head with no sectors of the common size numbers them as the other one.
        const std::uint32_t first = lowest[h] < 256 ? lowest[h] : lowest[1 - h];
        geometry.firstSectorId[h] = static_cast<std::uint8_t>(first < 256 ? first : 0);
    }
}

const IndexedSector* findSector(const SectorIndex& index, std::uint32_t track, std::uint32_t slot) {
    const HeldGeometry& geometry = index.geometry;
    if (geometry.heads == 0) {
        return nullptr;
    }
    const std::uint32_t cylinder = track / geometry.heads;
    const std::uint32_t head = track % geometry.heads;
    const std::uint32_t id = geometry.firstSectorId[head] + slot;
    if (cylinder >= MaxCylinders || id > 255) {
        return nullptr;
    }
    const IndexedTrack& entry = index.tracks[trackSlot(cylinder, head)];
    if (!entry.present) {
        return nullptr;
    }
    // A track holds at most 255 sectors: a scan finds the first copy of a number.
    for (std::uint32_t i = 0; i < entry.count; ++i) {
        const IndexedSector& sector = index.sectors[entry.first + i];
        if (sector.sectorId == id) {
            return &sector;
        }
    }
    return nullptr;
}

PhysicalPlace physicalPlace(const SectorIndex& index, std::uint32_t track, std::uint32_t slot) {
    const HeldGeometry& geometry = index.geometry;
    const std::uint32_t heads = std::max<std::uint32_t>(geometry.heads, 1);
    PhysicalPlace place;
    place.cylinder = track / heads;
    place.head = track % heads;
    place.sectorId = geometry.firstSectorId[place.head] + slot;
    return place;
}

bool HeaderReader::fill() {
    if (position_ >= input_.size()) {
        return false;
    }
    blockStart_ = position_;
    const auto room = static_cast<std::size_t>(
        std::min<std::uint64_t>(HeaderBlockSize, input_.size() - position_));
    blockCount_ = input_.readAt(position_, block_.data(), room);
    return blockCount_ > 0;
}

int HeaderReader::byte() {
    if (position_ < blockStart_ || position_ >= blockStart_ + blockCount_) {
        if (!fill()) {
            return -1;
        }
    }
    return block_[static_cast<std::size_t>(position_++ - blockStart_)];
}

bool HeaderReader::bytes(std::uint8_t* into, std::uint32_t count) {
    while (count > 0) {
        if (position_ < blockStart_ || position_ >= blockStart_ + blockCount_) {
            if (!fill()) {
                return false;
            }
        }
        const auto at = static_cast<std::size_t>(position_ - blockStart_);
        const auto take =
            static_cast<std::uint32_t>(std::min<std::size_t>(count, blockCount_ - at));
        std::memcpy(into, block_.data() + at, take);
        into += take;
        position_ += take;
        count -= take;
    }
    return true;
}

bool HeaderReader::skip(std::uint64_t count) {
    if (count > input_.size() - std::min(position_, input_.size())) {
        position_ = input_.size();
        return false;
    }
    position_ += count;
    return true;
}

}  // namespace sectorimage
