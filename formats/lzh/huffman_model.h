#pragma once

// The code of the adaptive model of huffman.h, for any symbol count. Only the files that make
// a model's code include it, with an explicit instantiation for their count: huffman.cpp for
// the LZH model, and each other format for its own. Everyone else sees the declarations of
// huffman.h alone, so a decoder's calls into its model stay calls.

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/bit_loads.h"
#include "formats/lzh/byte_streams.h"
#include "formats/lzh/huffman.h"

namespace lzh {

template <std::uint16_t Symbols>
void resetBitInput(AdaptiveModel<Symbols>& huffmanModel) {
    huffmanModel.bitRegister = 0;
    huffmanModel.bitCount = 0;
}

template <std::uint16_t Symbols>
void refillBits(AdaptiveModel<Symbols>& huffmanModel, ByteStreams& byteStreams) {
    auto& m = huffmanModel;
    auto& block = byteStreams.inputBlock;
    if (block.end - block.next >= 8) {
        // Eight bytes are at hand: as many whole ones as the register has room for go in at
        // once.
        block.next +=
            common::loadMsbFirst(m.bitRegister, m.bitCount, block.bytes.data() + block.next);
        return;
    }
    // Near the end of the block, one byte at a time; a new block is read when this one is
    // used up, and at the end of the input the register keeps what it has.
    common::refillMsbFirst(block, m.bitRegister, m.bitCount);
}

template <std::uint16_t Symbols>
std::uint8_t getBit(AdaptiveModel<Symbols>& huffmanModel, ByteStreams& byteStreams) {
    auto& m = huffmanModel;
    if (!haveBits(m, byteStreams, 1)) {
        failDecode(common::Outcome::UnexpectedEof);
    }
    const auto bit = static_cast<std::uint8_t>(m.bitRegister >> (BitRegisterSize - 1));
    m.bitRegister <<= 1;
    --m.bitCount;
    return bit;
}

template <std::uint16_t Symbols>
std::uint8_t getBits8(AdaptiveModel<Symbols>& huffmanModel, ByteStreams& byteStreams) {
    // The stream ends inside the 8 bits exactly when eight calls of getBit would fail.
    auto& m = huffmanModel;
    if (!haveBits(m, byteStreams, 8)) {
        failDecode(common::Outcome::UnexpectedEof);
    }
    const auto bits = static_cast<std::uint8_t>(m.bitRegister >> (BitRegisterSize - 8));
    m.bitRegister <<= 8;
    m.bitCount -= 8;
    return bits;
}

template <std::uint16_t Symbols>
void giveBackBits(AdaptiveModel<Symbols>& huffmanModel, ByteStreams& byteStreams) {
    auto& m = huffmanModel;
    // The bits of a partly used byte are all in the register, above its whole bytes: the
    // whole bytes are the last ones taken from the block, and at most InputKeep of them.
    byteStreams.inputBlock.next -= m.bitCount / 8;
    resetBitInput(m);
}

template <std::uint16_t Symbols>
void initModel(AdaptiveModel<Symbols>& huffmanModel) {
    using Model = AdaptiveModel<Symbols>;
    auto& m = huffmanModel;
    for (std::uint16_t s = 0; s < Model::SymbolCount; ++s) {
        m.freq[s] = 1;
        m.child[s] = static_cast<std::uint16_t>(Model::LeafMark + s);
        m.parent[Model::LeafMark + s] = s;
    }
    // Node j joins nodes i and i + 1. With an odd leaf count the last leaf is joined with the
    // first internal node: with 315 leaves, node 472 joins leaf 314 with node 315.
    std::uint16_t i = 0;
    for (std::uint16_t j = Model::SymbolCount; j < Model::NodeCount; ++j) {
        m.freq[j] = static_cast<std::uint16_t>(m.freq[i] + m.freq[i + 1]);
        m.child[j] = i;
        m.parent[i] = j;
        m.parent[i + 1] = j;
        i = static_cast<std::uint16_t>(i + 2);
    }
    std::fill(m.freq.begin() + Model::NodeCount, m.freq.end(), FreqSentinel);
    m.parent[Model::RootNode] = 0;
    m.topLow = 0;
}

template <std::uint16_t Symbols>
void buildTopTable(AdaptiveModel<Symbols>& huffmanModel) {
    using Model = AdaptiveModel<Symbols>;
    auto& m = huffmanModel;
    // No node but the root lies above every other: a table that follows no child is
    // made wrong by no exchange.
    unsigned low = Model::RootNode;
    // Entry p shares the steps of entry p - 1 up to the highest bit in which p and p - 1
    // differ, the lowest 1 bit of p; only the steps from there on are walked again, and none
    // if the walk of p - 1 reached a leaf before it.
    TopEntry entry{};
    for (unsigned p = 0; p < TopEntries; ++p) {
        unsigned from = 0;  // the first step whose bit differs from entry p - 1's
        if (p != 0) {
            unsigned lowest = 0;
            while (((p >> lowest) & 1u) == 0) {
                ++lowest;
            }
            from = TopBits - 1 - lowest;
        }
        if (p == 0 || entry.steps > from) {
            unsigned n = from == 0 ? m.child[Model::RootNode] : m.child[entry.path[from - 1]];
            unsigned step = from;
            for (;;) {
                const unsigned node = n + ((p >> (TopBits - 1 - step)) & 1u);
                entry.path[step] = static_cast<std::uint16_t>(node);
                ++step;
                n = m.child[node];
                if (n >= Model::LeafMark || step == TopBits) {
                    break;
                }
                low = std::min(low, node);  // the entry follows its child
            }
            entry.steps = static_cast<std::uint16_t>(step);
        }
        m.topTable[p] = entry;
    }
    m.topLow = static_cast<std::uint16_t>(low);
}

namespace detail {

// Internal to the file that makes the code, as the helpers of one decoder are, so that the
// compiler may fold each into its one caller.

// The last node from `from` up whose weight is below w; freq[from] is.
template <std::uint16_t Symbols>
static unsigned lastBelow(const AdaptiveModel<Symbols>& huffmanModel, unsigned from,
                          std::uint16_t w) {
    using Model = AdaptiveModel<Symbols>;
    // The same node as stepping up one weight at a time while the next is below w, since the
    // weights are sorted. Among the SearchStep weights after `from`, those below w come first,
    // and their number is how far the last of them lies beyond it: counted with one comparison
    // per weight and no branch. A run that goes on past them (a young tree, or one just
    // rebuilt, holds runs of hundreds of equal weights) is bounded by steps that double, then
    // halved: freq[low] < w <= freq[high] holds throughout, so `low` is the node once the two
    // are neighbours. The sentinel at NodeCount is above every weight, so no step passes it.
    const auto& freq = huffmanModel.freq;
#if defined(__SSE2__)
    // The eight weights in one vector: w - freq, saturated at 0, is 0 exactly where the weight
    // is not below w, and the lowest such lane is the number below it.
    static_assert(SearchStep == 8, "one vector of eight weights");
    const __m128i weights = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&freq[from + 1]));
    const __m128i margins = _mm_subs_epu16(_mm_set1_epi16(static_cast<short>(w)), weights);
    const auto notBelow =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(margins, _mm_setzero_si128())));
    const unsigned below = static_cast<unsigned>(__builtin_ctz(notBelow | 0x10000u)) / 2;
#else
    unsigned below = 0;
    for (unsigned i = 1; i <= SearchStep; ++i) {
        below += freq[from + i] < w ? 1u : 0u;
    }
#endif
    if (below < SearchStep) {
        return from + below;
    }
    unsigned low = from + SearchStep;
    unsigned step = SearchStep;
    unsigned high = std::min(low + step, unsigned{Model::NodeCount});
    while (freq[high] < w) {
        low = high;
        step *= 2;
        high = std::min(low + step, unsigned{Model::NodeCount});
    }
    while (high - low > 1) {
        const unsigned middle = low + (high - low) / 2;
        if (freq[middle] < w) {
            low = middle;
        } else {
            high = middle;
        }
    }
    return low;
}

// Raises the weights from node n up to the root; a node that comes to outweigh the node above
// it changes places with the last node of its old weight.
template <std::uint16_t Symbols>
static void climbFrom(AdaptiveModel<Symbols>& huffmanModel, unsigned n) {
    using Model = AdaptiveModel<Symbols>;
    auto& m = huffmanModel;
    // The upper node of the last exchange: each exchange of the climb lies above the one
    // before, so it is the highest node exchanged.
    unsigned exchanged = 0;
    do {
        const auto w = static_cast<std::uint16_t>(m.freq[n] + 1);
        m.freq[n] = w;
        if (m.freq[n + 1] < w) {
            // n now outweighs the run of nodes above it, all of weight w - 1; it changes
            // places with the last of them. The sentinel stops the search below the root.
            const unsigned k = lastBelow(m, n + 1, w);
            m.freq[n] = m.freq[k];
            m.freq[k] = w;
            // The subtrees change places; nodes n and k keep their own parents. The second
            // child of a leaf is written to the spare entry instead of being tested for, a
            // test whose outcome no pattern foretells.
            const unsigned a = m.child[n];
            const unsigned b = m.child[k];
            m.parent[a] = static_cast<std::uint16_t>(k);
            m.parent[a < Model::LeafMark ? a + 1 : Model::SpareParent] =
                static_cast<std::uint16_t>(k);
            m.parent[b] = static_cast<std::uint16_t>(n);
            m.parent[b < Model::LeafMark ? b + 1 : Model::SpareParent] =
                static_cast<std::uint16_t>(n);
            m.child[k] = static_cast<std::uint16_t>(a);
            m.child[n] = static_cast<std::uint16_t>(b);
            n = k;
            exchanged = k;
        }
        n = m.parent[n];
    } while (n != 0);  // the root's parent is 0: the root has just been increased
    // Both nodes of an exchange get a new subtree: the top table is wrong if it follows either,
    // and it may if the upper one lies from topLow up (0 when nothing was exchanged).
    if (exchanged >= m.topLow) {
        m.topLow = 0;
    }
}

// updateModel for the symbol whose leaf the walk from the root has just reached: walk[0] to
// walk[depth - 1] are the nodes it went through below the root, the leaf last.
template <std::uint16_t Symbols>
static void countWalked(AdaptiveModel<Symbols>& huffmanModel,
                        const std::array<std::uint16_t, WalkLimit>& walk, unsigned depth,
                        std::uint16_t symbol) {
    using Model = AdaptiveModel<Symbols>;
    auto& m = huffmanModel;
    if (m.freq[Model::RootNode] == FreqLimit || depth > WalkLimit) {
        updateModel(m, symbol);
        return;
    }
    // Until the first exchange the tree is the one just walked, so the parent of each node is
    // the node before it on the walk: the same nodes as through parent, without waiting for
    // each to be loaded before the next.
    for (unsigned i = depth; i > 0; --i) {
        const unsigned n = walk[i - 1];
        const auto w = static_cast<std::uint16_t>(m.freq[n] + 1);
        if (m.freq[n + 1] < w) {
            climbFrom(m, n);
            return;
        }
        m.freq[n] = w;
    }
    ++m.freq[Model::RootNode];  // nothing lies above the root: no exchange
}

}  // namespace detail

template <std::uint16_t Symbols>
std::uint16_t decodeSymbol(AdaptiveModel<Symbols>& huffmanModel, ByteStreams& byteStreams) {
    using Model = AdaptiveModel<Symbols>;
    auto& m = huffmanModel;
    // A 0 bit takes the child with the lower index, a 1 bit its neighbour above. The register
    // is refilled once for most symbols: a code is rarely longer than 32 bits.
    haveBits(m, byteStreams, 32);
    std::uint64_t bits = m.bitRegister;
    unsigned count = m.bitCount;
    std::array<std::uint16_t, WalkLimit> walk;  // only the first depth entries are read
    unsigned depth = 0;
    unsigned n = m.child[Model::RootNode];
    if (count >= WalkLimit) {
        // The first TopBits bits, or fewer for a short code, come from the top table: the same
        // nodes as the walk would take one bit at a time.
        if (m.topLow == 0) {
            buildTopTable(m);
        }
        if (m.topLow != 0) {
            const TopEntry& top = m.topTable[bits >> (BitRegisterSize - TopBits)];
            std::copy(top.path.begin(), top.path.end(), walk.begin());
            depth = top.steps;
            n = m.child[top.path[depth - 1]];
            bits <<= depth;
        }
        // The bits of any code are at hand: no code is WalkLimit bits long. The tree keeps its
        // weights sorted with siblings side by side, so it is a Huffman tree of its weights,
        // and a leaf at depth d needs a root weight of at least the Fibonacci number F(d + 2)
        // (F(1) = F(2) = 1, every leaf weighing 1 or more): a depth of 21 needs 28657, 22 would
        // need 46368, above FreqLimit. So the walk needs no test of the bits left at each
        // level; it takes the same nodes, bit for bit, as the careful walk below, which serves
        // the last bits of the input. The index of walk is still taken modulo WalkLimit, and
        // the count of bits left cannot fall below 0, whatever the tree.
        while (n < Model::LeafMark) {
            const unsigned node = n + static_cast<unsigned>(bits >> (BitRegisterSize - 1));
            walk[depth % WalkLimit] = static_cast<std::uint16_t>(node);
            ++depth;
            n = m.child[node];
            bits <<= 1;
        }
        count -= std::min(depth, count);
    }
    while (n < Model::LeafMark) {
        if (count == 0) {
            m.bitRegister = bits;
            m.bitCount = count;
            if (!haveBits(m, byteStreams, 1)) {
                failDecode(common::Outcome::UnexpectedEof);
            }
            bits = m.bitRegister;
            count = m.bitCount;
        }
        const unsigned node = n + static_cast<unsigned>(bits >> (BitRegisterSize - 1));
        walk[depth % WalkLimit] = static_cast<std::uint16_t>(node);  // past WalkLimit: unused
        ++depth;
        n = m.child[node];
        bits <<= 1;
        --count;
    }
    m.bitRegister = bits;
    m.bitCount = count;
    const auto symbol = static_cast<std::uint16_t>(n - Model::LeafMark);
    detail::countWalked(m, walk, depth, symbol);
    return symbol;
}

template <std::uint16_t Symbols>
void updateModel(AdaptiveModel<Symbols>& huffmanModel, std::uint16_t symbol) {
    using Model = AdaptiveModel<Symbols>;
    auto& m = huffmanModel;
    // Tested for equality before anything else: the symbol that brought the root to FreqLimit
    // was counted as usual, and the symbol after it was still decoded with that tree.
    if (m.freq[Model::RootNode] == FreqLimit) {
        rebuildTree(m);
    }
    detail::climbFrom(m, m.parent[Model::LeafMark + symbol]);
}

template <std::uint16_t Symbols>
void rebuildTree(AdaptiveModel<Symbols>& huffmanModel) {
    using Model = AdaptiveModel<Symbols>;
    auto& m = huffmanModel;
    m.topLow = 0;
    // The leaves are taken out in their previous order, which keeps them sorted; each weight
    // is halved rounding up, so none falls below 1.
    std::array<std::uint16_t, Model::SymbolCount> leafFreq{};
    std::array<std::uint16_t, Model::SymbolCount> leafChild{};
    unsigned leaves = 0;
    for (unsigned i = 0; i < Model::NodeCount; ++i) {
        if (m.child[i] >= Model::LeafMark) {
            leafFreq[leaves] = static_cast<std::uint16_t>((m.freq[i] + 1) / 2);
            leafChild[leaves] = m.child[i];
            ++leaves;
        }
    }
    // Internal node t (t = 0 to 313) joins the nodes at places 2t and 2t + 1 and goes directly
    // above the highest node that does not outweigh it: among equal weights it comes last.
    // Each joins a pair no lighter than the pair before, so the internal weights come sorted,
    // and the nodes are a merge of two sorted runs: the next place takes the next leaf unless
    // the next internal node, once both its children have their places, weighs less. That
    // puts every node where inserting the internal nodes one by one into the sorted leaves
    // would, in one pass.
    unsigned leaf = 0;
    unsigned joined = 0;  // internal nodes placed so far
    for (unsigned place = 0; place < Model::NodeCount; ++place) {
        const unsigned pair = 2 * joined;  // the children of the next internal node
        const bool joinable = pair + 1 < place;
        const auto f = joinable ? static_cast<std::uint16_t>(m.freq[pair] + m.freq[pair + 1])
                                : std::uint16_t{0};
        if (leaf < Model::SymbolCount && (!joinable || leafFreq[leaf] <= f)) {
            m.freq[place] = leafFreq[leaf];
            m.child[place] = leafChild[leaf];
            ++leaf;
        } else {
            m.freq[place] = f;
            m.child[place] = static_cast<std::uint16_t>(pair);
            ++joined;
        }
    }
    // parent[RootNode] is not written here and keeps 0.
    for (unsigned i = 0; i < Model::NodeCount; ++i) {
        const unsigned k = m.child[i];
        m.parent[k] = static_cast<std::uint16_t>(i);
        if (k < Model::LeafMark) {
            m.parent[k + 1] = static_cast<std::uint16_t>(i);
        }
    }
}

}  // namespace lzh
