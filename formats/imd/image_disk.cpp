#include "formats/imd/image_disk.h"

#include <array>
#include <cstring>

namespace imd {

namespace {

using sectorimage::IndexedSector;

// The size code of a size the size table gives, or -1 when it is none of 128 << 0..6.
int codeOfSize(std::uint32_t size) {
    for (int code = 0; code <= MaxSizeCode; ++code) {
        if (size == (128u << code)) {
            return code;
        }
    }
    return -1;
}

struct TrackHeader {
    std::uint8_t mode = 0;
    std::uint8_t cylinder = 0;
    std::uint8_t head = 0;
    std::uint8_t count = 0;
    std::uint8_t sizeCode = 0;
};

// The maps of one track: at most 255 sectors each.
struct TrackMaps {
    std::array<std::uint8_t, 255> numbers{};
    std::array<std::uint8_t, 255> cylinders{};
    std::array<std::uint8_t, 255> heads{};
    std::array<std::uint8_t, 255 * 2> sizes{};
};

}  // namespace

bool isImageDisk(const std::uint8_t* start, std::size_t count) {
    return count >= SignatureSize && std::memcmp(start, "IMD ", SignatureSize) == 0;
}

ImageDiskReport indexImageDisk(common::RandomAccessInput& input, sectorimage::SectorIndex& index) {
    ImageDiskReport report;
    sectorimage::resetIndex(index);
    sectorimage::HeaderReader reader(input);
    std::array<std::uint8_t, SignatureSize> signature{};
    if (!reader.bytes(signature.data(), SignatureSize) ||
        !isImageDisk(signature.data(), signature.size())) {
        report.outcome = ImageDiskOutcome::NotImageDisk;
        return report;
    }
    // The header line, then the comment, up to 0x1A.
    int value = 0;
    bool lineEnded = false;
    while ((value = reader.byte()) >= 0 && value != CommentEnd) {
        if (!lineEnded && value == '\n') {
            lineEnded = true;
            report.commentStart = reader.position();
        }
        if (reader.position() > MaxHeaderBytes) {
            break;
        }
    }
    if (value != CommentEnd) {
        report.outcome =
            reader.failed() ? ImageDiskOutcome::ReadFailed : ImageDiskOutcome::NoCommentEnd;
        return report;
    }
    report.commentEnd = reader.position() - 1;
    if (!lineEnded) {
        report.commentStart = report.commentEnd;
    }

    TrackMaps maps;
    while (true) {
        const std::uint64_t trackStart = reader.position();
        std::array<std::uint8_t, 5> bytes{};
        const int first = reader.byte();
        if (first < 0) {
            break;  // the end of the image
        }
        bytes[0] = static_cast<std::uint8_t>(first);
        report.damageOffset = trackStart;
        if (!reader.bytes(bytes.data() + 1, 4)) {
            report.outcome = ImageDiskOutcome::CutTrack;
            break;
        }
        const TrackHeader header{bytes[0], bytes[1], bytes[2], bytes[3], bytes[4]};
        const bool hasCylinderMap = (header.head & CylinderMapFlag) != 0;
        const bool hasHeadMap = (header.head & HeadMapFlag) != 0;
        const bool sizeTable = header.sizeCode == SizeTableCode;
        if (header.mode > MaxMode ||
            (header.head & ~(HeadBit | CylinderMapFlag | HeadMapFlag)) != 0 ||
            (!sizeTable && header.sizeCode > MaxSizeCode)) {
            report.outcome = ImageDiskOutcome::BadTrack;
            break;
        }
        const std::uint32_t n = header.count;
        const bool mapsRead = reader.bytes(maps.numbers.data(), n) &&
                              (!hasCylinderMap || reader.bytes(maps.cylinders.data(), n)) &&
                              (!hasHeadMap || reader.bytes(maps.heads.data(), n)) &&
                              (!sizeTable || reader.bytes(maps.sizes.data(), 2 * n));
        if (!mapsRead) {
            report.outcome = ImageDiskOutcome::CutTrack;
            break;
        }
        const std::uint32_t head = header.head & HeadBit;
        // A track recorded twice keeps its first recording; the second is passed over.
        const bool indexed = sectorimage::beginTrack(index, header.cylinder, head);
        (header.mode <= 2 ? report.fm : report.mfm) = true;
        bool good = true;
        for (std::uint32_t i = 0; i < n && good; ++i) {
            int code = header.sizeCode;
            if (sizeTable) {
                code = codeOfSize(maps.sizes[2 * i] | std::uint32_t{maps.sizes[2 * i + 1]} << 8);
                if (code < 0) {
                    report.outcome = ImageDiskOutcome::BadTrack;
                    good = false;
                    break;
                }
            }
            const std::uint32_t size = 128u << code;
            const int type = reader.byte();
            if (type < 0) {
                report.outcome = ImageDiskOutcome::CutTrack;
                good = false;
                break;
            }
            if (type > MaxRecordType) {
                report.outcome = ImageDiskOutcome::BadTrack;
                good = false;
                break;
            }
            IndexedSector* sector = indexed ? sectorimage::addSector(index) : nullptr;
            IndexedSector scratch = sectorimage::FreshSector;
            IndexedSector& s = sector != nullptr ? *sector : scratch;
            s.size = size;
            s.sizeCode = static_cast<std::uint8_t>(code);
            s.sectorId = maps.numbers[i];
            s.cylinderId = hasCylinderMap ? maps.cylinders[i] : header.cylinder;
            s.headId = hasHeadMap ? maps.heads[i] : static_cast<std::uint8_t>(head);
            if (type == 0) {
                s.flags = sectorimage::NoData;
                continue;
            }
            // Types 1-8 in pairs: normal, deleted, error, deleted with error; the second of
            // each pair holds one byte for the whole sector.
            const int kind = (type - 1) / 2;
            const bool compressed = (type - 1) % 2 == 1;
            if (kind == 1 || kind == 3) {
                s.flags |= sectorimage::Deleted;
            }
            if (kind == 2 || kind == 3) {
                s.flags |= sectorimage::DataError;
            }
            if (compressed) {
                const int fill = reader.byte();
                if (fill < 0) {
                    report.outcome = ImageDiskOutcome::CutTrack;
                    good = false;
                    break;
                }
                s.flags |= sectorimage::Filled;
                s.fillByte = static_cast<std::uint8_t>(fill);
            } else {
                s.offset = reader.position();
                // A sector cut by the end of the file keeps what it has, and reads as bad.
                const std::uint64_t left = input.size() - std::min(input.size(), s.offset);
                s.storedBytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, left));
                if (!reader.skip(size)) {
                    report.outcome = ImageDiskOutcome::CutTrack;
                    good = false;
                    break;
                }
            }
        }
        if (!good) {
            break;
        }
        ++report.tracks;
    }
    if (reader.failed()) {
        report.outcome = ImageDiskOutcome::ReadFailed;
    }
    sectorimage::finishIndex(index);
    return report;
}

const char* imageDiskOutcomeText(ImageDiskOutcome outcome) {
    switch (outcome) {
        case ImageDiskOutcome::Ok:
            return "";
        case ImageDiskOutcome::NotImageDisk:
            return "not an ImageDisk image";
        case ImageDiskOutcome::NoCommentEnd:
            return "an ImageDisk header with no end of its comment";
        case ImageDiskOutcome::CutTrack:
            return "an ImageDisk image cut inside a track record";
        case ImageDiskOutcome::BadTrack:
            return "an ImageDisk track record out of range";
        case ImageDiskOutcome::ReadFailed:
            return "the image could not be read";
    }
    return "";
}

}  // namespace imd
