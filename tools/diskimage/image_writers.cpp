#include "tools/diskimage/image_writers.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "tools/lzh/lzh_encoder.h"

namespace imagebuild {

namespace {

std::vector<std::size_t> sectorOffsets;

void put16(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(Bytes& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

void putText(Bytes& out, const char* text) {
    out.insert(out.end(), text, text + std::strlen(text));
}

bool allOne(const Bytes& data) {
    return !data.empty() &&
           std::all_of(data.begin(), data.end(), [&data](std::uint8_t b) { return b == data[0]; });
}

}  // namespace

Disk diskOfRawImage(const Bytes& raw, std::uint8_t cylinders, std::uint8_t heads,
                    std::uint32_t sectorsPerTrack, std::uint8_t sizeCode, std::uint8_t firstId,
                    const std::vector<std::uint32_t>& order) {
    Disk disk;
    disk.cylinders = cylinders;
    disk.heads = heads;
    const std::size_t size = std::size_t{128} << sizeCode;
    for (std::uint32_t c = 0; c < cylinders; ++c) {
        for (std::uint32_t h = 0; h < heads; ++h) {
            Track track;
            track.cylinder = static_cast<std::uint8_t>(c);
            track.head = static_cast<std::uint8_t>(h);
            const std::size_t trackStart = (std::size_t{c} * heads + h) * sectorsPerTrack * size;
            for (std::uint32_t i = 0; i < sectorsPerTrack; ++i) {
                const std::uint32_t n = order.empty() ? i : order[i];
                Sector sector;
                sector.cylinderId = track.cylinder;
                sector.headId = track.head;
                sector.sectorId = static_cast<std::uint8_t>(firstId + n);
                sector.sizeCode = sizeCode;
                sector.data.assign(size, 0xE5);
                const std::size_t at = trackStart + n * size;
                if (at < raw.size()) {
                    const std::size_t count = std::min(size, raw.size() - at);
                    std::copy_n(raw.begin() + static_cast<std::ptrdiff_t>(at), count,
                                sector.data.begin());
                }
                track.sectors.push_back(sector);
            }
            disk.tracks.push_back(track);
        }
    }
    return disk;
}

Bytes imdImage(const Disk& disk, const std::string& comment, bool compress) {
    Bytes out;
    sectorOffsets.clear();
    putText(out, "IMD 1.18: 01/01/2027 00:00:00\r\n");
    out.insert(out.end(), comment.begin(), comment.end());
    out.push_back(0x1A);
    for (const Track& track : disk.tracks) {
        const std::size_t n = track.sectors.size();
        bool cylinderMap = track.cylinderMap;
        bool headMap = track.headMap;
        bool sizeTable = track.sizeTable;
        for (const Sector& s : track.sectors) {
            cylinderMap = cylinderMap || s.cylinderId != track.cylinder;
            headMap = headMap || s.headId != track.head;
            sizeTable = sizeTable || s.sizeCode != track.sectors.front().sizeCode;
        }
        out.push_back(track.mode);
        out.push_back(track.cylinder);
        out.push_back(static_cast<std::uint8_t>(track.head | (cylinderMap ? 0x80 : 0) |
                                                (headMap ? 0x40 : 0)));
        out.push_back(static_cast<std::uint8_t>(n));
        out.push_back(sizeTable ? 0xFF : (n == 0 ? 0 : track.sectors.front().sizeCode));
        for (const Sector& s : track.sectors) {
            out.push_back(s.sectorId);
        }
        if (cylinderMap) {
            for (const Sector& s : track.sectors) {
                out.push_back(s.cylinderId);
            }
        }
        if (headMap) {
            for (const Sector& s : track.sectors) {
                out.push_back(s.headId);
            }
        }
        if (sizeTable) {
            for (const Sector& s : track.sectors) {
                put16(out, 128u << s.sizeCode);
            }
        }
        for (const Sector& s : track.sectors) {
            if (s.noData) {
                out.push_back(0);
                sectorOffsets.push_back(out.size());
                continue;
            }
            // 1 normal, 3 deleted, 5 error, 7 both; one more for a compressed record.
            std::uint8_t type = 1;
            type = static_cast<std::uint8_t>(type + (s.deleted ? 2 : 0) + (s.dataError ? 4 : 0));
            const bool packed = compress && allOne(s.data);
            out.push_back(static_cast<std::uint8_t>(type + (packed ? 1 : 0)));
            sectorOffsets.push_back(out.size());
            if (packed) {
                out.push_back(s.data[0]);
            } else {
                Bytes data = s.data;
                data.resize(std::size_t{128} << s.sizeCode, 0xE5);
                out.insert(out.end(), data.begin(), data.end());
            }
        }
    }
    return out;
}

Bytes dskImage(const Disk& disk, bool extended) {
    sectorOffsets.clear();
    // Each track block: 256 bytes of Track-Info, then the sectors' data.
    std::vector<Bytes> blocks;
    for (const Track& track : disk.tracks) {
        Bytes block;
        if (track.unformatted) {
            blocks.push_back(block);
            continue;
        }
        putText(block, "Track-Info\r\n");
        block.resize(0x10, 0);
        block.push_back(track.cylinder);
        block.push_back(track.head);
        block.push_back(1);  // rate
        block.push_back(2);  // MFM
        block.push_back(track.sectors.empty() ? 2 : track.sectors.front().sizeCode);
        block.push_back(static_cast<std::uint8_t>(track.sectors.size()));
        block.push_back(0x4E);  // gap
        block.push_back(0xE5);  // filler
        Bytes data;
        for (const Sector& s : track.sectors) {
            Bytes stored = s.data;
            if (!extended) {
                stored.resize(std::size_t{128} << track.sectors.front().sizeCode, 0xE5);
            } else if (s.storedLength) {
                stored.resize(*s.storedLength, 0xE5);
            }
            for (const Bytes& copy : s.copies) {
                stored.insert(stored.end(), copy.begin(), copy.end());
            }
            block.push_back(s.cylinderId);
            block.push_back(s.headId);
            block.push_back(s.sectorId);
            block.push_back(s.sizeCode);
            std::uint8_t st1 = 0;
            std::uint8_t st2 = 0;
            if (s.dataError) {
                st1 |= 0x20;
                st2 |= 0x20;
            }
            if (s.noData) {
                st1 |= 0x04;
                st2 |= 0x01;
            }
            if (s.deleted) {
                st2 |= 0x40;
            }
            block.push_back(st1);
            block.push_back(st2);
            put16(block, extended ? static_cast<std::uint32_t>(stored.size()) : 0);
            sectorOffsets.push_back(0x100 + data.size());  // within the block, for now
            data.insert(data.end(), stored.begin(), stored.end());
        }
        block.resize(0x100, 0);
        block.insert(block.end(), data.begin(), data.end());
        block.resize((block.size() + 255) / 256 * 256, 0);
        blocks.push_back(block);
    }
    std::size_t largest = 0;
    for (const Bytes& b : blocks) {
        largest = std::max(largest, b.size());
    }
    Bytes out;
    putText(out, extended ? "EXTENDED CPC DSK File\r\nDisk-Info\r\n"
                          : "MV - CPCEMU Disk-File\r\nDisk-Info\r\n");
    putText(out, "test writer   ");
    out.resize(0x30, 0);
    out.push_back(disk.cylinders);
    out.push_back(disk.heads);
    put16(out, extended ? 0 : static_cast<std::uint32_t>(largest));
    for (const Bytes& b : blocks) {
        if (extended && out.size() < 0x100) {
            out.push_back(static_cast<std::uint8_t>(b.size() / 256));
        }
    }
    out.resize(0x100, 0);
    std::vector<std::size_t> offsets;
    std::size_t next = 0;
    for (std::size_t t = 0; t < blocks.size(); ++t) {
        Bytes b = blocks[t];
        if (!extended) {
            b.resize(largest, 0);
        }
        const std::size_t start = out.size();
        for (std::size_t i = 0; i < disk.tracks[t].sectors.size() && !b.empty(); ++i) {
            offsets.push_back(start + sectorOffsets[next++]);
        }
        out.insert(out.end(), b.begin(), b.end());
    }
    sectorOffsets = offsets;
    return out;
}

namespace {

// 16 bits, polynomial 0xA097, from 0, most significant bit first.
std::uint16_t teleDiskCrc(const Bytes& bytes, std::size_t from, std::size_t to,
                          std::uint16_t crc = 0) {
    for (std::size_t i = from; i < to; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ (bytes[i] << 8));
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0xA097 : crc << 1);
        }
    }
    return crc;
}

// Method 2: runs of a repeated byte pair of 4 or more pairs as blocks of k = 1, the rest as
// literal blocks of at most 255 bytes.
Bytes blockRuns(const Bytes& data) {
    Bytes out;
    std::size_t i = 0;
    Bytes literal;
    const auto flush = [&out, &literal] {
        for (std::size_t at = 0; at < literal.size(); at += 255) {
            const std::size_t n = std::min<std::size_t>(255, literal.size() - at);
            out.push_back(0);
            out.push_back(static_cast<std::uint8_t>(n));
            out.insert(out.end(), literal.begin() + static_cast<std::ptrdiff_t>(at),
                       literal.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        literal.clear();
    };
    while (i < data.size()) {
        std::size_t pairs = 0;
        while (i + 2 * pairs + 1 < data.size() && pairs < 255 && data[i + 2 * pairs] == data[i] &&
               data[i + 2 * pairs + 1] == data[i + 1]) {
            ++pairs;
        }
        if (pairs >= 4) {
            flush();
            out.push_back(1);
            out.push_back(static_cast<std::uint8_t>(pairs));
            out.push_back(data[i]);
            out.push_back(data[i + 1]);
            i += 2 * pairs;
        } else {
            literal.push_back(data[i++]);
        }
    }
    flush();
    return out;
}

}  // namespace

Bytes teleDiskImage(const Disk& disk, std::uint8_t method, const std::string& comment) {
    sectorOffsets.clear();
    // Data rate 0, 250 kbps, which the double-density disks of the tests are recorded at.
    Bytes out = {'T',  'D',  0,    0x2A, 0x15,
                 0x00, 0x03, 0x00, 0x00, static_cast<std::uint8_t>(disk.heads)};
    if (!comment.empty()) {
        out[7] |= 0x80;
    }
    const std::uint16_t headerCrc = teleDiskCrc(out, 0, 10);
    put16(out, headerCrc);
    if (!comment.empty()) {
        Bytes block = {0, 0};
        put16(block, static_cast<std::uint32_t>(comment.size()));
        const Bytes date = {127, 0, 1, 12, 0, 0};
        block.insert(block.end(), date.begin(), date.end());
        block.insert(block.end(), comment.begin(), comment.end());
        const std::uint16_t crc = teleDiskCrc(block, 2, block.size());
        block[0] = static_cast<std::uint8_t>(crc & 0xFF);
        block[1] = static_cast<std::uint8_t>(crc >> 8);
        out.insert(out.end(), block.begin(), block.end());
    }
    for (const Track& track : disk.tracks) {
        const std::size_t start = out.size();
        out.push_back(static_cast<std::uint8_t>(track.sectors.size()));
        out.push_back(track.cylinder);
        out.push_back(static_cast<std::uint8_t>(track.head | (track.mode <= 2 ? 0x80 : 0)));
        out.push_back(static_cast<std::uint8_t>(teleDiskCrc(out, start, start + 3) & 0xFF));
        for (const Sector& s : track.sectors) {
            Bytes data = s.data;
            data.resize(std::size_t{128} << s.sizeCode, 0xE5);
            std::uint8_t flags = 0;
            flags = static_cast<std::uint8_t>(flags | (s.dataError ? 0x02 : 0) |
                                              (s.deleted ? 0x04 : 0) | (s.noData ? 0x20 : 0));
            out.push_back(s.cylinderId);
            out.push_back(s.headId);
            out.push_back(s.sectorId);
            out.push_back(s.sizeCode);
            out.push_back(flags);
            out.push_back(static_cast<std::uint8_t>(teleDiskCrc(data, 0, data.size()) & 0xFF));
            if (s.noData) {
                continue;
            }
            Bytes encoded;
            std::uint8_t used = 0;
            bool onePattern = true;
            for (std::size_t i = 2; i < data.size(); ++i) {
                onePattern = onePattern && data[i] == data[i % 2];
            }
            if (method == 1 && onePattern && data.size() / 2 <= 0xFFFF) {
                used = 1;
                put16(encoded, static_cast<std::uint32_t>(data.size() / 2));
                encoded.push_back(data[0]);
                encoded.push_back(data[1]);
            } else if (method == 2) {
                used = 2;
                encoded = blockRuns(data);
            } else {
                encoded = data;
            }
            put16(out, static_cast<std::uint32_t>(encoded.size() + 1));
            out.push_back(used);
            sectorOffsets.push_back(out.size());
            out.insert(out.end(), encoded.begin(), encoded.end());
        }
    }
    out.push_back(0xFF);
    return out;
}

Bytes teleDiskCompressed(const Bytes& plain, bool literalsOnly) {
    if (plain.size() < 12) {
        throw std::invalid_argument("a TeleDisk image has a 12-byte header");
    }
    Bytes out(plain.begin(), plain.begin() + 12);
    out[0] = 't';
    out[1] = 'd';
    const std::uint16_t crc = teleDiskCrc(out, 0, 10);
    out[10] = static_cast<std::uint8_t>(crc & 0xFF);
    out[11] = static_cast<std::uint8_t>(crc >> 8);
    lzhencoder::ParseOptions options;
    options.lowBits = 6;
    options.layout = lzhencoder::TeleDiskLayout;
    options.literalsOnly = literalsOnly;
    const Bytes stream = lzhencoder::encodePayload(Bytes(plain.begin() + 12, plain.end()), options);
    out.insert(out.end(), stream.begin(), stream.end());
    // A byte of zeros after the last one: the disk-image tools read a byte beyond the last
    // symbol and refuse an image that ends without it.
    out.push_back(0x00);
    return out;
}

Bytes simhImage(const Bytes& raw) {
    Bytes out;
    const std::size_t sectors = (raw.size() + 127) / 128;
    for (std::size_t s = 0; s < sectors; ++s) {
        const auto track = static_cast<std::uint8_t>(s / 32);
        Bytes frame(137, 0xE5);
        frame[0] = static_cast<std::uint8_t>(track | 0x80);
        frame[1] = 0;
        frame[2] = 0;
        const std::size_t count = std::min<std::size_t>(128, raw.size() - s * 128);
        std::copy_n(raw.begin() + static_cast<std::ptrdiff_t>(s * 128), count, frame.begin() + 3);
        frame[131] = 0xFF;
        std::uint8_t sum = 0;
        for (std::size_t i = 3; i < 131; ++i) {
            sum = static_cast<std::uint8_t>(sum + frame[i]);
        }
        frame[132] = sum;
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

Bytes twoImgImage(const Bytes& data, std::uint32_t order) {
    Bytes out;
    putText(out, "2IMG");
    putText(out, "TEST");
    put16(out, 64);
    put16(out, 1);
    put32(out, order);
    put32(out, 0);
    put32(out, order == 1 ? static_cast<std::uint32_t>(data.size() / 512) : 0);
    put32(out, 64);
    put32(out, static_cast<std::uint32_t>(data.size()));
    const char comment[] = "written by the test writer";
    put32(out, static_cast<std::uint32_t>(64 + data.size()));
    put32(out, sizeof comment - 1);
    put32(out, 0);
    put32(out, 0);
    out.resize(64, 0);
    out.insert(out.end(), data.begin(), data.end());
    putText(out, comment);
    return out;
}

const std::vector<std::size_t>& lastSectorOffsets() {
    return sectorOffsets;
}

}  // namespace imagebuild
