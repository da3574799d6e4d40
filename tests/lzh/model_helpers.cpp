#include "tests/lzh/model_helpers.h"

#include <sstream>

#include "formats/lzh/huffman.h"

namespace torvextest {

using lzh::HuffmanModel;
using lzh::LeafMark;
using lzh::NodeCount;
using lzh::RootNode;

std::string modelFault(const HuffmanModel& huffmanModel) {
    const auto& m = huffmanModel;
    std::ostringstream fault;
    unsigned leafSum = 0;
    for (unsigned n = 0; n < NodeCount; ++n) {
        if (n + 1 < NodeCount && m.freq[n] > m.freq[n + 1]) {
            fault << "freq[" << n << "] > freq[" << n + 1 << "]";
            return fault.str();
        }
        const unsigned c = m.child[n];
        if (c >= LeafMark) {
            leafSum += m.freq[n];
            if (m.parent[c] != n) {
                fault << "leaf " << n << " is not the node of its symbol " << c - LeafMark;
                return fault.str();
            }
            continue;
        }
        if (c + 1 >= n) {
            fault << "node " << n << " has a child at or above it";
            return fault.str();
        }
        if (m.freq[n] != m.freq[c] + m.freq[c + 1]) {
            fault << "node " << n << " does not weigh the sum of its children";
            return fault.str();
        }
        if (m.parent[c] != n || m.parent[c + 1] != n) {
            fault << "the children of node " << n << " do not point back to it";
            return fault.str();
        }
    }
    if (m.freq[RootNode] != leafSum || leafSum > lzh::FreqLimit) {
        fault << "root weight " << m.freq[RootNode] << ", leaves " << leafSum;
        return fault.str();
    }
    if (m.parent[RootNode] != 0 || m.freq[NodeCount] != lzh::FreqSentinel) {
        return "root parent or sentinel changed";
    }
    return topTableFault(m);
}

std::string topTableFault(const HuffmanModel& huffmanModel) {
    const auto& m = huffmanModel;
    if (m.topLow == 0) {
        return "";
    }
    for (unsigned p = 0; p < lzh::TopEntries; ++p) {
        const auto& entry = m.topTable[p];
        const auto name = [p] { return "top table entry " + std::to_string(p); };
        if (entry.steps < 1 || entry.steps > lzh::TopBits) {
            return name() + " takes no step or too many";
        }
        // The walk goes through every node of the entry but the last, and the last of a short
        // entry was a leaf when it was built; the walk after the table goes on from there.
        unsigned n = m.child[RootNode];
        for (unsigned step = 0; step < entry.steps; ++step) {
            if (n >= LeafMark) {
                return name() + " goes on past a leaf";
            }
            const unsigned node = n + ((p >> (lzh::TopBits - 1 - step)) & 1u);
            if (entry.path[step] != node) {
                return name() + " is wrong at step " + std::to_string(step);
            }
            if (step + 1 < entry.steps && node < m.topLow) {
                return name() + " follows the child of a node below topLow";
            }
            n = m.child[node];
        }
    }
    return "";
}

std::string decoderCode(const HuffmanModel& huffmanModel, std::uint16_t symbol) {
    const auto& m = huffmanModel;
    std::string reversed;
    // Climbing from the leaf gives the last bit first, hence the reversal on return.
    for (unsigned n = m.parent[LeafMark + symbol]; n != RootNode; n = m.parent[n]) {
        reversed.push_back(n == m.child[m.parent[n]] ? '0' : '1');
    }
    return {reversed.rbegin(), reversed.rend()};
}

std::string asText(const std::vector<bool>& bits) {
    std::string text;
    for (const bool bit : bits) {
        text.push_back(bit ? '1' : '0');
    }
    return text;
}

}  // namespace torvextest
