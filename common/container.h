#pragma once

// The container that wraps both compressed formats, read strictly front to back:
//
//   signature (0x76), type byte (0xFE vimbled, 0xFD LZH),
//   name field: the recorded NAME.EXT, optionally followed by a '[' stamp, ended by NUL,
//   referenceRevision, significantRevision, errorDetection, spare,
//   payload, ended by the format's own end mark,
//   Checksum trailer: two bytes, low byte first, present only when errorDetection is 0.
//
// The Checksum is the sum modulo 65536 of every byte the payload expands to, in output order.

#include <array>
#include <cstddef>
#include <cstdint>

namespace common {

constexpr std::uint8_t Signature = 0x76;
constexpr std::uint8_t VimbledType = 0xFE;
constexpr std::uint8_t LzhType = 0xFD;

// errorDetection 0 means that a Checksum trailer follows the payload.
constexpr std::uint8_t ChecksumPresent = 0x00;

// Record size of CP/M files; an expanded LZH file is filled up to whole records with RecordFill.
constexpr std::size_t RecordSize = 128;
constexpr std::uint8_t RecordFill = 0x1A;

// Room for the name field's text and its NUL as devim keeps it (79 characters at most).
constexpr std::size_t NameBufferSize = 80;

using Checksum = std::uint16_t;

// What became of a file's stored Checksum: NotReached when decoding stopped before the
// trailer (or never began), Absent when errorDetection says none is stored.
enum class ChecksumState : std::uint8_t { NotReached, Ok, Bad, Absent };

// The parsed header of either format. Each byte field is the unsigned value read from the file;
// `name` holds the text of the name field (stamp included) without its NUL, NUL-terminated.
struct ContainerHeader {
    std::uint8_t signature = 0;
    std::uint8_t typeByte = 0;
    std::array<char, NameBufferSize> name{};
    std::uint8_t referenceRevision = 0;
    std::uint8_t significantRevision = 0;
    std::uint8_t errorDetection = 0;
    std::uint8_t spare = 0;
};

}  // namespace common
