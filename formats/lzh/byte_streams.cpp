#include "formats/lzh/byte_streams.h"

#include <algorithm>
#include <cstring>

namespace lzh {

void startInput(ByteStreams& byteStreams, common::ByteSource& input) {
    byteStreams.input = &input;
    byteStreams.inputPos = InputKeep;
    byteStreams.inputEnd = InputKeep;
    byteStreams.inputRead = 0;
}

bool refillInput(ByteStreams& byteStreams) {
    ByteStreams& s = byteStreams;
    // The last InputKeep bytes move to the front, so that bytes the bit input took from the
    // old block can still be given back.
    std::memmove(s.inputBuffer.data(), s.inputBuffer.data() + s.inputEnd - InputKeep, InputKeep);
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(InputBlockSize, s.input->lengthLeft()));
    const std::size_t count =
        wanted > 0 ? s.input->read(s.inputBuffer.data() + InputKeep, wanted) : 0;
    s.inputRead += count;
    s.inputPos = InputKeep;
    s.inputEnd = InputKeep + count;
    return count > 0;
}

void releaseInput(ByteStreams& byteStreams) {
    ByteStreams& s = byteStreams;
    const std::size_t unread = s.inputEnd - s.inputPos;
    if (unread > 0 && s.input->giveBack(unread)) {
        s.inputRead -= unread;  // the source's to give again
        s.inputEnd = s.inputPos;
    }
}

namespace {

// The sums over `count` bytes at once. The Checksum is a sum modulo 65536, so the bytes can be
// added in any grouping: a plain loop over the block, which the compiler does several bytes at
// a time.
void countBlock(ByteStreams& byteStreams, const std::uint8_t* bytes, std::size_t count) {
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

void emitBlock(ByteStreams& byteStreams, const std::uint8_t* bytes, std::size_t count) {
    if (byteStreams.output->write(bytes, count)) {
        countBlock(byteStreams, bytes, count);
        return;
    }
    countBlock(byteStreams, bytes, std::min(byteStreams.output->takenOfShortWrite(), count));
    failDecode(common::Outcome::WriteError);
}

void resetOutputSums(ByteStreams& byteStreams) {
    byteStreams.checksum = 0;
    byteStreams.recordCount = 0;
    byteStreams.expanded = 0;
}

}  // namespace lzh
