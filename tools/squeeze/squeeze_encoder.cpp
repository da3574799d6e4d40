/*
 * Turns bytes into a complete squeezed file: header words, node table, Huffman-coded payload and,
 * on request, a stamp and trailing bytes. squeezedFile drives the rest: it can pass the data
 * through the repeat layer, counts the resulting symbols, has buildTree turn the counts into
 * numbered nodes, and has encodePayload write the symbols with the codes that codesOf reads back
 * from those nodes. As the codes come from the node table itself, a table supplied by the caller
 * takes the same path as a built one.
 */
#include "tools/squeeze/squeeze_encoder.h"

#include <algorithm>
#include <stdexcept>

#include "tools/vimble/vimble_encoder.h"

namespace squeezer {

namespace {

// A symbol below SymbolCount, or a tree item SymbolCount up.
struct Item {
    std::uint64_t weight;
    unsigned order;  // ties broken by the order of making, so the tree is always the same
    unsigned id;
};

// Low byte first. Negative children go out in two's complement: -257 is 0xFEFF, stored as FF FE.
void putWord(Bytes& out, std::uint16_t word) {
    out.push_back(static_cast<std::uint8_t>(word & 0xFF));
    out.push_back(static_cast<std::uint8_t>(word >> 8));
}

}  // namespace

// With a count of 2 for byte 65 and 1 each for byte 66 and the end symbol, 66 and the end are
// paired first, then 65 with that pair. This gives node 0 = {-66, 1} and node 1 = {-67, -257}, so
// the codes are 0, 10 and 11.
std::vector<Node> buildTree(const std::array<std::uint64_t, SymbolCount>& counts) {
    std::vector<Item> items;
    for (unsigned s = 0; s < SymbolCount; ++s) {
        if (counts[s] > 0) {
            items.push_back({counts[s], s, s});
        }
    }
    // The numbering below relies on the last item left being a pair, which takes at least two
    // symbols.
    if (items.size() < 2) {
        return {};
    }
    // Pair the two lightest items until one is left; joined[k] is the pair made k-th.
    std::vector<std::pair<unsigned, unsigned>> joined;
    // Pairs are ordered after the symbols, so at equal weight a symbol is taken before a pair.
    unsigned order = SymbolCount;
    while (items.size() > 1) {
        // Heaviest first, so that the two lightest can be popped off the back.
        std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
            return a.weight != b.weight ? a.weight > b.weight : a.order > b.order;
        });
        const Item lightest = items.back();
        items.pop_back();
        const Item next = items.back();
        items.pop_back();
        joined.emplace_back(lightest.id, next.id);
        items.push_back({lightest.weight + next.weight, order++,
                         static_cast<unsigned>(SymbolCount + joined.size() - 1)});
    }
    // Number the pairs from the root, breadth first: the root is node 0.
    std::vector<unsigned> queue{items.front().id};
    std::vector<int> number(joined.size(), -1);
    // The queue grows while it is walked, hence an index and not an iterator. A pair's place in it
    // becomes its node number.
    for (std::size_t at = 0; at < queue.size(); ++at) {
        number[queue[at] - SymbolCount] = static_cast<int>(at);
        for (unsigned child :
             {joined[queue[at] - SymbolCount].first, joined[queue[at] - SymbolCount].second}) {
            if (child >= SymbolCount) {
                queue.push_back(child);
            }
        }
    }
    std::vector<Node> nodes(joined.size());
    // The extra -1 keeps byte 0 apart from node 0: byte 0 is stored as -1, the end symbol as -257.
    const auto value = [&number](unsigned id) {
        return static_cast<std::int16_t>(id >= SymbolCount ? number[id - SymbolCount]
                                                           : -static_cast<int>(id) - 1);
    };
    for (std::size_t k = 0; k < joined.size(); ++k) {
        nodes[static_cast<std::size_t>(number[k])] = {value(joined[k].first),
                                                      value(joined[k].second)};
    }
    return nodes;
}

std::vector<std::vector<bool>> codesOf(const std::vector<Node>& nodes) {
    std::vector<std::vector<bool>> codes(SymbolCount);
    if (nodes.empty()) {
        return codes;
    }
    // Nodes are marked when pushed, so a link back to the root or a second link to a waiting node
    // cannot queue it again, and the walk ends even on a cyclic table.
    std::vector<bool> seen(nodes.size(), false);
    std::vector<std::pair<std::size_t, std::vector<bool>>> pending{{0, {}}};
    seen[0] = true;
    while (!pending.empty()) {
        auto [node, path] = pending.back();
        pending.pop_back();
        for (int bit = 0; bit < 2; ++bit) {
            const int child = bit == 0 ? nodes[node].zero : nodes[node].one;
            std::vector<bool> longer = path;
            longer.push_back(bit == 1);
            if (child < 0) {
                const auto symbol = static_cast<std::size_t>(-child - 1);
                // A path has at least one bit here, so an empty code means not reached yet; a
                // symbol found in several leaves keeps its first code.
                if (symbol < SymbolCount && codes[symbol].empty()) {
                    codes[symbol] = longer;
                }
            } else if (static_cast<std::size_t>(child) < nodes.size() &&
                       !seen[static_cast<std::size_t>(child)]) {
                seen[static_cast<std::size_t>(child)] = true;
                pending.emplace_back(static_cast<std::size_t>(child), longer);
            }
        }
    }
    return codes;
}

void BitWriter::putBit(bool bit) {
    // used_ is 0 at the start and after each full byte, when back() must not be written to. The
    // bits 1, 0, 1 give 0x05.
    if (used_ == 0) {
        bytes_.push_back(0);
    }
    if (bit) {
        bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (1u << used_));
    }
    used_ = (used_ + 1) % 8;
}

void BitWriter::put(const std::vector<bool>& bits) {
    for (bool bit : bits) {
        putBit(bit);
    }
}

Bytes BitWriter::finish() {
    // The buffer is moved out, so a later putBit has to start a new byte.
    used_ = 0;
    return std::move(bytes_);
}

std::uint16_t checksumOf(const Bytes& data) {
    std::uint16_t sum = 0;
    for (std::uint8_t b : data) {
        sum = static_cast<std::uint16_t>(sum + b);
    }
    return sum;
}

Bytes encodePayload(const Bytes& symbols, const std::vector<Node>& nodes) {
    const auto codes = codesOf(nodes);
    BitWriter bits;
    for (std::uint8_t b : symbols) {
        if (codes[b].empty()) {
            throw std::invalid_argument("squeezer: a byte the node table cannot code");
        }
        bits.put(codes[b]);
    }
    bits.put(codes[EndSymbol]);
    return bits.finish();
}

Bytes squeezedFile(const Bytes& data, const SqueezeOptions& options) {
    const Bytes symbols = options.repeatLayer ? vimble::repeatEncode(data) : data;
    std::vector<Node> nodes;
    if (options.nodes) {
        nodes = *options.nodes;
    } else {
        std::array<std::uint64_t, SymbolCount> counts{};
        for (std::uint8_t b : symbols) {
            ++counts[b];
        }
        // For empty data the end symbol stands alone, buildTree gives no nodes, and by default the
        // file has a node count of 0 and no payload.
        counts[EndSymbol] = 1;
        nodes = buildTree(counts);
    }
    Bytes file{0x76, 0xFF};
    // Taken over the original data, not over the repeat layer's form of it.
    putWord(file, options.checksum.value_or(checksumOf(data)));
    file.insert(file.end(), options.name.begin(), options.name.end());
    file.push_back(0);
    // An overriding count changes only this word; the whole table still follows.
    putWord(file, options.nodeCount.value_or(static_cast<std::uint16_t>(nodes.size())));
    for (const Node& node : nodes) {
        putWord(file, static_cast<std::uint16_t>(node.zero));
        putWord(file, static_cast<std::uint16_t>(node.one));
    }
    // A supplied payload bypasses encodePayload, so it can go with a table that has no codes for
    // the data.
    if (options.payload) {
        file.insert(file.end(), options.payload->begin(), options.payload->end());
    } else if (!nodes.empty()) {
        const Bytes payload = encodePayload(symbols, nodes);
        file.insert(file.end(), payload.begin(), payload.end());
    }
    if (options.stamp) {
        const Stamp& s = *options.stamp;
        file.push_back(s.first);
        file.push_back(s.second);
        putWord(file, s.date);
        putWord(file, s.time);
        // The sum covers the two signature bytes as a low-first word, the date and the time,
        // modulo 65536: 77 FF with date 0x1000 and time 0 gives 0x0F77.
        const auto signature = static_cast<std::uint16_t>(s.first | (s.second << 8));
        putWord(file, s.sum.value_or(static_cast<std::uint16_t>(signature + s.date + s.time)));
    }
    file.insert(file.end(), options.trailing.begin(), options.trailing.end());
    return file;
}

}  // namespace squeezer
