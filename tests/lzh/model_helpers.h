#pragma once

// Looks inside the decoder's Huffman model: its invariants, and the code of a symbol read off
// the tree.

#include <cstdint>
#include <string>
#include <vector>

#include "formats/lzh/huffman.h"

namespace torvextest {

// "" when every invariant of HuffmanModel holds, else the first one broken; the top table's
// among them while it is marked valid.
std::string modelFault(const lzh::HuffmanModel& huffmanModel);

// "" when the top table is marked wrong, or when the walk of each entry's bits from the root
// takes the entry's nodes, through nodes from topLow up, else the first entry that differs.
std::string topTableFault(const lzh::HuffmanModel& huffmanModel);

// The code of `symbol` in the model's current tree, as '0' and '1', first bit first.
std::string decoderCode(const lzh::HuffmanModel& huffmanModel, std::uint16_t symbol);

// The same for the encoder's code, as given by lzhencoder::HuffmanCoder::codeOf.
std::string asText(const std::vector<bool>& bits);

}  // namespace torvextest
