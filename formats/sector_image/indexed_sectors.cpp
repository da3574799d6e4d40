#include "formats/sector_image/indexed_sectors.h"

#include <algorithm>
#include <cstring>

namespace sectorimage {

namespace {

void worsen(cpmfs::SectorRead& result, cpmfs::SectorState state, cpmfs::SectorPlace place) {
    if (state == cpmfs::SectorState::Ok) {
        return;
    }
    if (result.state == cpmfs::SectorState::Ok) {
        result.place = place;
    }
    result.state = std::max(result.state, state);
}

}  // namespace

cpmfs::SectorRead IndexedSectors::read(cpmfs::SectorPlace place, std::uint32_t offset,
                                       std::uint8_t* into, std::uint32_t count) {
    cpmfs::SectorRead result;
    std::uint64_t position = std::uint64_t{offset} + std::uint64_t{place.sector} * sectorSize_;
    std::uint32_t done = 0;
    while (done < count) {
        const auto slot = static_cast<std::uint32_t>(position / sectorSize_);
        const auto within = static_cast<std::uint32_t>(position % sectorSize_);
        const std::uint32_t chunk = std::min(count - done, sectorSize_ - within);
        std::uint8_t* to = into + done;
        const cpmfs::SectorPlace here{place.track, slot};
        const IndexedSector* sector = findSector(index_, place.track, slot);
        if (sector == nullptr) {
            std::memset(to, cpmfs::FreeByte, chunk);
            result.filled += chunk;
            worsen(result, cpmfs::SectorState::Missing, here);
        } else {
            // The slot's bytes that the sector has: a smaller sector leaves the rest missing.
            const std::uint32_t inSector = within < sector->size ? sector->size - within : 0;
            const std::uint32_t real = std::min(chunk, inSector);
            if ((sector->flags & NoData) != 0) {
                std::memset(to, cpmfs::FreeByte, real);
                result.filled += real;
                worsen(result, cpmfs::SectorState::Bad, here);
            } else if ((sector->flags & Filled) != 0) {
                std::memset(to, sector->fillByte, real);
            } else if (sector->encoding != StoredAsIs) {
                const std::uint32_t made = decoded(*sector);
                const std::uint32_t copied = within < made ? std::min(real, made - within) : 0;
                if (copied > 0) {
                    std::memcpy(to, decodedBytes_.data() + within, copied);
                }
                std::memset(to + copied, cpmfs::FreeByte, real - copied);
                result.filled += real - copied;
                if (copied < real) {
                    worsen(result, cpmfs::SectorState::Bad, here);  // the encoding ends short
                }
            } else {
                const std::uint32_t stored =
                    within < sector->storedBytes ? std::min(real, sector->storedBytes - within) : 0;
                const std::size_t got =
                    stored == 0 ? 0 : input_.readAt(sector->offset + within, to, stored);
                std::memset(to + got, cpmfs::FreeByte, real - got);
                result.filled += static_cast<std::uint32_t>(real - got);
                if (got < stored && input_.failed()) {
                    worsen(result, cpmfs::SectorState::Failed, here);
                } else if (got < real) {
                    worsen(result, cpmfs::SectorState::Bad, here);  // stored short, or cut
                }
            }
            if ((sector->flags & DataError) != 0) {
                worsen(result, cpmfs::SectorState::Bad, here);
            }
            if (real < chunk) {
                std::memset(to + real, cpmfs::FreeByte, chunk - real);
                result.filled += chunk - real;
                worsen(result, cpmfs::SectorState::Missing, here);
            }
        }
        done += chunk;
        position += chunk;
    }
    return result;
}

cpmfs::SectorState IndexedSectors::stateOf(cpmfs::SectorPlace place) {
    const IndexedSector* sector = findSector(index_, place.track, place.sector);
    if (sector == nullptr) {
        return cpmfs::SectorState::Missing;
    }
    if ((sector->flags & (NoData | DataError)) != 0) {
        return cpmfs::SectorState::Bad;
    }
    if (sector->encoding != StoredAsIs) {
        if (decoded(*sector) < std::min(sector->size, sectorSize_)) {
            return cpmfs::SectorState::Bad;
        }
    } else if ((sector->flags & Filled) == 0) {
        if (sector->storedBytes < std::min(sector->size, sectorSize_) ||
            sector->offset + sector->storedBytes > input_.size()) {
            return cpmfs::SectorState::Bad;
        }
    }
    return sector->size < sectorSize_ ? cpmfs::SectorState::Missing : cpmfs::SectorState::Ok;
}

bool IndexedSectors::deletedData(cpmfs::SectorPlace place) {
    const IndexedSector* sector = findSector(index_, place.track, place.sector);
    return sector != nullptr && (sector->flags & Deleted) != 0;
}

std::uint32_t IndexedSectors::decoded(const IndexedSector& sector) {
    if (decodedSector_ != &sector) {
        decodedSector_ = &sector;
        decodedCount_ =
            decoder_ == nullptr ? 0 : decoder_->decode(input_, sector, decodedBytes_.data());
        decodedCount_ = std::min({decodedCount_, sector.size, MaxDecodedSize});
    }
    return decodedCount_;
}

IndexedImage::IndexedImage(common::RandomAccessInput& input, const SectorIndex& index,
                           SectorDecoder* decoder)
    : input_(input),
      index_(index),
      sectors_(input, index, std::max<std::uint32_t>(index.geometry.sectorSize, 128), decoder) {
    const HeldGeometry& geometry = index.geometry;
    sectorSize_ = geometry.sectorSize;
    trackBytes_ = std::uint64_t{geometry.sectorSize} * geometry.sectorsPerTrack;
    size_ = trackBytes_ * geometry.cylinders * geometry.heads;
    std::fill_n(known_.begin(), std::min(index.sectorCount, MaxIndexedSectors), Unknown);
    // One pass over the slots of the geometry, without reading: a sector lacking, smaller
    // than the rest, of no data or a data error, stored short or encoded may not be Ok.
    anyUnsound_ = geometry.badSectors > 0 || index.overflow;
    const std::uint32_t tracks = geometry.cylinders * geometry.heads;
    for (std::uint32_t t = 0; t < tracks && !anyUnsound_; ++t) {
        for (std::uint32_t s = 0; s < geometry.sectorsPerTrack && !anyUnsound_; ++s) {
            const IndexedSector* sector = findSector(index, t, s);
            anyUnsound_ = sector == nullptr || sector->size < sectorSize_ ||
                          sector->encoding != StoredAsIs ||
                          ((sector->flags & Filled) == 0 &&
                           (sector->storedBytes < sector->size ||
                            sector->offset + sector->storedBytes > input.size()));
        }
    }
}

cpmfs::SectorState IndexedImage::stateOfSlot(std::uint32_t track, std::uint32_t slot) {
    const IndexedSector* sector = findSector(index_, track, slot);
    if (sector == nullptr) {
        return cpmfs::SectorState::Missing;
    }
    const auto at = static_cast<std::size_t>(sector - index_.sectors.data());
    if (known_[at] == Unknown) {
        known_[at] = static_cast<std::uint8_t>(sectors_.stateOf({track, slot}));
    }
    return static_cast<cpmfs::SectorState>(known_[at]);
}

std::size_t IndexedImage::readAt(std::uint64_t offset, std::uint8_t* into, std::size_t room) {
    if (offset >= size_) {
        return 0;
    }
    const std::uint64_t wanted = std::min<std::uint64_t>(room, size_ - offset);
    std::uint64_t done = 0;
    while (done < wanted) {
        const std::uint64_t position = offset + done;
        const auto track = static_cast<std::uint32_t>(position / trackBytes_);
        const auto inTrack = static_cast<std::uint32_t>(position % trackBytes_);
        const auto chunk = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(wanted - done, trackBytes_ - inTrack));
        const cpmfs::SectorRead read = sectors_.read({track, 0}, inTrack, into + done, chunk);
        if (read.state == cpmfs::SectorState::Failed) {
            return static_cast<std::size_t>(done);
        }
        done += chunk;
    }
    return static_cast<std::size_t>(done);
}

cpmfs::SectorState IndexedImage::stateOfBytes(std::uint64_t offset, std::uint64_t count,
                                              std::uint64_t& first) {
    cpmfs::SectorState worst = cpmfs::SectorState::Ok;
    if (!anyUnsound_ || sectorSize_ == 0 || offset >= size_) {
        return worst;
    }
    const std::uint64_t end = std::min(offset + count, size_);
    // Sector by sector from the one that holds `offset`: slot s of a track is the layout's
    // s-th sector of it, as readAt lays them out.
    std::uint64_t at = offset - offset % sectorSize_;
    for (; at < end; at += sectorSize_) {
        const auto track = static_cast<std::uint32_t>(at / trackBytes_);
        const auto slot = static_cast<std::uint32_t>(at % trackBytes_ / sectorSize_);
        const cpmfs::SectorState state = stateOfSlot(track, slot);
        if (state != cpmfs::SectorState::Ok && worst == cpmfs::SectorState::Ok) {
            first = std::max(at, offset);
        }
        worst = std::max(worst, state);
    }
    return worst;
}

}  // namespace sectorimage
