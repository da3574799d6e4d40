#pragma once

// An LZH encoder for the tests and the sample files; never installed. It keeps its own model
// of everything the decoder keeps, written apart from the decoder: the adaptive Huffman tree
// (a symbol is coded by the path from its leaf up to the root, then counted), the window as
// the decoder fills it (1988 spaces, 60 zeros, the first byte at place 1988, so data may
// match into the initial spaces and zeros, and matches may overlap the bytes they write), and
// the position code (a prefix code for the upper bits, then five or six raw low bits). It can
// also write what a plain encoder never would: any chosen token sequence, positions 2048 to
// 4095 where six low bits allow them, and whole files that are broken in chosen ways.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lzhencoder {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t EndSymbol = 256;
constexpr std::size_t MinMatch = 3;
constexpr std::size_t MaxMatch = 60;

// What sets one format's payload apart. Symbols 0 to 255 are literals; with endSymbol, 256 is
// the end mark and the match lengths minMatch to maxMatch follow it, otherwise they begin at
// 256 and the payload has no end mark. The ring of `window` bytes holds `fill` at places 0 to
// start - 1 and zeros from there on, and the first expanded byte goes to place `start`.
struct Layout {
    std::size_t symbols;
    bool endSymbol;
    std::size_t window;
    std::size_t start;
    std::uint8_t fill;
    std::size_t minMatch;
    std::size_t maxMatch;

    std::uint16_t lengthSymbol(std::size_t length) const {
        return static_cast<std::uint16_t>((endSymbol ? 257 : 256) + length - minMatch);
    }
    std::size_t lengthOf(std::uint16_t symbol) const {
        return symbol - (endSymbol ? 257u : 256u) + minMatch;
    }
};

// The LZH payload.
inline constexpr Layout LzhLayout{.symbols = 315,
                                  .endSymbol = true,
                                  .window = 2048,
                                  .start = 2048 - MaxMatch,
                                  .fill = 0x20,
                                  .minMatch = MinMatch,
                                  .maxMatch = MaxMatch};

// TeleDisk's compressed image: 314 symbols, no end mark, a ring of 4096 that starts as 4036
// spaces and 60 zeros, written from 4036 on; positions take six low bits.
inline constexpr Layout TeleDiskLayout{.symbols = 314,
                                       .endSymbol = false,
                                       .window = 4096,
                                       .start = 4096 - MaxMatch,
                                       .fill = 0x20,
                                       .minMatch = MinMatch,
                                       .maxMatch = MaxMatch};

// One item of the payload: a literal byte, a match, or the end mark.
struct Token {
    std::uint16_t symbol;    // 0 to 255 a literal, 256 the end, 257 to 314 a match (LZH)
    std::uint16_t position;  // of a match: the byte position + 1 places back names its first
};

Token literal(std::uint8_t byte);
Token match(std::size_t length, std::uint16_t position, const Layout& layout = LzhLayout);
Token end();

// Packs bits most significant first; the last byte is filled with zeros.
class BitWriter {
  public:
    void put(unsigned value, unsigned width);
    Bytes finish() const;  // the bytes written, the partial last byte included
    std::size_t bitCount() const { return bytes_.size() * 8 + pendingBits_; }

  private:
    Bytes bytes_;
    unsigned pending_ = 0;  // bits not yet written, right-aligned
    unsigned pendingBits_ = 0;
};

// The encoder's adaptive Huffman model, of `symbols` symbols.
class HuffmanCoder {
  public:
    explicit HuffmanCoder(std::size_t symbols = LzhLayout.symbols);
    // The current code of `symbol`, first bit first.
    std::vector<bool> codeOf(std::uint16_t symbol) const;
    // Writes the code of `symbol`, then counts it.
    void encode(std::uint16_t symbol, BitWriter& out);
    void count(std::uint16_t symbol);
    std::size_t rebuilds() const { return rebuilds_; }
    unsigned rootWeight() const { return weight_.back(); }
    unsigned weightOf(std::uint16_t symbol) const { return weight_[leafOf_[symbol]]; }

  private:
    void rebuild();
    void linkBelow(std::size_t node);  // points the parent links of what hangs below `node`
    struct Content {
        bool leaf;
        std::uint16_t index;  // the symbol of a leaf, the first child of an internal node
    };
    std::vector<unsigned> weight_;     // by node, sorted; the root last
    std::vector<Content> content_;     // by node
    std::vector<std::size_t> up_;      // parent of each node
    std::vector<std::size_t> leafOf_;  // node of each symbol
    std::size_t rebuilds_ = 0;
    std::size_t nodes_;
};

struct ParseOptions {
    unsigned lowBits = 5;  // 5: positions up to 2047; 6: up to 4095
    // With six low bits, write every position p as p + 2048, which reaches the same byte.
    bool highPositions = false;
    bool literalsOnly = false;
    std::size_t maxLength = MaxMatch;  // longest match taken, minMatch to maxMatch
    Layout layout = LzhLayout;
};

// Greedy longest-match parse of `data` over the decoder's window, ended by the end token
// where the layout has one; among equally long matches the nearest is taken.
std::vector<Token> parse(const Bytes& data, const ParseOptions& options = {});

// The encoder's own reading of a token sequence: the bytes it expands to (up to the end
// token, or all of them).
Bytes expandTokens(const std::vector<Token>& tokens, const Layout& layout = LzhLayout);

struct PayloadStats {
    std::size_t symbols = 0;
    std::size_t rebuilds = 0;
};

// The payload bits of `tokens`, with positions in `lowBits` (5 or 6) low bits.
Bytes encodeTokens(const std::vector<Token>& tokens, unsigned lowBits,
                   PayloadStats* stats = nullptr, const Layout& layout = LzhLayout);

// A whole payload that expands to `data`.
Bytes encodePayload(const Bytes& data, const ParseOptions& options = {},
                    PayloadStats* stats = nullptr);

std::uint16_t checksumOf(const Bytes& data);

struct FileOptions {
    std::uint8_t signature = 0x76;
    std::uint8_t typeByte = 0xFD;
    Bytes nameField = {'T', 'E', 'S', 'T', '.', 'D', 'A', 'T'};  // without its NUL
    bool nameNul = true;                                         // write the field's NUL
    std::uint8_t referenceRevision = 0x20;
    std::uint8_t significantRevision = 0x20;
    std::uint8_t errorDetection = 0;  // 0: a Checksum trailer follows the payload
    std::uint8_t spare = 0;
    // The payload's low position bits; by default the revision's: 5 for 0x20 and above,
    // 6 below.
    std::optional<unsigned> lowBits;
    bool highPositions = false;
    std::optional<Bytes> payload;           // written instead of the encoded data
    std::optional<std::uint16_t> checksum;  // the stored Checksum; default: the right one
    // Written after the payload in place of the Checksum trailer, whatever errorDetection is.
    std::optional<Bytes> trailer;
};

Bytes nameField(const std::string& text);

// The container header alone: signature, type byte, name field, the four info bytes.
Bytes lzhHeader(const FileOptions& options);

// A whole LZH file that expands to `data`.
Bytes lzhFile(const Bytes& data, const FileOptions& options = {});

}  // namespace lzhencoder
