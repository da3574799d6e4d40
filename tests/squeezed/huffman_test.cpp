#include "formats/squeezed/huffman.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "formats/squeezed/file_expansion.h"
#include "formats/squeezed/input_buffer.h"
#include "tests/support/test_support.h"
#include "tools/squeeze/squeeze_encoder.h"

namespace squeezed {
namespace {

using squeezer::Node;
using testsupport::Bytes;
using testsupport::firstDifference;

constexpr std::int16_t A = -('A' + 1);  // the child value of the byte 'A'
constexpr std::int16_t B = -('B' + 1);
constexpr std::int16_t End = EndChild;

// The tests' own decoder state.
SqueezedState state;

Bytes tableBytes(const std::vector<Node>& nodes) {
    Bytes bytes;
    for (const Node& node : nodes) {
        for (const std::int16_t value : {node.zero, node.one}) {
            bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(value) & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(value) >> 8));
        }
    }
    return bytes;
}

struct Decoded {
    TableRead table;
    PayloadEnd end;
    Bytes out;
};

// Reads the node table and decodes the payload after it, through the lookup.
Decoded decodeWithLookup(const std::vector<Node>& nodes, const Bytes& payload,
                         std::size_t countField = SIZE_MAX) {
    Bytes input = tableBytes(nodes);
    input.insert(input.end(), payload.begin(), payload.end());
    common::MemorySource source(input.data(), input.size());
    common::MemorySink sink;
    repeat::startRepeat(state.repeatState, &sink);
    startInput(state.inputBuffer, source);
    Decoded decoded{};
    decoded.table = readNodeTable(
        state.huffmanDecoder, state.inputBuffer,
        static_cast<std::uint16_t>(countField == SIZE_MAX ? nodes.size() : countField));
    if (decoded.table == TableRead::Read) {
        decoded.end = decodePayload(state.huffmanDecoder, state.inputBuffer, state.repeatState);
    }
    decoded.out = sink.bytes;
    return decoded;
}

// The straightforward decoder, one bit and one node at a time, the bits of each byte taken
// from the lowest up as the input gives the byte: the reference the lookup is tested against.
// Keeps its own bits. The symbol, or -1 when the input ends inside it, or -2 for a walk of more
// steps than there are nodes.
struct BitwiseBits {
    unsigned byte = 0;
    unsigned left = 0;  // bits of `byte` not yet used, lowest first
};

int decodeSymbolBitwise(const HuffmanDecoder& d, InputBuffer& in, BitwiseBits& bits) {
    unsigned node = 0;
    for (unsigned steps = 0;; ++steps) {
        if (steps >= d.nodeCount) {
            return -2;
        }
        if (bits.left == 0) {
            const int byte = nextByte(in);
            if (byte < 0) {
                return -1;
            }
            bits.byte = static_cast<unsigned>(byte);
            bits.left = 8;
        }
        const std::int16_t child = d.children[node][bits.byte & 1];
        bits.byte >>= 1;
        --bits.left;
        if (child < 0) {
            return -(child + 1);
        }
        node = static_cast<unsigned>(child);
    }
}

// The same through the bit-at-a-time reference, for tables whose symbols hold no 0x90, so
// that the repeat layer passes every byte as it is.
Decoded decodeBitwise(const std::vector<Node>& nodes, const Bytes& payload) {
    Bytes input = tableBytes(nodes);
    input.insert(input.end(), payload.begin(), payload.end());
    common::MemorySource source(input.data(), input.size());
    startInput(state.inputBuffer, source);
    Decoded decoded{};
    decoded.table = readNodeTable(state.huffmanDecoder, state.inputBuffer,
                                  static_cast<std::uint16_t>(nodes.size()));
    BitwiseBits bits;
    for (;;) {
        const int symbol = decodeSymbolBitwise(state.huffmanDecoder, state.inputBuffer, bits);
        if (symbol == -1 || symbol == -2) {
            decoded.end = symbol == -1 ? PayloadEnd::InputEnded : PayloadEnd::WalkTooLong;
            break;
        }
        if (symbol == EndSymbol) {
            decoded.end = PayloadEnd::EndSymbolRead;
            break;
        }
        decoded.out.push_back(static_cast<std::uint8_t>(symbol));
    }
    return decoded;
}

TEST(HuffmanTest, HandBuiltStream) {
    // A is 0, B is 10, the end is 11.
    const std::vector<Node> nodes = {{A, 1}, {B, End}};
    squeezer::BitWriter bits;
    bits.put({false});        // A
    bits.put({true, false});  // B
    bits.put({false});        // A
    bits.put({true, true});   // end: six bits, 0 1 0 0 1 1 from the lowest up
    const Bytes payload = bits.finish();
    ASSERT_EQ(payload, Bytes{0x32});
    const Decoded decoded = decodeWithLookup(nodes, payload);
    EXPECT_EQ(decoded.table, TableRead::Read);
    EXPECT_EQ(decoded.end, PayloadEnd::EndSymbolRead);
    EXPECT_EQ(decoded.out, testsupport::toBytes("ABA"));
    EXPECT_EQ(state.repeatState.checksum, 'A' + 'B' + 'A');
}

TEST(HuffmanTest, ChildValuesOutsideTheTableAreRefused) {
    const struct {
        const char* name;
        std::int16_t value;  // the 1-bit child of node 1 in a table of two nodes
        TableRead read;
    } cases[] = {
        {"LastNode", 1, TableRead::Read},
        {"NodeCount", 2, TableRead::InvalidChild},
        {"LargestValue", 32767, TableRead::InvalidChild},
        {"LastByte", -256, TableRead::Read},
        {"End", -257, TableRead::Read},
        {"BelowEnd", -258, TableRead::InvalidChild},
        {"SmallestValue", -32768, TableRead::InvalidChild},
    };
    for (const auto& c : cases) {
        const Decoded decoded = decodeWithLookup({{A, 1}, {End, c.value}}, {0xFF});
        EXPECT_EQ(decoded.table, c.read) << c.name;
    }
}

TEST(HuffmanTest, NodeTableCutShort) {
    Bytes input = tableBytes({{A, 1}, {B, End}});
    input.pop_back();
    common::MemorySource source(input.data(), input.size());
    startInput(state.inputBuffer, source);
    EXPECT_EQ(readNodeTable(state.huffmanDecoder, state.inputBuffer, 2), TableRead::InputEnded);
}

// Tables whose walks go round: each bit string is decoded the same way by the lookup and the
// reference, and a walk of more steps than there are nodes is refused, never followed.
TEST(HuffmanTest, CyclesAreRefusedAfterAsManyStepsAsNodes) {
    const struct {
        const char* name;
        std::vector<Node> nodes;
        Bytes payload;
        PayloadEnd end;
        Bytes out;
    } cases[] = {
        // Node 0 loops to itself on 0; 1 ends. "1" ends at once, "01" is a step too many.
        {"SelfLoopUnused", {{0, End}}, {0x01}, PayloadEnd::EndSymbolRead, {}},
        {"SelfLoopWalked", {{0, End}}, {0x02}, PayloadEnd::WalkTooLong, {}},
        // 0 -> 1 -> 0 on 0 bits: two nodes, and "00" is back at node 0. A is 1, B 01, end 00.
        {"TwoNodeCycle", {{1, A}, {0, B}}, {0x00}, PayloadEnd::WalkTooLong, {}},
        {"TwoNodeCycleSymbols", {{1, A}, {End, B}}, {0x05}, PayloadEnd::EndSymbolRead, {'A', 'B'}},
        // A long cycle reached after the lookup's bits: twelve nodes in a ring on 0 bits.
        {"RingBeyondLookup",
         {{1, End},
          {2, A},
          {3, A},
          {4, A},
          {5, A},
          {6, A},
          {7, A},
          {8, A},
          {9, A},
          {10, A},
          {11, A},
          {0, A}},
         {0x00, 0x00, 0x00},
         PayloadEnd::WalkTooLong,
         {}},
        // The cut comes first: only two bits of a three-step walk are there.
        {"CycleCutFirst", {{1, A}, {0, B}}, {}, PayloadEnd::InputEnded, {}},
    };
    for (const auto& c : cases) {
        const Decoded lookup = decodeWithLookup(c.nodes, c.payload);
        const Decoded reference = decodeBitwise(c.nodes, c.payload);
        EXPECT_EQ(lookup.end, c.end) << c.name;
        EXPECT_EQ(lookup.out, c.out) << c.name;
        EXPECT_EQ(reference.end, c.end) << c.name;
        EXPECT_EQ(reference.out, c.out) << c.name;
    }
}

// Counts that make a code longer than the lookup's bits: Fibonacci weights give a tree of
// one leaf per level.
std::vector<Node> deepTree(unsigned symbols) {
    std::array<std::uint64_t, squeezer::SymbolCount> counts{};
    std::uint64_t a = 1;
    std::uint64_t b = 1;
    for (unsigned s = 0; s < symbols; ++s) {
        counts['a' + s] = a;
        const std::uint64_t next = a + b;
        a = b;
        b = next;
    }
    counts[squeezer::EndSymbol] = 1;
    return squeezer::buildTree(counts);
}

TEST(HuffmanTest, LookupAgreesWithTheReferenceOnRandomBits) {
    std::mt19937 random(7);
    std::vector<std::vector<Node>> tables = {deepTree(3), deepTree(12), deepTree(40)};
    for (unsigned t = 0; t < 8; ++t) {
        std::array<std::uint64_t, squeezer::SymbolCount> counts{};
        for (unsigned s = 0; s < 0x90; ++s) {
            counts[s] = random() % 3 == 0 ? 0 : 1 + random() % (1u << (random() % 16));
        }
        counts[squeezer::EndSymbol] = 1 + random() % 4;
        tables.push_back(squeezer::buildTree(counts));
    }
    // Random child values make cycles, unreachable nodes and shared subtrees.
    for (unsigned t = 0; t < 40; ++t) {
        std::vector<Node> nodes(1 + random() % 30);
        const auto anyChild = [&] {
            const int n = static_cast<int>(nodes.size());
            const int pick = static_cast<int>(random() % 4);
            return static_cast<std::int16_t>(
                pick == 0   ? EndChild
                : pick == 1 ? -1 - static_cast<int>(random() % 0x90)
                            : static_cast<int>(random() % static_cast<unsigned>(n)));
        };
        for (Node& node : nodes) {
            node = {anyChild(), anyChild()};
        }
        tables.push_back(nodes);
    }
    for (std::size_t t = 0; t < tables.size(); ++t) {
        for (unsigned trial = 0; trial < 20; ++trial) {
            // Short payloads end inside the buffer's last eight bytes; long ones run through
            // the eight-bytes-at-a-time steps as well.
            Bytes payload(random() % (trial < 10 ? 64 : 3000));
            for (auto& b : payload) {
                b = static_cast<std::uint8_t>(random());
            }
            const Decoded lookup = decodeWithLookup(tables[t], payload);
            const Decoded reference = decodeBitwise(tables[t], payload);
            ASSERT_EQ(lookup.end, reference.end) << "table " << t << " trial " << trial;
            ASSERT_TRUE(lookup.out == reference.out) << "table " << t << " trial " << trial << ": "
                                                     << firstDifference(reference.out, lookup.out);
        }
    }
}

TEST(HuffmanTest, CodesLongerThanTheLookupDecode) {
    // 40 symbols of Fibonacci weight: the rarest codes are far longer than the lookup.
    const std::vector<Node> nodes = deepTree(40);
    Bytes symbols;
    for (unsigned s = 0; s < 40; ++s) {
        symbols.push_back(static_cast<std::uint8_t>('a' + s));
    }
    const auto codes = squeezer::codesOf(nodes);
    ASSERT_GT(codes['a'].size(), LookupBits + 8);
    const Decoded decoded = decodeWithLookup(nodes, squeezer::encodePayload(symbols, nodes));
    EXPECT_EQ(decoded.end, PayloadEnd::EndSymbolRead);
    EXPECT_EQ(decoded.out, symbols);
}

TEST(HuffmanTest, AfterTheEndSymbolTheNextByteBoundary) {
    // A is 0, the end is 1: "A end" takes two bits of the first byte; the rest of it is not
    // read, and the next bytes come whole, from the bit buffer and then the stream.
    Bytes input = tableBytes({{A, End}});
    const Bytes after = {0x02 | 0xFC, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};
    input.insert(input.end(), after.begin(), after.end());
    common::MemorySource source(input.data(), input.size());
    common::MemorySink sink;
    repeat::startRepeat(state.repeatState, &sink);
    startInput(state.inputBuffer, source);
    HuffmanDecoder& d = state.huffmanDecoder;
    ASSERT_EQ(readNodeTable(d, state.inputBuffer, 1), TableRead::Read);
    EXPECT_EQ(decodePayload(d, state.inputBuffer, state.repeatState), PayloadEnd::EndSymbolRead);
    for (std::size_t i = 1; i < after.size(); ++i) {
        EXPECT_EQ(nextAlignedByte(d, state.inputBuffer), after[i]) << i;
    }
    EXPECT_EQ(nextAlignedByte(d, state.inputBuffer), -1);
    EXPECT_EQ(sink.bytes, Bytes{'A'});
}

}  // namespace
}  // namespace squeezed
