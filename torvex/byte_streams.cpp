#include "torvex/byte_streams.h"

#include <cstring>

namespace torvex {

ByteStreams byteStreams;

void startInput(std::FILE* input) {
    byteStreams.input = input;
    byteStreams.inputPos = InputKeep;
    byteStreams.inputEnd = InputKeep;
}

bool refillInput() {
    ByteStreams& s = byteStreams;
    // The last InputKeep bytes move to the front, so that bytes the bit input took from the
    // old block can still be given back.
    std::memmove(s.inputBuffer.data(), s.inputBuffer.data() + s.inputEnd - InputKeep, InputKeep);
    const std::size_t count =
        std::fread(s.inputBuffer.data() + InputKeep, 1, InputBlockSize, s.input);
    s.inputPos = InputKeep;
    s.inputEnd = InputKeep + count;
    return count > 0;
}

void releaseInput() {
    ByteStreams& s = byteStreams;
    const auto unread = static_cast<long>(s.inputEnd - s.inputPos);
    if (unread > 0 && std::fseek(s.input, -unread, SEEK_CUR) == 0) {
        s.inputEnd = s.inputPos;
    }
}

void resetOutputSums() {
    byteStreams.checksum = 0;
    byteStreams.recordCount = 0;
    byteStreams.expanded = 0;
}

}  // namespace torvex
