#include "torvex/huffman.h"

#include <bit>

#include "torvex/byte_streams.h"

namespace torvex {

HuffmanModel huffmanModel;

void resetBitInput() {
    huffmanModel.bitRegister = BitRegisterEmpty;
}

std::uint8_t getBit() {
    HuffmanModel& m = huffmanModel;
    // w is 9 bits: the bit delivered in bit 8, what is left (with the sentinel) below it.
    unsigned w = 0;
    if (m.bitRegister == BitRegisterEmpty) {
        w = (unsigned{readByte(byteStreams.input)} << 1) | 1u;
    } else {
        w = unsigned{m.bitRegister} << 1;
    }
    m.bitRegister = static_cast<std::uint8_t>(w);
    return static_cast<std::uint8_t>(w >> 8);
}

std::uint8_t getBits8() {
    // The same bits as eight calls of getBit, with the one new byte they always need read
    // once: the `held` bits still in bitRegister (its sentinel is the lowest 1), then the top
    // 8 - held bits of the next byte, whose other bits stay behind with a new sentinel. The
    // byte is read at the same point of the stream as getBit would read it.
    HuffmanModel& m = huffmanModel;
    const unsigned held = 7u - static_cast<unsigned>(std::countr_zero(m.bitRegister));
    const unsigned next = readByte(byteStreams.input);
    const unsigned kept = held == 0 ? 0u : (unsigned{m.bitRegister} >> (8 - held)) << (8 - held);
    m.bitRegister = static_cast<std::uint8_t>((next << (8 - held)) | (1u << (7 - held)));
    return static_cast<std::uint8_t>(kept | (next >> held));
}

void initModel() {
    HuffmanModel& m = huffmanModel;
    for (std::uint16_t s = 0; s < SymbolCount; ++s) {
        m.freq[s] = 1;
        m.child[s] = static_cast<std::uint16_t>(LeafMark + s);
        m.parent[LeafMark + s] = s;
    }
    // Node j joins nodes i and i + 1. The leaf count is odd, so node 472 joins leaf 314 with
    // the first internal node, 315.
    std::uint16_t i = 0;
    for (std::uint16_t j = SymbolCount; j < NodeCount; ++j) {
        m.freq[j] = static_cast<std::uint16_t>(m.freq[i] + m.freq[i + 1]);
        m.child[j] = i;
        m.parent[i] = j;
        m.parent[i + 1] = j;
        i = static_cast<std::uint16_t>(i + 2);
    }
    m.freq[NodeCount] = FreqSentinel;
    m.parent[RootNode] = 0;
}

std::uint16_t decodeSymbol() {
    const HuffmanModel& m = huffmanModel;
    // A 0 bit takes the child with the lower index, a 1 bit its neighbour above.
    unsigned n = m.child[RootNode];
    while (n < LeafMark) {
        n = m.child[n + getBit()];
    }
    const auto symbol = static_cast<std::uint16_t>(n - LeafMark);
    updateModel(symbol);
    return symbol;
}

void updateModel(std::uint16_t symbol) {
    HuffmanModel& m = huffmanModel;
    // Tested for equality before anything else: the symbol that brought the root to FreqLimit
    // was counted as usual, and the symbol after it was still decoded with that tree.
    if (m.freq[RootNode] == FreqLimit) {
        rebuildTree();
    }
    unsigned n = m.parent[LeafMark + symbol];
    do {
        const auto w = static_cast<std::uint16_t>(m.freq[n] + 1);
        m.freq[n] = w;
        if (m.freq[n + 1] < w) {
            // n now outweighs the run of nodes above it, all of weight w - 1; it changes
            // places with the last of them. The sentinel stops the search below the root.
            unsigned k = n + 1;
            while (m.freq[k + 1] < w) {
                ++k;
            }
            m.freq[n] = m.freq[k];
            m.freq[k] = w;
            // The subtrees change places; nodes n and k keep their own parents.
            const unsigned a = m.child[n];
            m.parent[a] = static_cast<std::uint16_t>(k);
            if (a < LeafMark) {
                m.parent[a + 1] = static_cast<std::uint16_t>(k);
            }
            const unsigned b = m.child[k];
            m.child[k] = static_cast<std::uint16_t>(a);
            m.parent[b] = static_cast<std::uint16_t>(n);
            if (b < LeafMark) {
                m.parent[b + 1] = static_cast<std::uint16_t>(n);
            }
            m.child[n] = static_cast<std::uint16_t>(b);
            n = k;
        }
        n = m.parent[n];
    } while (n != 0);  // the root's parent is 0: the root has just been increased
}

void rebuildTree() {
    HuffmanModel& m = huffmanModel;
    // The leaves move down to nodes 0 to 314 in their previous order, which keeps them
    // sorted; each weight is halved rounding up, so none falls below 1.
    unsigned j = 0;
    for (unsigned i = 0; i < NodeCount; ++i) {
        if (m.child[i] >= LeafMark) {
            m.freq[j] = static_cast<std::uint16_t>((m.freq[i] + 1) / 2);
            m.child[j] = m.child[i];
            ++j;
        }
    }
    // Each new node joins the next pair by position and goes directly above the highest node
    // that does not outweigh it: among equal weights it comes last. The insertion point lies
    // above i + 1, since f exceeds freq[i + 1].
    unsigned i = 0;
    for (j = SymbolCount; j < NodeCount; ++j) {
        const auto f = static_cast<std::uint16_t>(m.freq[i] + m.freq[i + 1]);
        unsigned k = j - 1;
        while (m.freq[k] > f) {
            --k;
        }
        ++k;
        for (unsigned moved = j; moved > k; --moved) {  // from the top down
            m.freq[moved] = m.freq[moved - 1];
            m.child[moved] = m.child[moved - 1];
        }
        m.freq[k] = f;
        m.child[k] = static_cast<std::uint16_t>(i);
        i += 2;
    }
    // parent[RootNode] is not written here and keeps 0.
    for (i = 0; i < NodeCount; ++i) {
        const unsigned k = m.child[i];
        m.parent[k] = static_cast<std::uint16_t>(i);
        if (k < LeafMark) {
            m.parent[k + 1] = static_cast<std::uint16_t>(i);
        }
    }
}

}  // namespace torvex
