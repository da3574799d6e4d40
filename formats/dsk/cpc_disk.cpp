#include "formats/dsk/cpc_disk.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace dsk {

namespace {

using sectorimage::IndexedSector;

std::uint32_t word(const std::uint8_t* bytes) {
    return bytes[0] | std::uint32_t{bytes[1]} << 8;
}

}  // namespace

DskKind dskKindOf(const std::uint8_t* start, std::size_t count) {
    if (count < SignatureSize) {
        return DskKind::None;
    }
    if (std::memcmp(start, "MV - CPC", SignatureSize) == 0) {
        return DskKind::Standard;
    }
    if (std::memcmp(start, "EXTENDED", SignatureSize) == 0) {
        return DskKind::Extended;
    }
    return DskKind::None;
}

DskReport indexDsk(common::RandomAccessInput& input, sectorimage::SectorIndex& index) {
    DskReport report;
    sectorimage::resetIndex(index);
    std::array<std::uint8_t, DiskInfoSize> disk{};
    const std::size_t got = input.readAt(0, disk.data(), disk.size());
    report.kind = dskKindOf(disk.data(), got);
    if (report.kind == DskKind::None) {
        report.outcome = DskOutcome::NotDsk;
        return report;
    }
    if (got < DiskInfoSize) {
        report.outcome = input.failed() ? DskOutcome::ReadFailed : DskOutcome::BadHeader;
        return report;
    }
    report.tracks = disk[TracksField];
    report.sides = disk[SidesField];
    const bool extended = report.kind == DskKind::Extended;
    if (report.tracks == 0 || report.sides == 0 || report.sides > sectorimage::MaxHeads) {
        report.outcome = DskOutcome::BadHeader;
        return report;
    }
    std::uint32_t blocks = report.tracks * report.sides;
    if (extended && blocks > MaxTableEntries) {
        blocks = MaxTableEntries;  // the table holds no more
    }
    const std::uint32_t standardSize = word(disk.data() + TrackSizeField);
    std::uint64_t trackOffset = DiskInfoSize;
    std::array<std::uint8_t, TrackInfoSize> info{};
    const auto damaged = [&report](std::uint32_t block) {
        if (report.damagedTracks++ == 0) {
            report.firstDamaged = block;
        }
    };
    for (std::uint32_t block = 0; block < blocks; ++block) {
        const std::uint64_t blockSize =
            extended ? std::uint64_t{disk[TrackSizeTable + block]} * TrackSizeUnit : standardSize;
        const std::uint64_t start = trackOffset;
        trackOffset += blockSize;
        if (blockSize == 0) {
            ++report.unformatted;
            continue;
        }
        if (blockSize < TrackInfoSize ||
            input.readAt(start, info.data(), info.size()) != info.size() ||
            std::memcmp(info.data(), "Track-Info", 10) != 0) {
            damaged(block);
            if (input.failed()) {
                report.outcome = DskOutcome::ReadFailed;
                break;
            }
            continue;
        }
        const std::uint32_t cylinder = block / report.sides;
        const std::uint32_t side = block % report.sides;
        if (!sectorimage::beginTrack(index, cylinder, side)) {
            continue;
        }
        const std::uint8_t trackCode = info[0x14] & SizeCodeBits;
        const std::uint32_t count = std::min<std::uint32_t>(info[0x15], MaxSectorsListed);
        const std::uint64_t blockEnd = std::min<std::uint64_t>(start + blockSize, input.size());
        std::uint64_t dataOffset = start + TrackInfoSize;
        bool cut = false;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t* entry = info.data() + SectorListField + i * SectorInfoSize;
            IndexedSector* sector = sectorimage::addSector(index);
            if (sector == nullptr) {
                break;
            }
            sector->cylinderId = entry[0];
            sector->headId = entry[1];
            sector->sectorId = entry[2];
            sector->sizeCode = entry[3] & SizeCodeBits;
            sector->size = 128u << sector->sizeCode;
            // A standard image stores every sector at the track's size.
            const std::uint64_t stored = extended ? word(entry + 6) : 128u << trackCode;
            const std::uint8_t st1 = entry[4];
            const std::uint8_t st2 = entry[5];
            if ((st2 & St2ControlMark) != 0) {
                sector->flags |= sectorimage::Deleted;
            }
            if ((st1 & St1DataError) != 0 || (st2 & St2DataError) != 0) {
                sector->flags |= sectorimage::DataError;
            }
            if ((st1 & (St1NoData | St1MissingMark)) != 0 || (st2 & St2MissingMark) != 0 ||
                stored == 0) {
                sector->flags |= sectorimage::NoData;
            }
            if (extended && stored > sector->size && stored % sector->size == 0) {
                sector->flags |= sectorimage::Weak;
                ++report.weakSectors;
            }
            sector->offset = dataOffset;
            const std::uint64_t inBlock = blockEnd > dataOffset ? blockEnd - dataOffset : 0;
            const std::uint64_t kept = std::min<std::uint64_t>({stored, sector->size, inBlock});
            sector->storedBytes = static_cast<std::uint32_t>(kept);
            if (kept < std::min<std::uint64_t>(stored, sector->size)) {
                cut = true;
            }
            dataOffset += stored;
        }
        if (cut) {
            damaged(block);
        }
    }
    if (report.damagedTracks > 0 && report.outcome == DskOutcome::Ok) {
        report.outcome = DskOutcome::DamagedTracks;
    }
    sectorimage::finishIndex(index);
    return report;
}

const char* dskOutcomeText(DskOutcome outcome) {
    switch (outcome) {
        case DskOutcome::Ok:
            return "";
        case DskOutcome::NotDsk:
            return "not a DSK image";
        case DskOutcome::BadHeader:
            return "a DSK image whose header gives no tracks or no sides";
        case DskOutcome::DamagedTracks:
            return "a DSK image with track blocks cut or without their Track-Info";
        case DskOutcome::ReadFailed:
            return "the image could not be read";
    }
    return "";
}

}  // namespace dsk
