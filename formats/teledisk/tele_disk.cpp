#include "formats/teledisk/tele_disk.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace teledisk {

namespace {

using sectorimage::IndexedSector;

// The encoded methods keep their number in the index, offset so that 0 stays "as is".
constexpr std::uint8_t EncodedBase = 1;

// Expands the data of a sector of method 1 or 2 that `reader` stands at, up to the image's
// byte `end`, into `into`; gives how many of the sector's `size` bytes came out.
std::uint32_t expandMethod(sectorimage::HeaderReader& reader, std::uint64_t end,
                           std::uint8_t method, std::uint32_t size, std::uint8_t* into);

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

// The CRC of each byte value from 0, the eight steps of one byte at once, in CrcTables[0];
// CrcTables[k] holds the same followed by k zero bytes. Eight tables take eight bytes a step,
// each byte's share looked up apart, since every sector's data goes through the CRC.
constexpr std::size_t CrcSlices = 8;
using CrcTableSet = std::array<std::array<std::uint16_t, 256>, CrcSlices>;

constexpr CrcTableSet buildCrcTables() {
    CrcTableSet tables{};
    for (unsigned value = 0; value < 256; ++value) {
        auto crc = static_cast<std::uint16_t>(value << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ CrcPolynomial
                                                                 : crc << 1);
        }
        tables[0][value] = crc;
    }
    for (std::size_t k = 1; k < CrcSlices; ++k) {
        for (unsigned value = 0; value < 256; ++value) {
            const std::uint16_t before = tables[k - 1][value];
            tables[k][value] = static_cast<std::uint16_t>((before << 8) ^ tables[0][before >> 8]);
        }
    }
    return tables;
}

constexpr CrcTableSet CrcTables = buildCrcTables();

}  // namespace

std::uint16_t teleDiskCrc(const std::uint8_t* bytes, std::size_t count, std::uint16_t crc) {
    const auto& t = CrcTables;
    std::size_t i = 0;
    // The register's two bytes meet the first two of the eight; the other six are shifted
    // through as many zero bytes as follow them.
    for (; i + CrcSlices <= count; i += CrcSlices) {
        const std::uint8_t* b = bytes + i;
        crc = static_cast<std::uint16_t>(t[7][(crc >> 8) ^ b[0]] ^ t[6][(crc & 0xFF) ^ b[1]] ^
                                         t[5][b[2]] ^ t[4][b[3]] ^ t[3][b[4]] ^ t[2][b[5]] ^
                                         t[1][b[6]] ^ t[0][b[7]]);
    }
    for (; i < count; ++i) {
        crc = static_cast<std::uint16_t>((crc << 8) ^ t[0][(crc >> 8) ^ bytes[i]]);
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
        // A track header whose CRC disagrees is damaged: its cylinder and head cannot be
        // trusted (one made up would stretch the disk's geometry), so its sectors are read
        // past and not indexed; files on them find them missing.
        const bool trusted = (teleDiskCrc(track.data(), 3) & 0xFF) == track[3];
        if (!trusted) {
            ++report.trackCrcErrors;
        }
        const std::uint32_t head = track[2] & HeadBit;
        const bool indexed = trusted && sectorimage::beginTrack(index, track[1], head);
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
            // The data are checked against the low byte of their CRC as they are passed, as
            // stored or as their method expands them. Data that end short are bad already
            // and are not judged again.
            const std::uint64_t dataEnd = e.offset + encoded;
            std::array<std::uint8_t, sectorimage::MaxDecodedSize> bytes;  // only `made` read
            std::uint32_t made = 0;
            if (method == RawMethod) {
                made = reader.bytes(bytes.data(), e.storedBytes) ? e.storedBytes : 0;
            } else {
                made = expandMethod(reader, e.offset + e.storedBytes, method,
                                    std::min(e.size, sectorimage::MaxDecodedSize), bytes.data());
            }
            if (!reader.skip(dataEnd - std::min(dataEnd, reader.position()))) {
                report.outcome = TeleDiskOutcome::CutTrack;
                good = false;
                break;
            }
            if (made >= e.size && (teleDiskCrc(bytes.data(), made) & 0xFF) != sector[5]) {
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
    sectorimage::HeaderReader reader(input, sector.offset);
    return expandMethod(reader, sector.offset + sector.storedBytes,
                        static_cast<std::uint8_t>(sector.encoding - EncodedBase + 1),
                        std::min(sector.size, sectorimage::MaxDecodedSize), into);
}

namespace {

std::uint32_t expandMethod(sectorimage::HeaderReader& reader, std::uint64_t end,
                           std::uint8_t method, std::uint32_t size, std::uint8_t* into) {
    const auto left = [&reader, end] { return end - std::min(end, reader.position()); };
    std::uint32_t made = 0;
    // Every entry or block takes at least two encoded bytes, so the loop ends.
    while (made < size && left() >= 2) {
        std::array<std::uint8_t, 4> head{};
        if (method == PatternMethod) {
            if (left() < 4 || !reader.bytes(head.data(), 4)) {
                break;
            }
            const std::uint32_t count = head[0] | std::uint32_t{head[1]} << 8;
            // The pair once, then what is written so far copied after itself, doubling.
            const auto total =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(2ull * count, size - made));
            std::uint8_t* fill = into + made;
            if (total > 0) {
                fill[0] = head[2];
            }
            if (total > 1) {
                fill[1] = head[3];
            }
            for (std::uint32_t done = 2; done < total;) {
                const std::uint32_t step = std::min(done, total - done);
                std::memcpy(fill + done, fill, step);
                done += step;
            }
            made += total;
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

}  // namespace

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
