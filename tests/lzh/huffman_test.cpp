// The bit input and the adaptive Huffman model: the codes after initModel, the rebuild, and
// the model kept in step with the encoder's own across rebuilds.

#include "formats/lzh/huffman.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "formats/lzh/outcome.h"
#include "formats/lzh/window.h"
#include "tests/lzh/decode_helpers.h"
#include "tests/lzh/model_helpers.h"
#include "tools/lzh/lzh_encoder.h"

namespace lzh {
namespace {

using torvextest::asText;
using torvextest::Bytes;
using torvextest::decoderCode;
using torvextest::modelFault;

class BitInputTest : public ::testing::Test {
  protected:
    void start(const Bytes& bytes) {
        streams.emplace(state, bytes);
        resetBitInput(model);
    }
    long consumed() const { return streams->consumed(); }

    LzhState state{};
    HuffmanModel& model = state.huffmanModel;
    ByteStreams& byteStreams = state.byteStreams;
    std::optional<torvextest::MemoryStreams> streams;
};

TEST_F(BitInputTest, EightBitsConsumeOneByteAndTheNinthReadsTheNext) {
    start({0xA5, 0x80});
    const int expected[] = {1, 0, 1, 0, 0, 1, 0, 1};
    for (const int bit : expected) {
        EXPECT_EQ(getBit(model, byteStreams), bit);
        EXPECT_EQ(consumed(), 1);  // read at the first bit, and only once
    }
    EXPECT_EQ(torvextest::bitsLeftInByte(model), torvextest::NoBitLeft);
    EXPECT_EQ(consumed(), 1);
    EXPECT_EQ(getBit(model, byteStreams), 1);
    EXPECT_EQ(consumed(), 2);
}

TEST_F(BitInputTest, NothingIsReadBeforeABitIsAskedFor) {
    start({0x00});
    EXPECT_EQ(consumed(), 0);
}

TEST_F(BitInputTest, GetBits8AcrossAByteBoundary) {
    start({0xA5, 0x3C});
    for (int i = 0; i < 5; ++i) {
        getBit(model, byteStreams);  // 10100; 101 are left
    }
    // 101 from the first byte, then 00111 from 0x3C = 00111100.
    EXPECT_EQ(getBits8(model, byteStreams), 0xA7);
    EXPECT_EQ(consumed(), 2);
}

TEST_F(BitInputTest, EndOfInputEndsTheRun) {
    start({0xFF});
    EXPECT_EQ(getBits8(model, byteStreams), 0xFF);
    EXPECT_THROW(
        {
            try {
                getBit(model, byteStreams);
            } catch (const lzh::DecodeFailure& failure) {
                EXPECT_EQ(failure.outcome, common::Outcome::UnexpectedEof);
                throw;
            }
        },
        lzh::DecodeFailure);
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
        initModel(model);
        EXPECT_EQ(decodeSymbol(model, byteStreams), c.symbol) << "symbol " << c.symbol;
        // Bits used from the second byte: bits - 8.
        EXPECT_EQ(consumed(), c.bits == 8 ? 1 : 2) << "symbol " << c.symbol;
    }
}

TEST(HuffmanModelTest, InitialCodeLengthsAndTheEncoderAgree) {
    HuffmanModel huffmanModel{};
    initModel(huffmanModel);
    EXPECT_EQ(modelFault(huffmanModel), "");
    EXPECT_EQ(huffmanModel.freq[RootNode], 315);
    const lzhencoder::HuffmanCoder coder;
    for (std::uint16_t s = 0; s < SymbolCount; ++s) {
        const std::string code = decoderCode(huffmanModel, s);
        EXPECT_EQ(code.size(), s <= 117 ? 9u : 8u) << "symbol " << s;
        EXPECT_EQ(asText(coder.codeOf(s)), code) << "symbol " << s;
    }
    for (const auto& c : initialCodes) {
        std::string expected;
        for (unsigned bit = c.bits; bit > 0; --bit) {
            expected.push_back(((c.code >> (bit - 1)) & 1) != 0 ? '1' : '0');
        }
        EXPECT_EQ(decoderCode(huffmanModel, c.symbol), expected) << "symbol " << c.symbol;
    }
}

TEST_F(BitInputTest, EndSymbolAloneTakesExactlyOneByte) {
    start({0x8A, 0x55});
    initModel(model);
    EXPECT_EQ(decodeSymbol(model, byteStreams), EndSymbol);
    EXPECT_EQ(consumed(), 1);
    EXPECT_EQ(torvextest::bitsLeftInByte(model), torvextest::NoBitLeft);
    EXPECT_EQ(model.freq[RootNode], 316);  // the end symbol is counted too
}

TEST(HuffmanModelTest, RebuildAfter32453EqualSymbols) {
    // The root starts at 315 and grows by 1 per symbol: 315 + 32453 = 0x8000.
    for (const std::uint16_t s :
         {std::uint16_t{0}, std::uint16_t{'A'}, EndSymbol, std::uint16_t{314}}) {
        HuffmanModel huffmanModel{};
        initModel(huffmanModel);
        for (int i = 0; i < 32453; ++i) {
            updateModel(huffmanModel, s);
        }
        EXPECT_EQ(huffmanModel.freq[RootNode], FreqLimit) << "symbol " << s;
        const unsigned leaf = huffmanModel.parent[LeafMark + s];
        EXPECT_EQ(huffmanModel.freq[leaf], 32454) << "symbol " << s;
        EXPECT_EQ(modelFault(huffmanModel), "") << "symbol " << s;

        // The next update rebuilds first: 32454 halves to 16227, every other leaf keeps 1,
        // the root becomes 16227 + 314 = 16541, and the update's own increase gives 16542.
        updateModel(huffmanModel, s);
        EXPECT_EQ(huffmanModel.freq[huffmanModel.parent[LeafMark + s]], 16228) << "symbol " << s;
        EXPECT_EQ(huffmanModel.freq[RootNode], 16542) << "symbol " << s;
        for (std::uint16_t other = 0; other < SymbolCount; ++other) {
            if (other != s) {
                ASSERT_EQ(huffmanModel.freq[huffmanModel.parent[LeafMark + other]], 1)
                    << "symbol " << s << ", other leaf " << other;
            }
        }
        EXPECT_EQ(modelFault(huffmanModel), "") << "symbol " << s;
    }
}

TEST(HuffmanModelTest, SymbolAfterTheLimitIsDecodedWithTheOldTree) {
    // Bring the root to 0x8000 with 'A', then decode 'B' by the code the tree has then; the
    // rebuild comes only in the update that follows.
    LzhState state{};
    HuffmanModel& huffmanModel = state.huffmanModel;
    initModel(huffmanModel);
    for (int i = 0; i < 32453; ++i) {
        updateModel(huffmanModel, 'A');
    }
    const std::string code = decoderCode(huffmanModel, 'B');
    Bytes bytes(3, 0);
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (code[i] == '1') {
            bytes[i / 8] = static_cast<std::uint8_t>(bytes[i / 8] | (0x80 >> (i % 8)));
        }
    }
    const torvextest::MemoryStreams streams(state, bytes);
    resetBitInput(huffmanModel);
    EXPECT_EQ(decodeSymbol(huffmanModel, state.byteStreams), 'B');
    EXPECT_EQ(huffmanModel.freq[RootNode], 16542);  // 16227 + 314, then 'B' counted
    EXPECT_EQ(huffmanModel.freq[huffmanModel.parent[LeafMark + 'B']], 2);
}

TEST(HuffmanModelTest, StaysInStepWithTheEncoderAcrossManyRebuilds) {
    // A skewed stream of symbols with a drifting favourite: many exchanges, long runs up the
    // tree, and a rebuild every few ten thousand symbols.
    HuffmanModel huffmanModel{};
    initModel(huffmanModel);
    lzhencoder::HuffmanCoder coder;
    std::uint32_t random = 12345;
    for (unsigned i = 0; i < 200000; ++i) {
        random = random * 1103515245u + 12345u;
        const unsigned roll = (random >> 16) % 100;
        const auto s = static_cast<std::uint16_t>(roll < 60 ? (i / 5000) % SymbolCount
                                                            : (random >> 8) % SymbolCount);
        updateModel(huffmanModel, s);
        coder.count(s);
        if (i % 9973 == 0) {
            ASSERT_EQ(modelFault(huffmanModel), "") << "after symbol " << i;
            for (std::uint16_t t = 0; t < SymbolCount; ++t) {
                ASSERT_EQ(decoderCode(huffmanModel, t), asText(coder.codeOf(t)))
                    << "after symbol " << i << ", code of " << t;
            }
        }
    }
    EXPECT_GE(coder.rebuilds(), 8u);
    EXPECT_EQ(huffmanModel.freq[RootNode], coder.rootWeight());
}

TEST(TopTableTest, StaysRightThroughExchangesNearTheRootAndRebuilds) {
    // Two favourites that take 80% of the symbols and change every 6000 symbols: each new
    // pair climbs through the heavy nodes near the root, changing places with them, and the
    // root reaches the limit several times. Each symbol is decoded with the table (the input
    // is long enough for the walk that relies on it), checked against the one coded, and the
    // table checked against the tree whenever it is marked right.
    std::vector<lzhencoder::Token> tokens;
    std::uint32_t random = 777;
    for (unsigned i = 0; i < 90000; ++i) {
        random = random * 1103515245u + 12345u;
        const unsigned roll = (random >> 16) % 100;
        const unsigned phase = i / 6000;
        unsigned s =
            roll < 20 ? (random >> 4) % SymbolCount : (phase * 37 + roll % 2) % SymbolCount;
        s = s == EndSymbol ? 'E' : s;
        tokens.push_back(s < EndSymbol ? lzhencoder::literal(static_cast<std::uint8_t>(s))
                                       : lzhencoder::match(s - LengthOffset, (random >> 8) % 2048));
    }
    tokens.push_back(lzhencoder::end());
    lzhencoder::PayloadStats stats;
    Bytes payload = lzhencoder::encodeTokens(tokens, 5, &stats);
    payload.resize(payload.size() + 16);  // the last codes too are read with the table
    ASSERT_GE(stats.rebuilds, 3u);

    LzhState state{};
    const torvextest::MemoryStreams streams(state, payload);
    HuffmanModel& model = state.huffmanModel;
    SlidingWindow window{};
    window.positionCoding = FiveLowBits;
    resetBitInput(model);
    initModel(model);
    unsigned invalidated = 0;  // symbols whose update made the table wrong
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::uint16_t symbol = decodeSymbol(model, state.byteStreams);
        ASSERT_EQ(symbol, tokens[i].symbol) << "symbol " << i;
        if (symbol > EndSymbol) {
            ASSERT_EQ(decodePosition(window, model, state.byteStreams), tokens[i].position)
                << "symbol " << i;
        }
        invalidated += model.topLow == 0 ? 1 : 0;
        ASSERT_EQ(torvextest::topTableFault(model), "") << "after symbol " << i;
        if (i % 5000 == 0) {
            ASSERT_EQ(modelFault(model), "") << "after symbol " << i;
        }
    }
    // Rebuilds alone would make the table wrong only a few times.

    EXPECT_GE(invalidated, 100u);
    EXPECT_LE(invalidated, tokens.size() / 4);
}

}  // namespace
}  // namespace lzh
