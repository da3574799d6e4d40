#include "torvex/putc_sink.h"

#include <algorithm>

#if defined(__GLIBC__)
#include <stdio_ext.h>
#endif

namespace torvex {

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

// putc without the stream's lock: the same bytes into the same buffer, flushed at the same
// byte, and the same failure.
int putUnlocked(std::uint8_t value, std::FILE* output) {
#if defined(_WIN32)
    return _putc_nolock(value, output);
#else
    return putc_unlocked(value, output);
#endif
}

}  // namespace

bool PutcSink::write(const std::uint8_t* bytes, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const std::size_t room = std::min(bufferRoom(stream_), count - done);
        if (room > 0) {
            // Only copied into the buffer, which has room for all of it.
            const std::size_t copied = std::fwrite(bytes + done, 1, room, stream_);
            if (copied < room) {
                taken_ = done + copied;
                return false;
            }
            done += room;
            continue;
        }
        if (putUnlocked(bytes[done], stream_) == EOF) {
            taken_ = done;
            return false;
        }
        ++done;
    }
    return true;
}

}  // namespace torvex
