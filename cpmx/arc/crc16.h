#pragma once

// The CRC of an archive member: CRC-16 with the reflected polynomial 0xA001 (0x8005 read from
// its low bit), starting from 0 with no final inversion, over the expanded bytes. A byte at a
// time through a table of the 256 remainders, built from the polynomial.

#include <array>
#include <cstddef>
#include <cstdint>

namespace arc {

constexpr std::uint16_t CrcPolynomial = 0xA001;

constexpr std::array<std::uint16_t, 256> crcTable() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        unsigned crc = byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) != 0 ? (crc >> 1) ^ CrcPolynomial : crc >> 1;
        }
        table[byte] = static_cast<std::uint16_t>(crc);
    }
    return table;
}

inline constexpr std::array<std::uint16_t, 256> CrcTable = crcTable();

// `crc` carried on over `count` bytes.
inline std::uint16_t updateCrc(std::uint16_t crc, const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        crc = static_cast<std::uint16_t>((crc >> 8) ^ CrcTable[(crc ^ bytes[i]) & 0xFF]);
    }
    return crc;
}

}  // namespace arc
