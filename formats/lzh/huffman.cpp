#include "formats/lzh/huffman.h"

#include "formats/lzh/huffman_model.h"

namespace lzh {

template void resetBitInput(HuffmanModel&);
template void refillBits(HuffmanModel&, ByteStreams&);
template std::uint8_t getBit(HuffmanModel&, ByteStreams&);
template std::uint8_t getBits8(HuffmanModel&, ByteStreams&);
template void giveBackBits(HuffmanModel&, ByteStreams&);
template void initModel(HuffmanModel&);
template std::uint16_t decodeSymbol(HuffmanModel&, ByteStreams&);
template void updateModel(HuffmanModel&, std::uint16_t);
template void rebuildTree(HuffmanModel&);
template void buildTopTable(HuffmanModel&);

}  // namespace lzh
