#pragma once

// The symbols of an LZH payload (literal bytes, match lengths and the end mark) are coded by
// an adaptive Huffman code that changes after every symbol. The tree has 315 leaves and 314
// internal nodes, kept in one array in the order of their weights with the root last; the two
// children of a node are always neighbours. Other formats code their symbols with the same
// model over a count of their own (AdaptiveModel). Counting a symbol raises the weights on the path
// from its leaf to the root, and a node that outgrows the nodes above it changes places with
// the last of them, subtree and all. When the root weight reaches FreqLimit, every leaf weight
// is halved and the tree is built again. The encoder runs the same model in step, so every
// rule here, tie-breaks included, decides which bit strings stand for which symbols.
//
// The bits come from the input block through a 64-bit register, the most significant bit of
// each byte first. The register takes whole bytes ahead of need, but the end of the input
// counts only when a bit is asked for and none is left, so a file cut short fails at the very
// symbol where reading one byte at a time would fail. Decoding a symbol walks from the root
// down, one bit per level (the first TopBits levels looked up at once in a table of the top of
// the tree while the bits are at hand), then counts the symbol: searches and shifts in fixed
// arrays, nothing allocated.

#include <array>
#include <cstddef>
#include <cstdint>

#include "formats/lzh/byte_streams.h"

namespace lzh {

// Weight rules and sizes every model shares, whatever its symbol count.
constexpr std::uint16_t FreqLimit = 0x8000;     // the root weight that starts a rebuild
constexpr std::uint16_t FreqSentinel = 0xFFFF;  // freq[NodeCount] on, above every real weight
// Weights compared at once in the search of updateModel; as many sentinels follow the root.
constexpr std::uint16_t SearchStep = 8;
// Nodes of a walk from the root that decodeSymbol keeps for counting the symbol; a deeper
// walk is counted through parent alone.
constexpr unsigned WalkLimit = 32;
// Bits of the bit register.
constexpr unsigned BitRegisterSize = 64;
// The first TopBits bits of a code are looked up at once in a table of the tree's top levels.
constexpr unsigned TopBits = 5;
constexpr unsigned TopEntries = 1u << TopBits;
static_assert(TopBits < WalkLimit, "the top of a walk must leave room for its rest");

// Where the first TopBits bits of a code lead from the root: the nodes the walk takes for them,
// one per bit, as decodeSymbol keeps them. The walk goes on from the child value of the last,
// read when the entry is used; so the entry depends only on the children of the nodes before
// it, and stays right when the last one changes places, even with a leaf.
// An entry fills 16 bytes, so that none straddles two cache lines.
struct alignas(16) TopEntry {
    std::array<std::uint16_t, TopBits> path;  // path[0] to path[steps - 1] are taken
    // 1 to TopBits: TopBits, or fewer when path[steps - 1] was a leaf when the table was built.
    std::uint16_t steps;
};
static_assert(sizeof(TopEntry) == 16, "one entry in 16 bytes");

// The model of `Symbols` symbols and the bit input that feeds it, one per file being decoded
// (in LzhState). The formats that use this kind of code differ in the number of symbols alone:
// the tree, its update and its rebuild follow from it.
//
// Invariants, restored by every operation before it returns:
// - freq[0] <= freq[1] <= ... <= freq[RootNode] (weights never decrease with the node index);
// - an internal node weighs the sum of its two children, child[n] and child[n] + 1;
// - both children of a node have lower indices than the node, so node 0 is a leaf, the root
//   is nobody's child, and the parent value 0 occurs only at the root;
// - for every node n, parent[child[n]] == n, and for an internal node also
//   parent[child[n] + 1] == n;
// - freq[RootNode], the sum of all leaf weights, never exceeds FreqLimit.
template <std::uint16_t Symbols>
struct AdaptiveModel {
    static_assert(Symbols > 256, "256 literals and at least one more symbol");
    static constexpr std::uint16_t SymbolCount = Symbols;
    static constexpr std::uint16_t NodeCount = 2 * Symbols - 1;  // leaves and internal nodes
    static constexpr std::uint16_t RootNode = NodeCount - 1;
    // A child value of NodeCount or more marks a leaf: NodeCount + its symbol.
    static constexpr std::uint16_t LeafMark = NodeCount;
    // The entry of parent that takes what updateModel writes for the second child of a leaf.
    static constexpr std::uint16_t SpareParent = NodeCount + Symbols;

    // Weight of each node; freq[NodeCount] to the end hold FreqSentinel, which ends the upward
    // search of updateModel below the root.
    std::array<std::uint16_t, NodeCount + SearchStep> freq;
    // First child of an internal node (0 to RootNode - 1), or LeafMark + symbol for a leaf.
    std::array<std::uint16_t, NodeCount> child;
    // Entries 0 to RootNode: the parent of each node (the root's is 0). Entries LeafMark + s:
    // the leaf node of symbol s. Indexed by child values, so one rule keeps both regions right.
    // The last entry, SpareParent, is written and never read.
    std::array<std::uint16_t, std::size_t{SpareParent} + 1> parent;
    // The next bitCount bits of the stream, the first in bit 63; below them zeros, or the very
    // bits of the next byte of the block, which taking that byte puts there again. The held
    // bits come from the whole bytes last taken from the input block, the bits already
    // delivered shifted out.
    std::uint64_t bitRegister;
    unsigned bitCount;  // 0 to BitRegisterSize - 1
    // The top of the tree, indexed by the next TopBits bits of the stream; right while topLow
    // is not 0. An exchange of a node whose child an entry follows makes it wrong, and so do a
    // rebuild and initModel. Those nodes are heavy and lie near the root, where exchanges are
    // rare: topLow is the lowest of them, and an exchange with a node from topLow up (of two
    // nodes exchanged, the upper one) sets it to 0. The table is built again when a code is
    // looked up and it is wrong.
    std::array<TopEntry, TopEntries> topTable;
    std::uint16_t topLow;
};

// The LZH model: 256 literals, EndSymbol, 58 lengths.
constexpr std::uint16_t SymbolCount = 315;
using HuffmanModel = AdaptiveModel<SymbolCount>;
constexpr std::uint16_t NodeCount = HuffmanModel::NodeCount;  // 629: 315 leaves, 314 internal
constexpr std::uint16_t RootNode = HuffmanModel::RootNode;    // 628
constexpr std::uint16_t LeafMark = HuffmanModel::LeafMark;
constexpr std::uint16_t SpareParent = HuffmanModel::SpareParent;
constexpr std::uint16_t EndSymbol = 256;

// The operations below are defined in huffman_model.h, which only the files that make a
// model's code include: huffman.cpp makes that of the LZH model.

// Empties the bit input: the next bit comes from a fresh byte.
template <std::uint16_t Symbols>
void resetBitInput(AdaptiveModel<Symbols>& huffmanModel);

// Takes whole bytes from the input block into the bit register, which holds fewer than
// BitRegisterSize - 7 bits, until it holds BitRegisterSize - 8 to BitRegisterSize - 1 bits,
// or the input ends.
template <std::uint16_t Symbols>
void refillBits(AdaptiveModel<Symbols>& huffmanModel, ByteStreams& byteStreams);

// Makes sure that the register holds at least `bits` bits (at most BitRegisterSize - 7),
// refilling it if not; the input has ended inside them if it still holds fewer.
template <std::uint16_t Symbols>
inline bool haveBits(AdaptiveModel<Symbols>& huffmanModel, ByteStreams& byteStreams,
                     unsigned bits) {
    if (huffmanModel.bitCount < bits) {
        refillBits(huffmanModel, byteStreams);
    }
    return huffmanModel.bitCount >= bits;
}

// The next bit of the compressed stream, 0 or 1.
template <std::uint16_t Symbols>
std::uint8_t getBit(AdaptiveModel<Symbols>& huffmanModel, ByteStreams& byteStreams);

// The next 8 bits of the stream, the first one most significant; they need not start at a
// byte boundary.
template <std::uint16_t Symbols>
std::uint8_t getBits8(AdaptiveModel<Symbols>& huffmanModel, ByteStreams& byteStreams);

// The end of a payload: the rest of the byte that held its last bit is dropped, and the whole
// bytes still in the register go back to the input block, which then stands right after
// that byte.
template <std::uint16_t Symbols>
void giveBackBits(AdaptiveModel<Symbols>& huffmanModel, ByteStreams& byteStreams);

// Every leaf weighs 1 and the internal nodes join neighbours pairwise, from the bottom up.
template <std::uint16_t Symbols>
void initModel(AdaptiveModel<Symbols>& huffmanModel);

// Reads one code from the stream, counts its symbol, and gives the symbol: 0 to Symbols - 1.
template <std::uint16_t Symbols>
std::uint16_t decodeSymbol(AdaptiveModel<Symbols>& huffmanModel, ByteStreams& byteStreams);

// Counts one occurrence of `symbol`, rebuilding first when the root has reached FreqLimit.
template <std::uint16_t Symbols>
void updateModel(AdaptiveModel<Symbols>& huffmanModel, std::uint16_t symbol);

// Halves every leaf weight, rounding up, and builds the internal nodes again.
template <std::uint16_t Symbols>
void rebuildTree(AdaptiveModel<Symbols>& huffmanModel);

// Builds topTable from the tree as it is, and sets topLow.
template <std::uint16_t Symbols>
void buildTopTable(AdaptiveModel<Symbols>& huffmanModel);

// The LZH model's code is made once, in huffman.cpp.
extern template void resetBitInput(HuffmanModel&);
extern template void refillBits(HuffmanModel&, ByteStreams&);
extern template std::uint8_t getBit(HuffmanModel&, ByteStreams&);
extern template std::uint8_t getBits8(HuffmanModel&, ByteStreams&);
extern template void giveBackBits(HuffmanModel&, ByteStreams&);
extern template void initModel(HuffmanModel&);
extern template std::uint16_t decodeSymbol(HuffmanModel&, ByteStreams&);
extern template void updateModel(HuffmanModel&, std::uint16_t);
extern template void rebuildTree(HuffmanModel&);
extern template void buildTopTable(HuffmanModel&);

}  // namespace lzh
