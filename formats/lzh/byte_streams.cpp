#include "formats/lzh/byte_streams.h"

#include <algorithm>
#include <cstring>

namespace lzh {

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
