#pragma once

// The LZH payload decoder in its plainest form, kept as the model that the fast decoder in
// formats/lzh/ is compared with: one bit at a time from a byte array, the tree walked one level
// per bit, the update searching upwards one node at a time, and every match copied one byte at
// a time through the 2048-byte ring. It shares no code and no state with formats/lzh/.

#include <array>
#include <cstddef>
#include <cstdint>

#include "tests/support/test_support.h"

namespace torvextest {

// The model as the reference keeps it, laid out as lzh::HuffmanModel is, so that the two
// trees can be compared entry by entry.
struct ReferenceModel {
    std::array<std::uint16_t, 630> freq;    // 629 nodes, then the 0xFFFF sentinel
    std::array<std::uint16_t, 629> child;   // first child, or 629 + symbol for a leaf
    std::array<std::uint16_t, 944> parent;  // by child value: nodes, then the leaf of a symbol
};

struct ReferenceResult {
    testsupport::Bytes out;      // the bytes expanded
    bool ended = false;          // the end symbol was decoded; otherwise the input ran out
    std::size_t consumed = 0;    // input bytes of which at least one bit was taken
    std::uint16_t checksum = 0;  // sum modulo 65536 of the bytes expanded
    std::uint64_t symbols = 0;   // symbols decoded, the end symbol included
    std::uint64_t rebuilds = 0;  // rebuilds of the tree
    unsigned longestCode = 0;    // bits of the longest symbol code decoded
    ReferenceModel model;        // the tree afterwards
};

// Decodes `payload` with five or six low position bits, up to the end symbol or the end of
// the input.
ReferenceResult referenceDecode(const testsupport::Bytes& payload, unsigned lowBits);

}  // namespace torvextest
