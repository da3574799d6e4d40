#pragma once

// The byte services under all of torvex. Every compressed byte after the type byte comes in
// through readByte, so the end of the input is found in one place and the bit input above it
// needs no checks of its own. Every expanded byte, and every byte of the record fill, goes out
// through emitByte, which keeps the Checksum and the position within the current 128-byte
// record as it writes. Both handle one byte at a time on buffered streams: a call costs one
// step in the stream's buffer, and only an empty or a full buffer reaches the file system.

#include <cstdint>
#include <cstdio>

#include "common/container.h"
#include "torvex/outcome.h"

namespace torvex {

// The streams the driver opened for the run, and the two sums over the bytes emitted.
// recordCount is always 0 to RecordSize - 1.
struct ByteStreams {
    std::FILE* input;           // the compressed file; opened and closed by the driver
    std::FILE* output;          // the expanded file, or standard output when typing
    common::Checksum checksum;  // sum modulo 65536 of the bytes emitted since resetOutputSums
    std::uint8_t recordCount;   // bytes emitted since resetOutputSums, modulo RecordSize
    std::uint64_t expanded;     // bytes emitted since resetOutputSums
};

extern ByteStreams byteStreams;

// Zeroes the Checksum, recordCount and expanded; the streams are left as they are.
void resetOutputSums();

// Both services are inline: they run once for every byte in and out.

// The next byte of `input`; at its end, or when reading fails, decoding of the file ends with
// UnexpectedEof.
inline std::uint8_t readByte(std::FILE* input) {
    const int byte = std::getc(input);
    if (byte == EOF) {
        failDecode(Outcome::UnexpectedEof);
    }
    return static_cast<std::uint8_t>(byte);
}

// Writes `value` to `output`, then counts it in the Checksum and recordCount. A failed write
// ends decoding of the file with WriteError.
inline void emitByte(std::uint8_t value, std::FILE* output) {
    if (std::putc(value, output) == EOF) {
        failDecode(Outcome::WriteError);
    }
    byteStreams.checksum = static_cast<common::Checksum>(byteStreams.checksum + value);
    byteStreams.recordCount =
        static_cast<std::uint8_t>((byteStreams.recordCount + 1) % common::RecordSize);
    ++byteStreams.expanded;
}

}  // namespace torvex
