#include "tests/lzh/reference_decoder.h"

#include <algorithm>

namespace torvextest {

namespace {

constexpr unsigned Symbols = 315;
constexpr unsigned Nodes = 2 * Symbols - 1;  // 629
constexpr unsigned Root = Nodes - 1;         // 628
constexpr unsigned Leaf = Nodes;             // a child value of Leaf + s is the leaf of s
constexpr unsigned End = 256;
constexpr unsigned Limit = 0x8000;
constexpr unsigned WindowBytes = 2048;

// Thrown by the bit input at the end of the payload.
struct InputEnded {};

class Reference {
  public:
    Reference(const testsupport::Bytes& payload, unsigned lowBits)
        : payload_(payload), lowBits_(lowBits) {}

    void run(ReferenceResult& result) {
        initModel();
        for (unsigned i = 0; i < WindowBytes; ++i) {
            window_[i] = i < WindowBytes - 60 ? 0x20 : 0x00;
        }
        unsigned pos = WindowBytes - 60;
        try {
            for (;;) {
                const unsigned symbol = decodeSymbol(result);
                if (symbol == End) {
                    result.ended = true;
                    break;
                }
                if (symbol < End) {
                    emit(static_cast<std::uint8_t>(symbol), pos, result);
                    continue;
                }
                const unsigned length = symbol - 254;
                unsigned from = (pos - decodePosition() - 1) % WindowBytes;
                for (unsigned k = 0; k < length; ++k) {
                    const std::uint8_t b = window_[from];
                    from = (from + 1) % WindowBytes;
                    emit(b, pos, result);
                }
            }
        } catch (const InputEnded&) {
        }
        result.consumed = next_;
        result.model = model_;
    }

  private:
    void emit(std::uint8_t b, unsigned& pos, ReferenceResult& result) {
        result.out.push_back(b);
        result.checksum = static_cast<std::uint16_t>(result.checksum + b);
        window_[pos] = b;
        pos = (pos + 1) % WindowBytes;
    }

    unsigned getBit() {
        if (bitsLeft_ == 0) {
            if (next_ == payload_.size()) {
                throw InputEnded{};
            }
            byte_ = payload_[next_++];
            bitsLeft_ = 8;
        }
        --bitsLeft_;
        return (byte_ >> bitsLeft_) & 1u;
    }

    // The upper six bits by the prefix code of 3 to 8 bits, then the low bits as they are.
    unsigned decodePosition() {
        static constexpr struct {
            unsigned count;  // upper values with codes of this length
            unsigned length;
        } rows[] = {{1, 3}, {3, 4}, {8, 5}, {12, 6}, {24, 7}, {16, 8}};
        // Canonical: the codes of each length follow those of the shorter ones.
        unsigned code = 0;
        unsigned length = 0;
        unsigned first = 0;  // the first code of the current length
        unsigned upper = 0;  // the first upper value of the current length
        for (const auto& row : rows) {
            while (length < row.length) {
                code = (code << 1) | getBit();
                ++length;
                first <<= 1;
            }
            if (code < first + row.count) {
                upper += code - first;
                break;
            }
            upper += row.count;
            first += row.count;
        }
        unsigned low = 0;
        for (unsigned i = 0; i < lowBits_; ++i) {
            low = (low << 1) | getBit();
        }
        return (upper << lowBits_) | low;
    }

    void initModel() {
        auto& m = model_;
        for (unsigned s = 0; s < Symbols; ++s) {
            m.freq[s] = 1;
            m.child[s] = static_cast<std::uint16_t>(Leaf + s);
            m.parent[Leaf + s] = static_cast<std::uint16_t>(s);
        }
        unsigned i = 0;
        for (unsigned j = Symbols; j < Nodes; ++j) {
            m.freq[j] = static_cast<std::uint16_t>(m.freq[i] + m.freq[i + 1]);
            m.child[j] = static_cast<std::uint16_t>(i);
            m.parent[i] = static_cast<std::uint16_t>(j);
            m.parent[i + 1] = static_cast<std::uint16_t>(j);
            i += 2;
        }
        m.freq[Nodes] = 0xFFFF;
        m.parent[Root] = 0;
    }

    unsigned decodeSymbol(ReferenceResult& result) {
        unsigned n = model_.child[Root];
        unsigned bits = 0;
        while (n < Leaf) {
            n = model_.child[n + getBit()];
            ++bits;
        }
        result.longestCode = std::max(result.longestCode, bits);
        const unsigned symbol = n - Leaf;
        ++result.symbols;
        if (model_.freq[Root] == Limit) {
            rebuild();
            ++result.rebuilds;
        }
        update(symbol);
        return symbol;
    }

    // Raises the weights from the leaf of `symbol` to the root; a node that comes to outweigh
    // the node above it changes places with the last node of its old weight.
    void update(unsigned symbol) {
        auto& m = model_;
        unsigned n = m.parent[Leaf + symbol];
        do {
            ++m.freq[n];
            const unsigned w = m.freq[n];
            if (m.freq[n + 1] < w) {
                unsigned k = n + 1;
                while (m.freq[k + 1] < w) {
                    ++k;
                }
                m.freq[n] = m.freq[k];
                m.freq[k] = static_cast<std::uint16_t>(w);
                const unsigned a = m.child[n];
                const unsigned b = m.child[k];
                m.child[k] = static_cast<std::uint16_t>(a);
                m.child[n] = static_cast<std::uint16_t>(b);
                m.parent[a] = static_cast<std::uint16_t>(k);
                if (a < Leaf) {
                    m.parent[a + 1] = static_cast<std::uint16_t>(k);
                }
                m.parent[b] = static_cast<std::uint16_t>(n);
                if (b < Leaf) {
                    m.parent[b + 1] = static_cast<std::uint16_t>(n);
                }
                n = k;
            }
            n = m.parent[n];
        } while (n != 0);
    }

    // Leaves in their order with halved weights (rounded up), then each internal node placed
    // after the last node that does not outweigh it.
    void rebuild() {
        auto& m = model_;
        unsigned j = 0;
        for (unsigned i = 0; i < Nodes; ++i) {
            if (m.child[i] >= Leaf) {
                m.freq[j] = static_cast<std::uint16_t>((m.freq[i] + 1) / 2);
                m.child[j] = m.child[i];
                ++j;
            }
        }
        unsigned i = 0;
        for (j = Symbols; j < Nodes; ++j) {
            const unsigned f = m.freq[i] + m.freq[i + 1];
            unsigned k = j;
            while (k > 0 && m.freq[k - 1] > f) {
                --k;
            }
            for (unsigned moved = j; moved > k; --moved) {
                m.freq[moved] = m.freq[moved - 1];
                m.child[moved] = m.child[moved - 1];
            }
            m.freq[k] = static_cast<std::uint16_t>(f);
            m.child[k] = static_cast<std::uint16_t>(i);
            i += 2;
        }
        for (i = 0; i < Nodes; ++i) {
            const unsigned k = m.child[i];
            m.parent[k] = static_cast<std::uint16_t>(i);
            if (k < Leaf) {
                m.parent[k + 1] = static_cast<std::uint16_t>(i);
            }
        }
    }

    const testsupport::Bytes& payload_;
    unsigned lowBits_;
    std::size_t next_ = 0;  // the next payload byte to read
    unsigned byte_ = 0;
    unsigned bitsLeft_ = 0;
    ReferenceModel model_{};
    std::array<std::uint8_t, WindowBytes> window_{};
};

}  // namespace

ReferenceResult referenceDecode(const testsupport::Bytes& payload, unsigned lowBits) {
    ReferenceResult result;
    Reference(payload, lowBits).run(result);
    return result;
}

}  // namespace torvextest
