#pragma once

// One squeezed file, from its first byte to its optional date stamp:
//
//   signature     0x76 0xFF
//   checksum      2 bytes, low first: the sum modulo 65536 of every expanded byte
//   name field    the original file name, ended by a NUL; at most NameFieldLimit bytes
//   node count    2 bytes, low first: 0 to 256
//   node table    4 bytes a node: the child for a 0 bit, then for a 1 bit (huffman.h)
//   payload       Huffman codes up to the end symbol, then the rest of its last byte unused
//   date stamp    optional, 8 bytes: 0x77 0xFF, an MS-DOS date, an MS-DOS time, and the sum
//                 modulo 65536 of those three words, all low byte first
//
// The decoded bytes go through devim's repeat layer (a byte, 0x90, n: n copies in all; 0x90
// 0: one 0x90), which writes them and keeps the Checksum. This is the one entry point every
// front end shares: it prints nothing and never ends the process.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/container.h"

namespace squeeze {

constexpr std::uint8_t SqueezedType = 0xFF;  // after common::Signature
// The name field, its NUL included, takes at most this many bytes.
constexpr std::size_t NameFieldLimit = 255;
constexpr std::uint8_t StampFirst = 0x77;
constexpr std::uint8_t StampSecond = 0xFF;
constexpr std::uint16_t StampSignature = 0xFF77;  // the two bytes as a word, low byte first

// One value per way a file can end.
enum class Outcome : std::uint8_t {
    Expanded,          // the payload ended with its end symbol; FileResult::checksum says more
    NotSqueezed,       // wrong signature, or a name field too long or without its NUL
    UnexpectedEof,     // the input ended in the header, the node table or the payload
    InvalidNodeCount,  // a node count above 256
    InvalidChild,      // a child value that is neither a node below the count nor a symbol
    WalkTooLong,       // a code walked more steps than there are nodes (a cycle)
    UnusableName,      // the output name is empty, "." or ".."; nothing created
    CannotCreate,      // FileHooks::createOutput refused or failed; nothing created
};

class FileHooks {
  public:
    virtual ~FileHooks() = default;
    // Creates the output for the derived output name once the node table has been read and
    // checked; nullptr when it cannot or may not be. The stream belongs to the caller, who
    // closes it after expandSqueezedFile returns.
    virtual std::FILE* createOutput(const char* outputName) = 0;
};

struct FileResult {
    Outcome outcome = Outcome::NotSqueezed;
    // Ok or Bad once the end symbol was read; NotReached otherwise.
    common::ChecksumState checksum = common::ChecksumState::NotReached;
    std::uint16_t storedChecksum = 0;
    bool headerRead = false;  // the checksum and the name field were read
    // The name as recorded, all 8 bits of each byte, NUL-terminated.
    std::array<char, NameFieldLimit> recordedName{};
    // The name the file is written under (see deriveOutputName), NUL-terminated.
    std::array<char, NameFieldLimit> outputName{};
    std::uint16_t nodeCount = 0;
    // A date stamp with the right signature and sum followed the payload.
    bool stampFound = false;
    std::uint16_t stampDate = 0;  // MS-DOS forms
    std::uint16_t stampTime = 0;
    std::uint64_t expanded = 0;  // bytes written to the output
};

// Expands the squeezed file open as `input`, which stands at its first byte and gives at most
// `inputLimit` bytes (squeeze::WholeStream: up to its end). The output created through `hooks`
// is left in devim::codecState.output (nullptr until then), flushed.
FileResult expandSqueezedFile(std::FILE* input, std::uint64_t inputLimit, FileHooks& hooks);

// The output name of a recorded name: bit 7 of each byte cleared, 'A' to 'Z' lower-cased, and
// only what follows the last ':', '/' or '\' kept, as some tools recorded a drive or a
// directory. A byte 0x80, NUL once bit 7 is cleared, becomes '_' rather than end the name.
// False when that leaves an empty name, "." or "..".
bool deriveOutputName(const char* recorded, char* output);

}  // namespace squeeze
