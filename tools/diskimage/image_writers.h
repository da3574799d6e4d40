#pragma once

// Test-only writers of disk-image containers; never installed. A Disk is a list of tracks as
// a controller reads them: each sector with its ID field, its bytes and what was seen of it
// (a deleted-data mark, a data error, no data). The writers lay it out as an ImageDisk image,
// a TeleDisk image of either form, a standard or Extended DSK image, an Altair simulator
// framed floppy, or a 2IMG file, by their own arithmetic rather than the readers'.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace imagebuild {

using Bytes = std::vector<std::uint8_t>;

struct Sector {
    std::uint8_t cylinderId = 0;
    std::uint8_t headId = 0;
    std::uint8_t sectorId = 1;
    std::uint8_t sizeCode = 2;  // 128 << code bytes
    Bytes data;                 // the sector's bytes (empty with noData)
    bool deleted = false;
    bool dataError = false;
    bool noData = false;
    // Extended DSK: the bytes stored when they differ from the data's (a short read), and
    // further copies of a weak sector.
    std::optional<std::uint16_t> storedLength;
    std::vector<Bytes> copies;
};

struct Track {
    std::uint8_t cylinder = 0;
    std::uint8_t head = 0;
    std::uint8_t mode = 5;  // ImageDisk: 250 kbps MFM
    std::vector<Sector> sectors;
    bool cylinderMap = false;  // ImageDisk: write the maps even when they say nothing new
    bool headMap = false;
    bool sizeTable = false;    // ImageDisk: sizes in a table (forced when they differ)
    bool unformatted = false;  // Extended DSK: a track of size 0
};

struct Disk {
    std::uint8_t cylinders = 40;
    std::uint8_t heads = 1;
    std::vector<Track> tracks;
};

// The disk of a raw image in logical order (tracks, sides in turn, sectors): `cylinders` x
// `heads` tracks of `sectorsPerTrack` sectors of 128 << `sizeCode` bytes, numbered from
// `firstId`, recorded in the physical order `order` gives (an index into the numbers; empty:
// in number order). What the image lacks is written as 0xE5.
Disk diskOfRawImage(const Bytes& raw, std::uint8_t cylinders, std::uint8_t heads,
                    std::uint32_t sectorsPerTrack, std::uint8_t sizeCode, std::uint8_t firstId,
                    const std::vector<std::uint32_t>& order = {});

// ImageDisk: a sector whose bytes are all one value is written compressed when `compress`.
Bytes imdImage(const Disk& disk, const std::string& comment = "", bool compress = true);

// TeleDisk, plain form: each sector with data written raw (method 0), as one repeated
// two-byte pattern where it is one (method 1, else raw), or in blocks of runs and literals
// (method 2); with a comment block when `comment` is not empty.
Bytes teleDiskImage(const Disk& disk, std::uint8_t method, const std::string& comment = "");

// TeleDisk, compressed form, of a plain image `plain` (as teleDiskImage writes): the header
// with the signature "td" and its CRC made again, then the rest of `plain` as one stream of
// TeleDisk's LZSS (lzhencoder::TeleDiskLayout), its last byte filled with zero bits and
// followed by one byte of zeros. With `literalsOnly`, no match is taken.
Bytes teleDiskCompressed(const Bytes& plain, bool literalsOnly = false);

// CPCEMU DSK (every track the size of the largest) or Extended DSK.
Bytes dskImage(const Disk& disk, bool extended);

// The Altair simulator's framed floppy of a raw image of 128-byte sectors.
Bytes simhImage(const Bytes& raw);

// A 2IMG file around `data`: order 0 DOS 3.3, 1 ProDOS, 2 nibbles.
Bytes twoImgImage(const Bytes& data, std::uint32_t order);

// The byte offset of each sector's data in the last image imdImage or dskImage wrote, in the
// order of the disk's tracks and sectors, for tests that damage one.
const std::vector<std::size_t>& lastSectorOffsets();

}  // namespace imagebuild
