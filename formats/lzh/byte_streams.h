#pragma once

// The byte services under the LZH decoder. Every compressed byte after the type byte comes in
// through the input block: the source is asked for InputBlockSize bytes at a time into a buffer
// of our own, so the end of the input is found in one place (refillInput) and the bit input
// above it reads whole words from the block. Every expanded byte, and every byte of the record
// fill, goes out through emitBlock, which keeps the Checksum and the position within the
// current 128-byte record as it writes.
//
// Read ahead is given back: the bit input returns the whole bytes it holds unread when the
// payload ends, so the Checksum trailer comes from the block at the right byte, and
// releaseInput gives the source the bytes read into the block but not used, so that it stands
// right after the last one used, where it can take them back.

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/block_size.h"
#include "common/byte_stream.h"
#include "common/container.h"
#include "formats/lzh/outcome.h"

namespace lzh {

// Bytes asked of the source at once.
constexpr std::size_t InputBlockSize = common::blockSize(4096, 29);
// Bytes kept in front of each new block from the end of the one before: the bit input holds
// at most this many whole bytes that it may give back.
constexpr std::size_t InputKeep = 8;

// The source and the sink of one file, the input block, and the two sums over the bytes
// emitted. recordCount is always 0 to RecordSize - 1; inputPos <= inputEnd, and of the bytes
// taken since startInput at least the last InputKeep lie in order in the buffer before
// inputPos.
struct ByteStreams {
    common::ByteSource* input;  // the compressed file; owned by the caller
    common::ByteSink* output;   // the expansion, once created; owned by the caller
    common::Checksum checksum;  // sum modulo 65536 of the bytes emitted since resetOutputSums
    std::uint8_t recordCount;   // bytes emitted since resetOutputSums, modulo RecordSize
    std::uint64_t expanded;     // bytes emitted since resetOutputSums
    std::array<std::uint8_t, InputKeep + InputBlockSize> inputBuffer;
    std::size_t inputPos;     // the next byte of the input not yet taken
    std::size_t inputEnd;     // the end of the bytes read into inputBuffer
    std::uint64_t inputRead;  // bytes the source has given since startInput, less those given back
};

// Reads from `input` from here on, with an empty block.
void startInput(ByteStreams& byteStreams, common::ByteSource& input);

// Reads the next block into inputBuffer, behind the last InputKeep bytes of the one before; no
// more than the source's lengthLeft is asked for. False at the end of the input or when
// reading fails; nothing is read then.
bool refillInput(ByteStreams& byteStreams);

// Gives the source back the bytes read into the block but not taken, so that it stands right
// after the last byte used. A source that cannot take them back (a pipe) stays ahead.
void releaseInput(ByteStreams& byteStreams);

// The bytes of the input used so far: those read, less those still unread in the block.
inline std::uint64_t inputUsed(const ByteStreams& byteStreams) {
    return byteStreams.inputRead - (byteStreams.inputEnd - byteStreams.inputPos);
}

// Zeroes the Checksum, recordCount and expanded; the source and sink are left as they are.
void resetOutputSums(ByteStreams& byteStreams);

// The next byte of the input; at its end, or when reading fails, decoding of the file ends
// with UnexpectedEof. Runs once for every byte of the header and trailer.
inline std::uint8_t readByte(ByteStreams& byteStreams) {
    ByteStreams& s = byteStreams;
    if (s.inputPos == s.inputEnd && !refillInput(s)) {
        failDecode(common::Outcome::UnexpectedEof);
    }
    return s.inputBuffer[s.inputPos++];
}

// Writes the `count` bytes at `bytes` to the output and counts them. A write the sink refuses
// ends decoding of the file with WriteError, the bytes the sink took before the refused one
// counted.
void emitBlock(ByteStreams& byteStreams, const std::uint8_t* bytes, std::size_t count);

}  // namespace lzh
