#pragma once

// The byte services under all of torvex. Every compressed byte after the type byte comes in
// through the input block: the file is read InputBlockSize bytes at a time into a buffer of
// our own, so the end of the input is found in one place (refillInput) and the bit input
// above it reads whole words from the block. Every expanded byte, and every byte of the record
// fill, goes out through emitByte, which keeps the Checksum and the position within the
// current 128-byte record as it writes.
//
// The output goes into the C library's buffer of the stream as one putc per byte would put it
// there: the stream then reaches the file system at exactly the bytes, and fails at exactly
// the byte, at which one putc per byte would, so a full disk, and the order of the typed data
// and a message on a shared terminal, stay as they were. emitBlock copies a block into that
// buffer at once as far as the buffer has room (where the C library tells its room), and
// hands over the byte that finds it full with putc, which flushes it just as before.
//
// Read ahead is given back: the bit input returns the whole bytes it holds unread when the
// payload ends, so the Checksum trailer comes from the block at the right byte, and
// releaseInput sets the stream back to the byte after the last one used, where it can seek.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/block_size.h"
#include "common/container.h"
#include "common/file_identity.h"
#include "formats/lzh/outcome.h"

namespace torvex {

// Bytes read from the input stream at once.
constexpr std::size_t InputBlockSize = common::blockSize(4096, 29);
// Bytes kept in front of each new block from the end of the one before: the bit input holds
// at most this many whole bytes that it may give back.
constexpr std::size_t InputKeep = 8;

// The streams the driver opened for the run, the input block, and the two sums over the bytes
// emitted. recordCount is always 0 to RecordSize - 1; inputPos <= inputEnd, and of the bytes
// taken since startInput at least the last InputKeep lie in order in the buffer before
// inputPos.
struct ByteStreams {
    std::FILE* input;           // the compressed file; opened and closed by the driver
    std::FILE* output;          // the expanded file, or standard output when typing
    common::Checksum checksum;  // sum modulo 65536 of the bytes emitted since resetOutputSums
    std::uint8_t recordCount;   // bytes emitted since resetOutputSums, modulo RecordSize
    std::uint64_t expanded;     // bytes emitted since resetOutputSums
    std::array<std::uint8_t, InputKeep + InputBlockSize> inputBuffer;
    std::size_t inputPos;  // the next byte of the input not yet taken
    std::size_t inputEnd;  // the end of the bytes read into inputBuffer
    // The most bytes the input may still give: what is left of a regular file of known size,
    // so that no read is asked for once it is all in, or common::UnknownSize.
    std::uint64_t inputLeft;
};

extern ByteStreams byteStreams;

// Reads from `input` from here on, with an empty block; the stream stands at the next byte,
// and `size`, when known, is the number of bytes it holds from there.
void startInput(std::FILE* input, std::uint64_t size = common::UnknownSize);

// Reads the next block into inputBuffer, behind the last InputKeep bytes of the one before.
// False at the end of the input or when reading fails; nothing is read then.
bool refillInput();

// Sets the input stream back by the bytes read into the block but not taken, so that it
// stands right after the last byte used. A stream that cannot seek (a pipe) stays ahead.
void releaseInput();

// Zeroes the Checksum, recordCount and expanded; the streams are left as they are.
void resetOutputSums();

// The inline services below run once for every byte in and out.

// The next byte of the input; at its end, or when reading fails, decoding of the file ends
// with UnexpectedEof.
inline std::uint8_t readByte() {
    ByteStreams& s = byteStreams;
    if (s.inputPos == s.inputEnd && !refillInput()) {
        failDecode(Outcome::UnexpectedEof);
    }
    return s.inputBuffer[s.inputPos++];
}

// putc without the stream's lock: the same bytes into the same buffer, flushed at the same
// byte, and the same failure.
inline int putUnlocked(std::uint8_t value, std::FILE* output) {
#if defined(_WIN32)
    return _putc_nolock(value, output);
#else
    return putc_unlocked(value, output);
#endif
}

// Writes the `count` bytes at `bytes` to `output` as `count` calls of emitByte would, and
// counts them. A failed write ends decoding of the file with WriteError, the bytes before the
// one that failed written and counted.
void emitBlock(const std::uint8_t* bytes, std::size_t count, std::FILE* output);

// Writes `value` to `output`, then counts it in the Checksum and recordCount. A failed write
// ends decoding of the file with WriteError.
inline void emitByte(std::uint8_t value, std::FILE* output) {
    if (putUnlocked(value, output) == EOF) {
        failDecode(Outcome::WriteError);
    }
    byteStreams.checksum = static_cast<common::Checksum>(byteStreams.checksum + value);
    byteStreams.recordCount =
        static_cast<std::uint8_t>((byteStreams.recordCount + 1) % common::RecordSize);
    ++byteStreams.expanded;
}

}  // namespace torvex
