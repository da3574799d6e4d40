#pragma once

// An archive builder for the tests and the sample files; never installed. Its LZW encoder
// keeps its own table (a map from a string's code and next byte to the string's code) and its
// own model of the reader's width and group rules, so that it shares nothing with the
// decoder it tests. It can also write what no archiver would: any method byte, sizes and
// CRCs that lie, a stream with clears at chosen points, no end marker.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace arcbuild {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t Marker = 0x1A;

// CRC-16 with the reflected polynomial 0xA001, starting from 0, computed bit by bit.
std::uint16_t crc16(const Bytes& data);

struct LzwOptions {
    unsigned largestWidth = 12;
    // A clear code after every this many codes (0: never).
    std::size_t clearEvery = 0;
};

// The LZW code stream of `data`: codes least significant bit first, eight to a group, the
// rest of a group left unused (zero bits) when the width changes or after a clear.
Bytes lzwEncode(const Bytes& data, const LzwOptions& options = {});

// The 0x90 run-length form of `data`: a run of 3 to 255 equal bytes X becomes X 0x90 n, and
// every literal 0x90 becomes 0x90 0x00.
Bytes repeatEncode(const Bytes& data);

struct Member {
    std::string name = "FILE.DAT";  // up to 12 bytes are stored, then NULs up to 13
    std::uint8_t method = 2;        // 1, 2 stored; 3 packed; 4 squeezed; 8, 9 LZW
    Bytes data;                     // the expanded bytes
    std::optional<Bytes> stored;    // the member's data as written; default: `data` coded
    std::optional<std::uint32_t> compressedSize;  // default: the size of what is written
    std::optional<std::uint32_t> originalSize;    // default: the size of `data`
    std::optional<std::uint16_t> crc;             // default: crc16(data)
    std::uint16_t date = 0;                       // MS-DOS forms
    std::uint16_t time = 0;
};

// A member of `name`, coded by `method`, that expands to `data`; the rest as by default.
inline Member member(const std::string& name, int method, const Bytes& data) {
    Member m;
    m.name = name;
    m.method = static_cast<std::uint8_t>(method);
    m.data = data;
    return m;
}

// The member's data as its method codes it.
Bytes codedData(const Member& member);

// The header and data of one member.
Bytes memberBytes(const Member& member);

// The members, then the end marker 0x1A 0x00 unless `endMarker` is false.
Bytes archiveFile(const std::vector<Member>& members, bool endMarker = true);

}  // namespace arcbuild
