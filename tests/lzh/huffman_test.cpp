// The bit input and the adaptive Huffman model: the codes after initModel, the rebuild, and
// the model kept in step with the encoder's own across rebuilds.

#include "formats/lzh/huffman.h"

#include <gtest/gtest.h>

#include "formats/lzh/byte_streams.h"
#include "formats/lzh/outcome.h"
#include "tests/lzh/decode_helpers.h"
#include "tests/lzh/model_helpers.h"
#include "tools/lzh/lzh_encoder.h"

namespace torvex {
namespace {

using torvextest::asText;
using torvextest::Bytes;
using torvextest::decoderCode;
using torvextest::modelFault;

class BitInputTest : public ::testing::Test {
  protected:
    void start(const Bytes& bytes) {
        torvextest::openStreams(bytes);
        resetBitInput();
    }
    void TearDown() override { torvextest::closeStreams(); }
    static long consumed() { return torvextest::consumed(); }
};

TEST_F(BitInputTest, EightBitsConsumeOneByteAndTheNinthReadsTheNext) {
    start({0xA5, 0x80});
    const int expected[] = {1, 0, 1, 0, 0, 1, 0, 1};
    for (const int bit : expected) {
        EXPECT_EQ(getBit(), bit);
        EXPECT_EQ(consumed(), 1);  // read at the first bit, and only once
    }
    EXPECT_EQ(torvextest::bitsLeftInByte(), torvextest::NoBitLeft);
    EXPECT_EQ(consumed(), 1);
    EXPECT_EQ(getBit(), 1);
    EXPECT_EQ(consumed(), 2);
}

TEST_F(BitInputTest, NothingIsReadBeforeABitIsAskedFor) {
    start({0x00});
    EXPECT_EQ(consumed(), 0);
}

TEST_F(BitInputTest, GetBits8AcrossAByteBoundary) {
    start({0xA5, 0x3C});
    for (int i = 0; i < 5; ++i) {
        getBit();  // 10100; 101 are left
    }
    // 101 from the first byte, then 00111 from 0x3C = 00111100.
    EXPECT_EQ(getBits8(), 0xA7);
    EXPECT_EQ(consumed(), 2);
}

TEST_F(BitInputTest, EndOfInputEndsTheRun) {
    start({0xFF});
    EXPECT_EQ(getBits8(), 0xFF);
    EXPECT_THROW(
        {
            try {
                getBit();
            } catch (const torvex::DecodeFailure& exit) {
                EXPECT_STREQ(exit.what(), "Unexpected EOF");
                throw;
            }
        },
        torvex::DecodeFailure);
}

struct CodeCase {
    std::uint16_t symbol;
    unsigned bits;  // code length
    unsigned code;  // the code as a number, its first bit most significant
};

// The codes right after initModel.
const CodeCase initialCodes[] = {
    {.symbol = 118, .bits = 8, .code = 0x00},       {.symbol = 255, .bits = 8, .code = 0x89},
    {.symbol = EndSymbol, .bits = 8, .code = 0x8A}, {.symbol = 314, .bits = 8, .code = 0xC4},
    {.symbol = 117, .bits = 9, .code = 0x1FF},
};

TEST_F(BitInputTest, InitialCodesDecodeToTheirSymbols) {
    for (const auto& c : initialCodes) {
        // The code left-aligned in two bytes, then zeros.
        const unsigned aligned = c.code << (16 - c.bits);
        start({static_cast<std::uint8_t>(aligned >> 8), static_cast<std::uint8_t>(aligned)});
        initModel();
        EXPECT_EQ(decodeSymbol(), c.symbol) << "symbol " << c.symbol;
        // Bits used from the second byte: bits - 8.
        EXPECT_EQ(consumed(), c.bits == 8 ? 1 : 2) << "symbol " << c.symbol;
        torvextest::closeStreams();
    }
    start({});
}

TEST(HuffmanModelTest, InitialCodeLengthsAndTheEncoderAgree) {
    initModel();
    EXPECT_EQ(modelFault(), "");
    EXPECT_EQ(huffmanModel.freq[RootNode], 315);
    const lzh::HuffmanCoder coder;
    for (std::uint16_t s = 0; s < SymbolCount; ++s) {
        const std::string code = decoderCode(s);
        EXPECT_EQ(code.size(), s <= 117 ? 9u : 8u) << "symbol " << s;
        EXPECT_EQ(asText(coder.codeOf(s)), code) << "symbol " << s;
    }
    for (const auto& c : initialCodes) {
        std::string expected;
        for (unsigned bit = c.bits; bit > 0; --bit) {
            expected.push_back(((c.code >> (bit - 1)) & 1) != 0 ? '1' : '0');
        }
        EXPECT_EQ(decoderCode(c.symbol), expected) << "symbol " << c.symbol;
    }
}

TEST_F(BitInputTest, EndSymbolAloneTakesExactlyOneByte) {
    start({0x8A, 0x55});
    initModel();
    EXPECT_EQ(decodeSymbol(), EndSymbol);
    EXPECT_EQ(consumed(), 1);
    EXPECT_EQ(torvextest::bitsLeftInByte(), torvextest::NoBitLeft);
    EXPECT_EQ(huffmanModel.freq[RootNode], 316);  // the end symbol is counted too
}

TEST(HuffmanModelTest, RebuildAfter32453EqualSymbols) {
    // The root starts at 315 and grows by 1 per symbol: 315 + 32453 = 0x8000.
    for (const std::uint16_t s :
         {std::uint16_t{0}, std::uint16_t{'A'}, EndSymbol, std::uint16_t{314}}) {
        initModel();
        for (int i = 0; i < 32453; ++i) {
            updateModel(s);
        }
        EXPECT_EQ(huffmanModel.freq[RootNode], FreqLimit) << "symbol " << s;
        const unsigned leaf = huffmanModel.parent[LeafMark + s];
        EXPECT_EQ(huffmanModel.freq[leaf], 32454) << "symbol " << s;
        EXPECT_EQ(modelFault(), "") << "symbol " << s;

        // The next update rebuilds first: 32454 halves to 16227, every other leaf keeps 1,
        // the root becomes 16227 + 314 = 16541, and the update's own increase gives 16542.
        updateModel(s);
        EXPECT_EQ(huffmanModel.freq[huffmanModel.parent[LeafMark + s]], 16228) << "symbol " << s;
        EXPECT_EQ(huffmanModel.freq[RootNode], 16542) << "symbol " << s;
        for (std::uint16_t other = 0; other < SymbolCount; ++other) {
            if (other != s) {
                ASSERT_EQ(huffmanModel.freq[huffmanModel.parent[LeafMark + other]], 1)
                    << "symbol " << s << ", other leaf " << other;
            }
        }
        EXPECT_EQ(modelFault(), "") << "symbol " << s;
    }
}

TEST(HuffmanModelTest, SymbolAfterTheLimitIsDecodedWithTheOldTree) {
    // Bring the root to 0x8000 with 'A', then decode 'B' by the code the tree has then; the
    // rebuild comes only in the update that follows.
    initModel();
    for (int i = 0; i < 32453; ++i) {
        updateModel('A');
    }
    const std::string code = decoderCode('B');
    Bytes bytes(3, 0);
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (code[i] == '1') {
            bytes[i / 8] = static_cast<std::uint8_t>(bytes[i / 8] | (0x80 >> (i % 8)));
        }
    }
    torvextest::openStreams(bytes);
    resetBitInput();
    EXPECT_EQ(decodeSymbol(), 'B');
    torvextest::closeStreams();
    EXPECT_EQ(huffmanModel.freq[RootNode], 16542);  // 16227 + 314, then 'B' counted
    EXPECT_EQ(huffmanModel.freq[huffmanModel.parent[LeafMark + 'B']], 2);
}

TEST(HuffmanModelTest, StaysInStepWithTheEncoderAcrossManyRebuilds) {
    // A skewed stream of symbols with a drifting favourite: many exchanges, long runs up the
    // tree, and a rebuild every few ten thousand symbols.
    initModel();
    lzh::HuffmanCoder coder;
    std::uint32_t random = 12345;
    for (unsigned i = 0; i < 200000; ++i) {
        random = random * 1103515245u + 12345u;
        const unsigned roll = (random >> 16) % 100;
        const auto s = static_cast<std::uint16_t>(roll < 60 ? (i / 5000) % SymbolCount
                                                            : (random >> 8) % SymbolCount);
        updateModel(s);
        coder.count(s);
        if (i % 9973 == 0) {
            ASSERT_EQ(modelFault(), "") << "after symbol " << i;
            for (std::uint16_t t = 0; t < SymbolCount; ++t) {
                ASSERT_EQ(decoderCode(t), asText(coder.codeOf(t)))
                    << "after symbol " << i << ", code of " << t;
            }
        }
    }
    EXPECT_GE(coder.rebuilds(), 8u);
    EXPECT_EQ(huffmanModel.freq[RootNode], coder.rootWeight());
}

}  // namespace
}  // namespace torvex
