#include "formats/cpmfs/sectors.h"

#include <algorithm>
#include <cstring>

namespace cpmfs {

std::uint64_t RawImageSectors::offsetOf(SectorPlace place) const {
    const DiskFormat& format = layout_.format;
    return format.imageOffset +
           (std::uint64_t{place.track} * format.sectorsPerTrack + place.sector) * format.sectorSize;
}

SectorRead RawImageSectors::read(SectorPlace place, std::uint32_t offset, std::uint8_t* into,
                                 std::uint32_t count) {
    SectorRead result;
    const std::uint64_t start = offsetOf(place) + offset;
    const std::uint64_t size = input_.size();
    std::size_t got = 0;
    if (start < size) {
        const auto inside = static_cast<std::size_t>(std::min<std::uint64_t>(count, size - start));
        got = input_.readAt(start, into, inside);
        std::uint64_t first = 0;
        const SectorState held = states_ == nullptr || got == 0
                                     ? SectorState::Ok
                                     : states_->stateOfBytes(start, got, first);
        if (held != SectorState::Ok) {
            // The place of the first sector of the container that is not good data.
            result.place = place;
            result.place.sector +=
                static_cast<std::uint32_t>((first - offsetOf(place)) / layout_.format.sectorSize);
            result.state = std::max(result.state, held);
        }
    }
    if (got < count) {
        std::memset(into + got, FreeByte, count - got);
        result.filled = static_cast<std::uint32_t>(count - got);
        const SectorState cut = got < size - std::min(start, size) && input_.failed()
                                    ? SectorState::Failed
                                    : SectorState::Missing;
        if (result.state == SectorState::Ok) {
            // The place of the first sector not in the image.
            const std::uint64_t firstMissing = offset + got;
            result.place = place;
            result.place.sector +=
                static_cast<std::uint32_t>(firstMissing / layout_.format.sectorSize);
        }
        result.state = std::max(result.state, cut);
    }
    return result;
}

SectorState RawImageSectors::stateOf(SectorPlace place) {
    const std::uint64_t start = offsetOf(place);
    if (start + layout_.format.sectorSize > input_.size()) {
        return SectorState::Missing;
    }
    std::uint64_t first = 0;
    return states_ == nullptr ? SectorState::Ok
                              : states_->stateOfBytes(start, layout_.format.sectorSize, first);
}

RecordPlace placeOfRecord(const DiskLayout& layout, std::uint64_t record) {
    const DiskFormat& format = layout.format;
    const std::uint64_t track = record / layout.recordsPerTrack;
    const auto inTrack = static_cast<std::uint32_t>(record % layout.recordsPerTrack);
    const std::uint32_t logicalSector = inTrack / layout.recordsPerSector;
    RecordPlace place;
    place.sector.track = static_cast<std::uint32_t>(track + format.reservedTracks);
    place.sector.sector = format.skewed ? format.skewTable[logicalSector] : logicalSector;
    place.offset = (inTrack % layout.recordsPerSector) * RecordSize;
    return place;
}

SectorRead readRecord(const DiskLayout& layout, SectorSource& sectors, std::uint64_t record,
                      std::uint8_t* into) {
    const RecordPlace place = placeOfRecord(layout, record);
    return sectors.read(place.sector, place.offset, into, RecordSize);
}

std::uint32_t recordsInRun(const DiskLayout& layout, std::uint64_t record, std::uint32_t wanted) {
    const auto inTrack = static_cast<std::uint32_t>(record % layout.recordsPerTrack);
    const std::uint32_t left = layout.format.skewed
                                   ? layout.recordsPerSector - inTrack % layout.recordsPerSector
                                   : layout.recordsPerTrack - inTrack;
    return std::min(left, wanted);
}

std::size_t HeadCachedInput::readAt(std::uint64_t offset, std::uint8_t* into, std::size_t room) {
    if (offset < count_ && room <= count_ - offset) {
        std::memcpy(into, head_ + offset, room);
        return room;
    }
    if (window_ != nullptr && room + WindowAlign <= windowRoom_) {
        if (offset >= windowStart_ && offset - windowStart_ <= windowCount_ &&
            room <= windowCount_ - (offset - windowStart_)) {
            std::memcpy(into, window_ + (offset - windowStart_), room);
            return room;
        }
        if (directReads_ >= DirectReads) {
            // Aligned down, the read still lies within the window.
            const std::uint64_t start = offset - offset % WindowAlign;
            const std::uint64_t size = input_.size();
            if (start < size) {
                const auto want =
                    static_cast<std::size_t>(std::min<std::uint64_t>(windowRoom_, size - start));
                windowCount_ = input_.readAt(start, window_, want);
                windowStart_ = start;
                if (offset - start <= windowCount_ && room <= windowCount_ - (offset - start)) {
                    std::memcpy(into, window_ + (offset - start), room);
                    return room;
                }
            }
            // Short of the read (the input's end, or a failed read): the read is made as asked.
        }
        ++directReads_;
    }
    return input_.readAt(offset, into, room);
}

}  // namespace cpmfs
