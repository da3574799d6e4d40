#pragma once

// The straightforward form of the vimbled decoder, kept as the model that the fast decoder
// of devim/ is compared with: one byte read per step of the code reader, every string
// pushed onto a stack and popped through the repeat layer one byte at a time, each byte added
// to the Checksum as it is written, and a string table whose hash index is kept up to date on
// every addition. It has its own table and state and shares no code with devim/, so that a
// fault in one is not hidden by the same fault in the other.

#include <cstddef>
#include <cstdint>

#include "tests/support/test_support.h"

namespace devimreference {

using testsupport::Bytes;

enum class End : std::uint8_t { EndCodeRead, InputEnded, InvalidCode };

struct Decoded {
    Bytes out;               // every byte written, in order
    std::uint16_t checksum;  // their sum modulo 65536
    End end;
    std::size_t consumed;      // payload bytes read up to and including the one that held EndCode
    std::uint16_t entryCount;  // the table as decoding left it
    std::uint8_t tableState;
};

// Decodes `payload` from its first byte, starting from a fresh state (lastByte 0).
Decoded decode(const Bytes& payload);

}  // namespace devimreference
