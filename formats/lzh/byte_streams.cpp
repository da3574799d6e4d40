#include "formats/lzh/byte_streams.h"

#include <algorithm>
#include <cstring>

#if defined(__GLIBC__)
#include <stdio_ext.h>
#endif

namespace torvex {

ByteStreams byteStreams;

void startInput(std::FILE* input, std::uint64_t size) {
    byteStreams.input = input;
    byteStreams.inputLeft = size;
    byteStreams.inputPos = InputKeep;
    byteStreams.inputEnd = InputKeep;
}

bool refillInput() {
    ByteStreams& s = byteStreams;
    // The last InputKeep bytes move to the front, so that bytes the bit input took from the
    // old block can still be given back.
    std::memmove(s.inputBuffer.data(), s.inputBuffer.data() + s.inputEnd - InputKeep, InputKeep);
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(InputBlockSize, s.inputLeft));
    const std::size_t count =
        wanted > 0 ? std::fread(s.inputBuffer.data() + InputKeep, 1, wanted, s.input) : 0;
    s.inputLeft -= count;
    s.inputPos = InputKeep;
    s.inputEnd = InputKeep + count;
    return count > 0;
}

void releaseInput() {
    ByteStreams& s = byteStreams;
    const auto unread = static_cast<long>(s.inputEnd - s.inputPos);
    if (unread > 0 && std::fseek(s.input, -unread, SEEK_CUR) == 0) {
        s.inputLeft += static_cast<std::uint64_t>(unread);  // the input's to give again
        s.inputEnd = s.inputPos;
    }
}

namespace {

// How many bytes `output` takes into its buffer before the next byte makes it flush: with the
// C library of GNU systems, a fully buffered stream that holds bytes in its buffer flushes
// when a byte comes to the full buffer, and until then fwrite only copies into it, as putc
// would. Elsewhere, for a line-buffered or unbuffered stream, which flush by what they are
// given, and for a buffer that holds nothing (never written, or just flushed: fwrite may then
// write straight through), 0: the next byte goes by putc.
std::size_t bufferRoom(std::FILE* output) {
#if defined(__GLIBC__)
    const std::size_t size = __fbufsize(output);
    const std::size_t pending = __fpending(output);
    if (__flbf(output) != 0 || __fwriting(output) == 0 || size <= 1 || pending == 0) {
        return 0;
    }
    return size - pending;
#else
    (void)output;
    return 0;
#endif
}

// The sums of emitByte over `count` bytes at once. The Checksum is a sum modulo 65536, so the
// bytes can be added in any grouping: a plain loop over the block, which the compiler does
// several bytes at a time.
void countBlock(const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        sum += bytes[i];
    }
    ByteStreams& s = byteStreams;
    s.checksum = static_cast<common::Checksum>(s.checksum + sum);
    s.expanded += count;
    s.recordCount = static_cast<std::uint8_t>((s.recordCount + count) % common::RecordSize);
}

}  // namespace

void emitBlock(const std::uint8_t* bytes, std::size_t count, std::FILE* output) {
    std::size_t done = 0;
    while (done < count) {
        const std::size_t room = std::min(bufferRoom(output), count - done);
        if (room > 0) {
            // Only copied into the buffer, which has room for all of it.
            const std::size_t copied = std::fwrite(bytes + done, 1, room, output);
            countBlock(bytes + done, copied);
            if (copied < room) {
                failDecode(Outcome::WriteError);
            }
            done += room;
            continue;
        }
        emitByte(bytes[done], output);
        ++done;
    }
}

void resetOutputSums() {
    byteStreams.checksum = 0;
    byteStreams.recordCount = 0;
    byteStreams.expanded = 0;
}

}  // namespace torvex
