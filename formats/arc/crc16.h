#pragma once

// The CRC of an archive member: CRC-16 with the reflected polynomial 0xA001 (0x8005 read from
// its low bit), starting from 0 with no final inversion, over the expanded bytes.
//
// Sixteen bytes at a time, through sixteen tables built from the polynomial: table k holds
// the remainder of a byte followed by k zero bytes, so that the CRC of sixteen bytes is the
// xor of their sixteen remainders, the register's two bytes first xored into the first two.
// The bytes that do not fill sixteen go one at a time through table 0, the remainders of
// single bytes.

#include <array>
#include <cstddef>
#include <cstdint>

namespace arc {

constexpr std::uint16_t CrcPolynomial = 0xA001;
constexpr std::size_t CrcSlices = 16;

using CrcTables = std::array<std::array<std::uint16_t, 256>, CrcSlices>;

constexpr CrcTables crcTables() {
    CrcTables tables{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        unsigned crc = byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) != 0 ? (crc >> 1) ^ CrcPolynomial : crc >> 1;
        }
        tables[0][byte] = static_cast<std::uint16_t>(crc);
    }
    for (std::size_t k = 1; k < CrcSlices; ++k) {
        for (unsigned byte = 0; byte < 256; ++byte) {
            const unsigned before = tables[k - 1][byte];
            tables[k][byte] = static_cast<std::uint16_t>((before >> 8) ^ tables[0][before & 0xFF]);
        }
    }
    return tables;
}

inline constexpr CrcTables CrcTable = crcTables();

// `crc` carried on over `count` bytes.
inline std::uint16_t updateCrc(std::uint16_t crc, const std::uint8_t* bytes, std::size_t count) {
    const auto& t = CrcTable;
    std::size_t i = 0;
    for (; count - i >= CrcSlices; i += CrcSlices) {
        const std::uint8_t* const p = bytes + i;
        unsigned next =
            t[CrcSlices - 1][(p[0] ^ crc) & 0xFF] ^ t[CrcSlices - 2][(p[1] ^ (crc >> 8)) & 0xFF];
        for (std::size_t k = 2; k < CrcSlices; ++k) {
            next ^= t[CrcSlices - 1 - k][p[k]];
        }
        crc = static_cast<std::uint16_t>(next);
    }
    for (; i < count; ++i) {
        crc = static_cast<std::uint16_t>((crc >> 8) ^ t[0][(crc ^ bytes[i]) & 0xFF]);
    }
    return crc;
}

}  // namespace arc
