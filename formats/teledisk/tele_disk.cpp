#include "formats/teledisk/tele_disk.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace teledisk {

namespace {

using sectorimage::IndexedSector;

// The encoded methods keep their number in the index, offset so that 0 stays "as is".
constexpr std::uint8_t EncodedBase = 1;

// Whether the sector's data, as stored or as its method expands them, have the low byte
// `crcLow` for their CRC. Data that end short are bad already and are not judged again.
bool sectorCrcAgrees(common::RandomAccessInput& input, const IndexedSector& sector,
                     std::uint8_t crcLow) {
    std::array<std::uint8_t, sectorimage::MaxDecodedSize> bytes;  // only `made` are read
    std::uint32_t made = 0;
    if (sector.encoding == sectorimage::StoredAsIs) {
        made = static_cast<std::uint32_t>(
            input.readAt(sector.offset, bytes.data(), std::min(sector.storedBytes, sector.size)));
    } else {
        TeleDiskDecoder decoder;
        made = decoder.decode(input, sector, bytes.data());
    }
    if (made < sector.size) {
        return true;
    }
    return (teleDiskCrc(bytes.data(), made) & 0xFF) == crcLow;
}

}  // namespace

TeleDiskKind teleDiskKindOf(const std::uint8_t* start, std::size_t count) {
    // Two letters are a weak signature: the header's CRC must agree as well.
    if (count < HeaderSize ||
        teleDiskCrc(start, HeaderSize - 2) != (start[10] | std::uint32_t{start[11]} << 8)) {
        return TeleDiskKind::None;
    }
    if (start[0] == 'T' && start[1] == 'D') {
        return TeleDiskKind::Plain;
    }
    if (start[0] == 't' && start[1] == 'd') {
        return TeleDiskKind::Compressed;
    }
    return TeleDiskKind::None;
}

namespace {

// The CRC of each byte value from 0, the eight steps of one byte at once: every sector's data
// goes through it.
constexpr std::array<std::uint16_t, 256> buildCrcTable() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned value = 0; value < 256; ++value) {
        auto crc = static_cast<std::uint16_t>(value << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ CrcPolynomial
                                                                 : crc << 1);
        }
        table[value] = crc;
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> CrcTable = buildCrcTable();

}  // namespace

std::uint16_t teleDiskCrc(const std::uint8_t* bytes, std::size_t count, std::uint16_t crc) {
    for (std::size_t i = 0; i < count; ++i) {
        crc = static_cast<std::uint16_t>((crc << 8) ^ CrcTable[(crc >> 8) ^ bytes[i]]);
    }
    return crc;
}

TeleDiskReport indexTeleDisk(common::RandomAccessInput& input, sectorimage::SectorIndex& index) {
    TeleDiskReport report;
    sectorimage::resetIndex(index);
    std::array<std::uint8_t, HeaderSize> header{};
    const std::size_t got = input.readAt(0, header.data(), HeaderSize);
    const TeleDiskKind kind = teleDiskKindOf(header.data(), got);
    if (kind != TeleDiskKind::Plain) {
        report.outcome = kind == TeleDiskKind::Compressed ? TeleDiskOutcome::Compressed
                                                          : TeleDiskOutcome::NotTeleDisk;
        return report;
    }
    sectorimage::HeaderReader reader(input, HeaderSize);
    if ((header[7] & CommentFlag) != 0) {
        std::array<std::uint8_t, CommentHeaderSize> comment{};
        if (!reader.bytes(comment.data(), CommentHeaderSize)) {
            report.outcome = TeleDiskOutcome::CutHeader;
            return report;
        }
        report.commentLength = comment[2] | std::uint32_t{comment[3]} << 8;
        report.commentStart = reader.position();
        // The comment's CRC covers its header from byte 2 and its text.
        std::uint16_t crc = teleDiskCrc(comment.data() + 2, CommentHeaderSize - 2);
        for (std::uint32_t i = 0; i < report.commentLength; ++i) {
            const int value = reader.byte();
            if (value < 0) {
                report.outcome = TeleDiskOutcome::CutHeader;
                return report;
            }
            const auto byte = static_cast<std::uint8_t>(value);
            crc = teleDiskCrc(&byte, 1, crc);
        }
        report.commentCrcGood = crc == (comment[0] | std::uint32_t{comment[1]} << 8);
    }
    while (true) {
        report.damageOffset = reader.position();
        std::array<std::uint8_t, 4> track{};
        const int count = reader.byte();
        if (count < 0) {
            report.outcome = TeleDiskOutcome::CutTrack;  // no end record
            break;
        }
        if (count == EndOfImage) {
            break;
        }
        track[0] = static_cast<std::uint8_t>(count);
        if (!reader.bytes(track.data() + 1, 3)) {
            report.outcome = TeleDiskOutcome::CutTrack;
            break;
        }
        if ((teleDiskCrc(track.data(), 3) & 0xFF) != track[3]) {
            ++report.trackCrcErrors;
        }
        const std::uint32_t head = track[2] & HeadBit;
        const bool indexed = sectorimage::beginTrack(index, track[1], head);
        bool good = true;
        for (int s = 0; s < count && good; ++s) {
            std::array<std::uint8_t, 6> sector{};
            if (!reader.bytes(sector.data(), sector.size())) {
                report.outcome = TeleDiskOutcome::CutTrack;
                good = false;
                break;
            }
            if (sector[3] > MaxSizeCode) {
                report.outcome = TeleDiskOutcome::BadTrack;
                good = false;
                break;
            }
            IndexedSector* entry = indexed ? sectorimage::addSector(index) : nullptr;
            IndexedSector scratch = sectorimage::FreshSector;
            IndexedSector& e = entry != nullptr ? *entry : scratch;
            e.cylinderId = sector[0];
            e.headId = sector[1];
            e.sectorId = sector[2];
            e.sizeCode = sector[3];
            e.size = 128u << sector[3];
            const std::uint8_t flags = sector[4];
            if ((flags & CrcErrorFlag) != 0) {
                e.flags |= sectorimage::DataError;
            }
            if ((flags & DeletedFlag) != 0) {
                e.flags |= sectorimage::Deleted;
            }
            if ((flags & (SkippedFlag | NoDataFlag)) != 0) {
                e.flags |= sectorimage::NoData;
                continue;
            }
            std::array<std::uint8_t, 3> data{};
            if (!reader.bytes(data.data(), data.size())) {
                report.outcome = TeleDiskOutcome::CutTrack;
                good = false;
                break;
            }
            const std::uint32_t length = data[0] | std::uint32_t{data[1]} << 8;
            const std::uint8_t method = data[2];
            if (length == 0 || method > BlockMethod) {
                report.outcome = TeleDiskOutcome::BadTrack;
                good = false;
                break;
            }
            e.offset = reader.position();
            const std::uint64_t left = input.size() - std::min(input.size(), e.offset);
            const std::uint32_t encoded = length - 1;  // the method byte is counted
            if (method == RawMethod) {
                e.storedBytes =
                    static_cast<std::uint32_t>(std::min<std::uint64_t>({encoded, e.size, left}));
            } else {
                e.encoding = static_cast<std::uint8_t>(EncodedBase + method - 1);
                e.storedBytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(encoded, left));
            }
            if (!reader.skip(encoded)) {
                report.outcome = TeleDiskOutcome::CutTrack;
                good = false;
                break;
            }
            if (!sectorCrcAgrees(input, e, sector[5])) {
                e.flags |= sectorimage::DataError;
                ++report.sectorCrcErrors;
            }
        }
        if (!good) {
            break;
        }
        ++report.tracks;
    }
    if (reader.failed()) {
        report.outcome = TeleDiskOutcome::ReadFailed;
    }
    sectorimage::finishIndex(index);
    return report;
}

std::uint32_t TeleDiskDecoder::decode(common::RandomAccessInput& input, const IndexedSector& sector,
                                      std::uint8_t* into) {
    const std::uint32_t size = std::min(sector.size, sectorimage::MaxDecodedSize);
    sectorimage::HeaderReader reader(input, sector.offset);
    const std::uint64_t end = sector.offset + sector.storedBytes;
    const auto left = [&reader, end] { return end - std::min(end, reader.position()); };
    std::uint32_t made = 0;
    const std::uint8_t method = static_cast<std::uint8_t>(sector.encoding - EncodedBase + 1);
    // Every entry or block takes at least two encoded bytes, so the loop ends.
    while (made < size && left() >= 2) {
        std::array<std::uint8_t, 4> head{};
        if (method == PatternMethod) {
            if (left() < 4 || !reader.bytes(head.data(), 4)) {
                break;
            }
            const std::uint32_t count = head[0] | std::uint32_t{head[1]} << 8;
            for (std::uint32_t i = 0; i < count && made < size; ++i) {
                into[made++] = head[2];
                if (made < size) {
                    into[made++] = head[3];
                }
            }
            continue;
        }
        if (!reader.bytes(head.data(), 2)) {
            break;
        }
        if (head[0] == 0) {  // head[1] bytes as they are
            const auto count =
                static_cast<std::uint32_t>(std::min<std::uint64_t>({head[1], left(), size - made}));
            if (!reader.bytes(into + made, count)) {
                break;
            }
            made += count;
            continue;
        }
        // A pattern of 2^k bytes, repeated head[1] times: 2 and 4 bytes for k of 1 and 2, the
        // only ones writers are seen to use; 2^k is also taken for a larger k, up to 8.
        if (head[0] > 8) {
            break;
        }
        const std::uint32_t length = 1u << head[0];
        std::array<std::uint8_t, 256> pattern{};
        if (left() < length || !reader.bytes(pattern.data(), length)) {
            break;
        }
        for (std::uint32_t r = 0; r < head[1] && made < size; ++r) {
            const std::uint32_t count = std::min(length, size - made);
            std::memcpy(into + made, pattern.data(), count);
            made += count;
        }
    }
    return made;
}

const char* teleDiskOutcomeText(TeleDiskOutcome outcome) {
    switch (outcome) {
        case TeleDiskOutcome::Ok:
            return "";
        case TeleDiskOutcome::NotTeleDisk:
            return "not a TeleDisk image";
        case TeleDiskOutcome::Compressed:
            return "a compressed TeleDisk image, to be expanded first";
        case TeleDiskOutcome::CutHeader:
            return "a TeleDisk image cut inside its header or comment";
        case TeleDiskOutcome::CutTrack:
            return "a TeleDisk image cut inside a track";
        case TeleDiskOutcome::BadTrack:
            return "a TeleDisk track or sector header out of range";
        case TeleDiskOutcome::ReadFailed:
            return "the image could not be read";
    }
    return "";
}

}  // namespace teledisk
