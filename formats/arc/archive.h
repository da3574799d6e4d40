#pragma once

// The layout of an ARC archive: a run of members, each a header and the member's data, up to
// an end marker. All numbers are stored low byte first.
//
//   marker          0x1A
//   method          1 to 9 (see Method); 0 ends the archive, and whatever follows is not read
//   name            13 bytes, the name up to its first NUL (an 8.3 name)
//   stored size     4 bytes: the member's data, which follows the header
//   date, time      2 bytes each, MS-DOS forms (0: none)
//   crc             2 bytes: CRC-16 of the expanded bytes (crc16.h)
//   original size   4 bytes: the expanded size; method 1 has no such field (its header is
//                   four bytes shorter) and its original size is its stored size
//
// Methods 20 and above are information items, not files. These functions read a header from
// bytes in memory; they never read past `available`.

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/block_size.h"
#include "common/byte_stream.h"

namespace arc {

constexpr std::uint8_t Marker = 0x1A;
constexpr std::size_t NameFieldSize = 13;
constexpr std::size_t HeaderSize = 29;       // marker and method included
constexpr std::size_t ShortHeaderSize = 25;  // method 1
constexpr std::uint8_t EndMethod = 0;
constexpr std::uint8_t FirstInformationMethod = 20;

enum Method : std::uint8_t {
    StoredOld = 1,  // stored, the short header
    Stored = 2,
    Packed = 3,    // the 0x90 repeat layer
    Squeezed = 4,  // the repeat layer under the Huffman code of squeezed files
    Lzw12 = 8,     // the repeat layer under LZW of 12 bits at most, after a width byte
    Lzw13 = 9,     // LZW of 13 bits at most
};

struct MemberHeader {
    std::uint8_t method = 0;
    std::array<char, NameFieldSize + 1> name{};  // up to its first NUL, NUL-terminated
    std::uint32_t storedSize = 0;
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    std::uint16_t crc = 0;
    std::uint32_t originalSize = 0;
    std::size_t headerSize = 0;  // HeaderSize, or ShortHeaderSize for method 1
};

enum class HeaderRead : std::uint8_t {
    Member,      // a member's header: `header` holds it
    End,         // the end marker
    Cut,         // the bytes end inside the header
    NotAHeader,  // the first byte is not the marker
};

// Reads the header that begins at bytes[0].
HeaderRead readHeader(const std::uint8_t* bytes, std::size_t available, MemberHeader& header);

// The name field holds a NUL, and no byte below 0x20 before it.
bool plausibleName(const std::uint8_t* nameField);

// An archive's first bytes: the marker, a method of 1 to 9 and a plausible name.
bool looksLikeArchive(const std::uint8_t* bytes, std::size_t available);

// A member header where damage may have left anything: the marker, a method of 1 to 9, a
// plausible name, and a header and stored size that fit in the `remaining` bytes from the
// header's first byte to the end of the file.
bool plausibleHeader(const std::uint8_t* bytes, std::size_t available, std::uint64_t remaining);

// Reads the header at `offset` of `archive`.
HeaderRead readHeaderAt(common::RandomAccessInput& archive, std::uint64_t offset,
                        MemberHeader& header);

// Where damage has left something other than a header at `from`: the offset of the next
// plausible header after it, or the archive's size when there is none (or when the file
// cannot be read).
std::uint64_t findNextHeader(common::RandomAccessInput& archive, std::uint64_t from);

constexpr std::size_t SearchBlockSize = common::blockSize(16384, 89);

}  // namespace arc
