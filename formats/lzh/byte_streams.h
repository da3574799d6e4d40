#pragma once

// The byte services under the LZH decoder. Every compressed byte after the type byte comes in
// through the input block every decoder reads through (common/input_block.h), so the end of
// the input is found in one place and the bit input above it reads whole words from the block.
// Every expanded byte, and every byte of the record fill, goes out through emitBlock, which
// keeps the Checksum and the position within the current 128-byte record as it writes.
//
// Read ahead is given back: the bit input returns the whole bytes it holds unread when the
// payload ends, so the Checksum trailer comes from the block at the right byte, and the block
// gives the source the bytes read into it but not used, so that it stands right after the
// last one used, where it can take them back.

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/block_size.h"
#include "common/byte_stream.h"
#include "common/container.h"
#include "common/input_block.h"
#include "formats/lzh/outcome.h"

namespace lzh {

// Bytes asked of the source at once.
constexpr std::size_t InputBlockSize = common::blockSize(4096, 29);
// The bit input holds at most this many whole bytes that it may give back.
constexpr std::size_t InputKeep = common::InputKeep;

// The source and the sink of one file, the input block, and the two sums over the bytes
// emitted. recordCount is always 0 to RecordSize - 1.
struct ByteStreams {
    common::ByteSink* output;   // the expansion, once created; owned by the caller
    common::Checksum checksum;  // sum modulo 65536 of the bytes emitted since resetOutputSums
    std::uint8_t recordCount;   // bytes emitted since resetOutputSums, modulo RecordSize
    std::uint64_t expanded;     // bytes emitted since resetOutputSums
    common::InputBlock<InputBlockSize> inputBlock;  // the compressed file
};

// Zeroes the Checksum, recordCount and expanded; the source and sink are left as they are.
void resetOutputSums(ByteStreams& byteStreams);

// Writes the `count` bytes at `bytes` to the output and counts them. A write the sink refuses
// ends decoding of the file with WriteError, the bytes the sink took before the refused one
// counted.
void emitBlock(ByteStreams& byteStreams, const std::uint8_t* bytes, std::size_t count);

}  // namespace lzh
