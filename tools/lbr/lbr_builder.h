#pragma once

// A library builder for the tests and the sample files; never installed. It writes a
// directory of 32-byte entries, four to a 128-byte sector, with the directory's own entry
// first, and lays each member's data out in whole sectors after it, in order. Anything an
// entry holds can be set, right or wrong: status, name bytes with attribute bits, first
// sector, length, CRC, dates, times and pad count.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lbrbuild {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t SectorSize = 128;
constexpr std::size_t EntrySize = 32;

// CRC-16 with the polynomial 0x1021, initial value 0, no reflection, bit by bit.
std::uint16_t crc16(const Bytes& bytes);

struct Member {
    std::uint8_t status = 0x00;  // 0 active, 0xFE deleted, 0xFF unused
    std::string name = "FILE";   // up to 8 bytes, blank-padded; bit 7 may be set
    std::string extension = "DAT";
    Bytes data;
    bool placed = true;  // false: no sectors are written for it (a bare entry)
    std::optional<std::uint16_t> firstSector;  // default: where its data is laid out
    std::optional<std::uint16_t> sectorCount;  // default: the sectors its data takes
    std::optional<std::uint16_t> crc;          // default: the right CRC of its sectors
    std::uint16_t createdDate = 0;             // days since 31 December 1977
    std::uint16_t changedDate = 0;
    std::uint16_t createdTime = 0;  // MS-DOS form
    std::uint16_t changedTime = 0;
    std::optional<std::uint8_t> padCount;  // default: the unused bytes of its last sector
    std::uint8_t padByte = 0x1A;           // what fills its last sector
};

struct LibraryOptions {
    std::optional<std::uint16_t> directorySectors;  // default: enough for every entry
    bool starredName = false;                       // the directory entry named "********DIR"
    std::optional<std::uint16_t> directoryCrc;      // default: the right one
    std::uint8_t directoryPadCount = 0;
};

// The library holding `members` after its directory; entries past the members are unused.
Bytes libraryFile(const std::vector<Member>& members, const LibraryOptions& options = {});

}  // namespace lbrbuild
