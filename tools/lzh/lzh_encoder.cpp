#include "tools/lzh/lzh_encoder.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace lzhencoder {

namespace {

constexpr unsigned RebuildWeight = 0x8000;

// The place of the first expanded byte, `start`, holds the oldest byte of the window, so the
// window seen from there, oldest byte first, is window - start zeros and then start bytes of
// the fill (for LZH 60 zeros and 1988 spaces). The encoder keeps that history in front of the
// data, as one line: a match of distance d copies from d bytes back in it, overlapping or not.
Bytes initialHistory(const Layout& layout) {
    Bytes history(layout.window - layout.start, 0x00);
    history.insert(history.end(), layout.start, layout.fill);
    return history;
}

// The prefix code of the upper position value u, as bit strings: a group of values takes
// consecutive codes of one length, starting at the code given.
struct CodeGroup {
    unsigned firstUpper;
    unsigned lastUpper;
    unsigned length;
    unsigned firstCode;
};
constexpr std::array<CodeGroup, 6> UpperCodes{{
    {0, 0, 3, 0x00},
    {1, 3, 4, 0x02},
    {4, 11, 5, 0x0A},
    {12, 23, 6, 0x24},
    {24, 47, 7, 0x60},
    {48, 63, 8, 0xF0},
}};

void putPosition(BitWriter& out, unsigned position, unsigned lowBits) {
    const unsigned upper = position >> lowBits;
    for (const auto& group : UpperCodes) {
        if (upper >= group.firstUpper && upper <= group.lastUpper) {
            out.put(group.firstCode + (upper - group.firstUpper), group.length);
            out.put(position & ((1u << lowBits) - 1), lowBits);
            return;
        }
    }
    throw std::invalid_argument("position out of range");
}

}  // namespace

Token literal(std::uint8_t byte) {
    return {byte, 0};
}

Token match(std::size_t length, std::uint16_t position, const Layout& layout) {
    if (length < layout.minMatch || length > layout.maxMatch) {
        throw std::invalid_argument("match length out of range");
    }
    return {layout.lengthSymbol(length), position};
}

Token end() {
    return {EndSymbol, 0};
}

void BitWriter::put(unsigned value, unsigned width) {
    for (unsigned bit = width; bit > 0; --bit) {
        pending_ = (pending_ << 1) | ((value >> (bit - 1)) & 1u);
        if (++pendingBits_ == 8) {
            bytes_.push_back(static_cast<std::uint8_t>(pending_));
            pending_ = 0;
            pendingBits_ = 0;
        }
    }
}

Bytes BitWriter::finish() const {
    Bytes out = bytes_;
    if (pendingBits_ > 0) {
        out.push_back(static_cast<std::uint8_t>(pending_ << (8 - pendingBits_)));
    }
    return out;
}

// The tree is built as a sorted list: the leaves in order, then each new node joins the next
// two nodes by position and is inserted after every node that does not outweigh it. With
// every leaf at weight 1 this gives the starting tree; with halved weights, a rebuild.
HuffmanCoder::HuffmanCoder(std::size_t symbols)
    : up_(2 * symbols - 1), leafOf_(symbols), nodes_(2 * symbols - 1) {
    for (std::size_t s = 0; s < symbols; ++s) {
        weight_.push_back(1);
        content_.push_back({true, static_cast<std::uint16_t>(s)});
    }
    rebuild();
    rebuilds_ = 0;
}

void HuffmanCoder::rebuild() {
    std::vector<unsigned> weights;
    std::vector<Content> contents;
    for (std::size_t node = 0; node < weight_.size(); ++node) {
        if (content_[node].leaf) {
            // Rebuilding the starting tree (all weights 1) changes no weight.
            weights.push_back((weight_[node] + 1) / 2);
            contents.push_back(content_[node]);
        }
    }
    for (std::size_t first = 0; weights.size() < nodes_; first += 2) {
        const unsigned sum = weights[first] + weights[first + 1];
        const auto at = std::upper_bound(weights.begin(), weights.end(), sum) - weights.begin();
        weights.insert(weights.begin() + at, sum);
        contents.insert(contents.begin() + at, Content{false, static_cast<std::uint16_t>(first)});
    }
    weight_ = weights;
    content_ = contents;
    for (std::size_t node = 0; node < nodes_; ++node) {
        linkBelow(node);
    }
    ++rebuilds_;
}

void HuffmanCoder::linkBelow(std::size_t node) {
    const Content c = content_[node];
    if (c.leaf) {
        leafOf_[c.index] = node;
    } else {
        up_[c.index] = node;
        up_[c.index + 1u] = node;
    }
}

std::vector<bool> HuffmanCoder::codeOf(std::uint16_t symbol) const {
    std::vector<bool> reversed;
    for (std::size_t node = leafOf_[symbol]; node != nodes_ - 1; node = up_[node]) {
        // The second child of a node sits just above the first.
        reversed.push_back(node != content_[up_[node]].index);
    }
    return {reversed.rbegin(), reversed.rend()};
}

void HuffmanCoder::encode(std::uint16_t symbol, BitWriter& out) {
    for (const bool bit : codeOf(symbol)) {
        out.put(bit ? 1u : 0u, 1);
    }
    count(symbol);
}

void HuffmanCoder::count(std::uint16_t symbol) {
    if (weight_.back() == RebuildWeight) {
        rebuild();
    }
    std::size_t node = leafOf_[symbol];
    for (;;) {
        const unsigned w = ++weight_[node];
        // Keep the list sorted: the node trades places with the last of the nodes above it
        // that are now lighter than it. The root has nothing above it.
        std::size_t last = node;
        while (last + 1 < nodes_ && weight_[last + 1] < w) {
            ++last;
        }
        if (last != node) {
            weight_[node] = weight_[last];
            weight_[last] = w;
            std::swap(content_[node], content_[last]);
            linkBelow(node);
            linkBelow(last);
            node = last;
        }
        if (node == nodes_ - 1) {
            return;
        }
        node = up_[node];
    }
}

std::vector<Token> parse(const Bytes& data, const ParseOptions& options) {
    const Layout& layout = options.layout;
    const std::size_t window = layout.window;
    Bytes line = initialHistory(layout);
    line.insert(line.end(), data.begin(), data.end());
    // Chains of earlier places with the same three bytes, newest first.
    constexpr std::size_t HashSize = 1u << 16;
    std::vector<long> head(HashSize, -1);
    std::vector<long> previous(line.size(), -1);
    auto hashAt = [&line](std::size_t at) {
        return ((std::size_t{line[at]} << 8) ^ (std::size_t{line[at + 1]} << 4) ^ line[at + 2]) &
               (HashSize - 1);
    };
    auto insert = [&](std::size_t at) {
        if (at + 2 < line.size()) {
            const std::size_t h = hashAt(at);
            previous[at] = head[h];
            head[h] = static_cast<long>(at);
        }
    };
    for (std::size_t at = 0; at < window; ++at) {
        insert(at);
    }

    std::vector<Token> tokens;
    std::size_t at = window;
    while (at < line.size()) {
        std::size_t bestLength = 0;
        std::size_t bestDistance = 0;
        const std::size_t room = std::min(options.maxLength, line.size() - at);
        if (!options.literalsOnly && room >= layout.minMatch) {
            for (long from = head[hashAt(at)]; from >= 0 && at - std::size_t(from) <= window;
                 from = previous[std::size_t(from)]) {
                const auto f = static_cast<std::size_t>(from);
                std::size_t length = 0;
                while (length < room && line[f + length] == line[at + length]) {
                    ++length;
                }
                if (length > bestLength) {
                    bestLength = length;
                    bestDistance = at - f;
                    if (length == room) {
                        break;
                    }
                }
            }
        }
        if (bestLength >= layout.minMatch) {
            auto position = static_cast<std::uint16_t>(bestDistance - 1);
            if (options.highPositions && options.lowBits == 6 && window == 2048) {
                position = static_cast<std::uint16_t>(position + window);
            }
            tokens.push_back(match(bestLength, position, layout));
            for (std::size_t k = 0; k < bestLength; ++k) {
                insert(at + k);
            }
            at += bestLength;
        } else {
            tokens.push_back(literal(line[at]));
            insert(at);
            ++at;
        }
    }
    if (layout.endSymbol) {
        tokens.push_back(end());
    }
    return tokens;
}

Bytes expandTokens(const std::vector<Token>& tokens, const Layout& layout) {
    const std::size_t window = layout.window;
    Bytes line = initialHistory(layout);
    for (const Token& token : tokens) {
        if (layout.endSymbol && token.symbol == EndSymbol) {
            break;
        }
        if (token.symbol < 256) {
            line.push_back(static_cast<std::uint8_t>(token.symbol));
            continue;
        }
        // Positions 2048 to 4095 reach the same bytes as 0 to 2047 in a ring of 2048.
        const std::size_t distance = (token.position % window) + 1;
        for (std::size_t k = 0; k < layout.lengthOf(token.symbol); ++k) {
            line.push_back(line[line.size() - distance]);
        }
    }
    return Bytes(line.begin() + static_cast<std::ptrdiff_t>(window), line.end());
}

Bytes encodeTokens(const std::vector<Token>& tokens, unsigned lowBits, PayloadStats* stats,
                   const Layout& layout) {
    if (lowBits != 5 && lowBits != 6) {
        throw std::invalid_argument("lowBits must be 5 or 6");
    }
    HuffmanCoder coder(layout.symbols);
    BitWriter out;
    std::size_t symbols = 0;
    for (const Token& token : tokens) {
        coder.encode(token.symbol, out);
        ++symbols;
        if (token.symbol >= layout.lengthSymbol(layout.minMatch)) {
            putPosition(out, token.position, lowBits);
        }
    }
    if (stats != nullptr) {
        stats->symbols = symbols;
        stats->rebuilds = coder.rebuilds();
    }
    return out.finish();
}

Bytes encodePayload(const Bytes& data, const ParseOptions& options, PayloadStats* stats) {
    const std::vector<Token> tokens = parse(data, options);
    if (expandTokens(tokens, options.layout) != data) {
        throw std::logic_error("the parse does not expand to its data");
    }
    return encodeTokens(tokens, options.lowBits, stats, options.layout);
}

std::uint16_t checksumOf(const Bytes& data) {
    std::uint16_t sum = 0;
    for (const std::uint8_t b : data) {
        sum = static_cast<std::uint16_t>(sum + b);
    }
    return sum;
}

Bytes nameField(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes lzhHeader(const FileOptions& options) {
    Bytes out;
    out.reserve(options.nameField.size() + 7);
    out.push_back(options.signature);
    out.push_back(options.typeByte);
    out.insert(out.end(), options.nameField.begin(), options.nameField.end());
    if (options.nameNul) {
        out.push_back(0x00);
    }
    out.push_back(options.referenceRevision);
    out.push_back(options.significantRevision);
    out.push_back(options.errorDetection);
    out.push_back(options.spare);
    return out;
}

Bytes lzhFile(const Bytes& data, const FileOptions& options) {
    Bytes out = lzhHeader(options);
    ParseOptions parseOptions;
    parseOptions.lowBits = options.lowBits.value_or(options.significantRevision < 0x20 ? 6 : 5);
    parseOptions.highPositions = options.highPositions;
    const Bytes payload = options.payload ? *options.payload : encodePayload(data, parseOptions);
    out.insert(out.end(), payload.begin(), payload.end());
    if (options.trailer) {
        out.insert(out.end(), options.trailer->begin(), options.trailer->end());
    } else if (options.errorDetection == 0) {
        const std::uint16_t sum = options.checksum.value_or(checksumOf(data));
        out.push_back(static_cast<std::uint8_t>(sum & 0xFF));
        out.push_back(static_cast<std::uint8_t>(sum >> 8));
    }
    return out;
}

}  // namespace lzhencoder
