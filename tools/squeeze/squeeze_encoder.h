#pragma once

// A squeezer for the tests and the sample files; never installed. It builds its own Huffman
// tree from the counts of the bytes to code (the end symbol counted once), numbers the nodes
// from the root so that the root is node 0, and packs each code least significant bit first.
// It can also write what no squeezer would: a node table of any values, any node count, a
// payload of any bits, a wrong checksum, a stamp with a wrong sum.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace squeezer {

using Bytes = std::vector<std::uint8_t>;

constexpr unsigned SymbolCount = 257;  // the bytes 0 to 255 and the end symbol
constexpr unsigned EndSymbol = 256;

// One node: the child for a 0 bit and for a 1 bit, as the file stores them: a node number,
// or -(byte + 1), or -257 for the end symbol.
struct Node {
    std::int16_t zero;
    std::int16_t one;
};

// The tree of a Huffman code for `counts` (symbols with count 0 get no code), root first.
// Fewer than two symbols with a count give no nodes.
std::vector<Node> buildTree(const std::array<std::uint64_t, SymbolCount>& counts);

// The code of each symbol in a node table, first bit first; empty for a symbol the table
// does not reach. Every node is visited once, so a table with cycles gives the codes of its
// first walk.
std::vector<std::vector<bool>> codesOf(const std::vector<Node>& nodes);

// Packs bits least significant bit first; the last byte is filled with zeros.
class BitWriter {
  public:
    void put(const std::vector<bool>& bits);
    void putBit(bool bit);
    Bytes finish();

  private:
    Bytes bytes_;
    unsigned used_ = 0;  // bits used of the last byte, 0 to 7
};

struct Stamp {
    std::uint16_t date = 0;  // MS-DOS forms
    std::uint16_t time = 0;
    std::optional<std::uint16_t> sum;  // the stored sum; default: the right one
    std::uint8_t first = 0x77;
    std::uint8_t second = 0xFF;
};

struct SqueezeOptions {
    std::string name = "TEST.DAT";           // the name field's text, without its NUL
    bool repeatLayer = true;                 // code the repeat layer's form of the data
    std::optional<std::uint16_t> checksum;   // the stored checksum; default: the right one
    std::optional<std::vector<Node>> nodes;  // the node table; default: built from the data
    std::optional<std::uint16_t> nodeCount;  // the stored count; default: the table's size
    std::optional<Bytes> payload;            // the payload; default: the data coded
    std::optional<Stamp> stamp;
    Bytes trailing;  // bytes after everything else
};

std::uint16_t checksumOf(const Bytes& data);

// The coded symbols of `symbols` and then the end symbol, in the table `nodes`.
Bytes encodePayload(const Bytes& symbols, const std::vector<Node>& nodes);

// A whole squeezed file that expands to `data`.
Bytes squeezedFile(const Bytes& data, const SqueezeOptions& options = {});

}  // namespace squeezer
