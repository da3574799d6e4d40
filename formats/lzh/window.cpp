#include "formats/lzh/window.h"

#include "formats/lzh/window_model.h"

namespace lzh {

template std::uint16_t decodePosition(const SlidingWindow&, HuffmanModel&, ByteStreams&);
template void decodePayload(SlidingWindow&, HuffmanModel&, ByteStreams&);
template void writeWaitingBytes(SlidingWindow&, ByteStreams&);

}  // namespace lzh
