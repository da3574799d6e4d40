#pragma once

// The compressed bytes of one file as every decoder reads them: asked of the file's source a
// block at a time into a buffer the decoder's state holds, and taken from there one at a time
// or eight at a time by a bit register (common/bit_loads.h).
//
// Each new block is read behind the last InputKeep bytes of the one before, so that the bytes
// a bit register has taken ahead of need and not used, at most eight, still lie in the buffer
// when the payload ends and can be handed out again. When the file is done, what was read into
// the block and not taken is given back to the source, so that the source stands right after
// the last byte used. Storage is fixed; nothing is allocated.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/byte_stream.h"

namespace common {

// Bytes kept in front of each new block from the end of the one before.
constexpr std::size_t InputKeep = 8;

// bytes[next] to bytes[end - 1] are read and not yet taken; next <= end <= InputKeep +
// BlockSize, and of the bytes taken since the start at least the last InputKeep (all of them,
// when fewer) lie in order in bytes before `next`. sourceGave counts the bytes the source has
// given since the start, those given back taken off again.
template <std::size_t BlockSize>
struct InputBlock {
    ByteSource* source;  // placed by the caller; owned by the caller
    std::uint64_t sourceGave;
    std::size_t next;
    std::size_t end;
    bool ended;  // the source gave no more bytes, or has said it holds no more
    std::array<std::uint8_t, InputKeep + BlockSize> bytes;
};

// Empties the block for a new file; the source stays as it was placed.
template <std::size_t BlockSize>
void emptyInputBlock(InputBlock<BlockSize>& block) {
    block.sourceGave = 0;
    block.next = 0;
    block.end = 0;
    block.ended = false;
}

// Reads from `source`, which stands at the first byte to read, with an empty block.
template <std::size_t BlockSize>
void startInputBlock(InputBlock<BlockSize>& block, ByteSource& source) {
    block.source = &source;
    emptyInputBlock(block);
}

// Reads the next block behind the last InputKeep bytes of the one before, no more than the
// source says it still holds. False when the input gives no more bytes; either way `next` and
// `end` describe the buffer as it now stands (the kept bytes have moved to the front), so a
// reader that held a place in the old block takes `next` again, whether a new block came or
// not. A source gives nothing at the end of the input or after an error, and no byte follows
// then; one that knows its length has ended once it says nothing is left, and is not asked
// again only to be told so.
template <std::size_t BlockSize>
[[gnu::noinline]] bool refillInputBlock(InputBlock<BlockSize>& block) {
    if (block.ended) {
        return false;
    }
    const std::size_t keep = std::min(block.end, InputKeep);
    std::memmove(block.bytes.data(), block.bytes.data() + block.end - keep, keep);
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(BlockSize, block.source->lengthLeft()));
    const std::size_t count =
        wanted > 0 ? block.source->read(block.bytes.data() + keep, wanted) : 0;
    block.sourceGave += count;
    block.next = keep;
    block.end = keep + count;
    block.ended = count == 0 || block.source->lengthLeft() == 0;
    return count > 0;
}

// The next byte, or -1 at the end of the input.
template <std::size_t BlockSize>
inline int nextInputByte(InputBlock<BlockSize>& block) {
    if (block.next == block.end && !refillInputBlock(block)) {
        return -1;
    }
    return block.bytes[block.next++];
}

// The bytes of the input taken so far: those the source gave, less those read and not taken.
template <std::size_t BlockSize>
inline std::uint64_t inputConsumed(const InputBlock<BlockSize>& block) {
    return block.sourceGave - (block.end - block.next);
}

// Gives the source back the bytes read into the block and not taken, so that it stands right
// after the last byte taken. A source that cannot take them back (a pipe) stays ahead, and the
// block keeps them.
template <std::size_t BlockSize>
void giveBackUnread(InputBlock<BlockSize>& block) {
    const std::size_t unread = block.end - block.next;
    if (unread > 0 && block.source != nullptr && block.source->giveBack(unread)) {
        block.sourceGave -= unread;  // the source's to give again
        block.end = block.next;
    }
}

}  // namespace common
