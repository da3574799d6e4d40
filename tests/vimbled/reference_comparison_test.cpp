// The fast decoder of devim/ against the straightforward one of reference_decoder: the same
// bytes, Checksum, ending, table counters and input position on every kind of data the
// benchmark uses and on random code streams of millions of codes, with resets, discarded
// codes, undefined codes, long chains, full tables, damaged codes and cut streams.

#include <gtest/gtest.h>

#include <random>

#include "formats/vimbled/code_stream.h"
#include "tests/support/test_data.h"
#include "tests/vimbled/decode_helpers.h"
#include "tests/vimbled/reference_decoder.h"
#include "tools/vimble/vimble_encoder.h"

namespace vimbled {
namespace {

using devimtest::Bytes;
using devimtest::testState;
using testsupport::firstDifference;

const char* endMessage(devimreference::End end) {
    switch (end) {
        case devimreference::End::InputEnded:
            return "***** Unexpected EOF on input file!\n";
        case devimreference::End::InvalidCode:
            return "***** Invalid code stream in input file!\n";
        case devimreference::End::EndCodeRead:
            break;
    }
    return "";
}

void expectSameDecoding(const std::string& name, const Bytes& payload) {
    const devimreference::Decoded model = devimreference::decode(payload);
    const auto fast = devimtest::decodePayload(payload);
    EXPECT_TRUE(fast.out == model.out) << name << ": " << firstDifference(model.out, fast.out);
    EXPECT_EQ(fast.checksum, model.checksum) << name;
    EXPECT_EQ(fast.messages, endMessage(model.end)) << name;
    EXPECT_EQ(fast.inputPosition, static_cast<long>(model.consumed)) << name;
    EXPECT_EQ(testState.table.entryCount, model.entryCount) << name;
    EXPECT_EQ(testState.table.tableState, model.tableState) << name;
}

Bytes encoded(const Bytes& data, const vimble::EncoderOptions& options = {}) {
    return vimble::lzwEncode(vimble::repeatEncode(data), options);
}

// 0 to n - 1.
unsigned below(std::mt19937& random, unsigned n) {
    return static_cast<unsigned>(random() % n);
}

// Pieces of text and code between runs of spaces and zeros, as the benchmark's mix holds.
Bytes mixData(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes data;
    unsigned piece = 0;
    while (data.size() < size) {
        Bytes part;
        switch (piece++ % 4) {
            case 0:
                part = testsupport::englishText(1000 + below(random, 4000), below(random, 1000));
                break;
            case 1:
                part =
                    testsupport::machineCode(1000 + below(random, 4000), below(random, 1000), 64);
                break;
            case 2:
                part.assign(below(random, 8192), ' ');
                break;
            default:
                part.assign(below(random, 32768), 0);
                break;
        }
        data.insert(data.end(), part.begin(), part.end());
    }
    data.resize(size);
    return data;
}

TEST(ReferenceComparisonTest, EveryKindOfData) {
    const struct {
        const char* name;
        Bytes data;
    } kinds[] = {
        {"Text", testsupport::englishText(400000, 21)},
        {"Binary", testsupport::machineCode(400000, 22, 32)},
        {"Mix", mixData(600000, 23)},
        {"Runs", testsupport::runs(300000, 24, 0x90, 700)},
        {"Noise", testsupport::noise(300000, 25)},
    };
    for (const auto& kind : kinds) {
        expectSameDecoding(kind.name, encoded(kind.data));
        // Short strings: many codes, the table full for most of them.
        vimble::EncoderOptions shortMatches;
        shortMatches.maxMatch = 3;
        expectSameDecoding(std::string(kind.name) + ", short matches",
                           encoded(kind.data, shortMatches));
    }
}

// Random code streams that follow the table's counters: each code is one the decoder can
// expand (a root, a defined code, or the one it defines itself), written at the width the
// decoder reads it with; among them resets, discarded codes and, at the end, a damaged code or
// a cut.
struct RandomStream {
    std::size_t codes;
    unsigned resetOneIn;    // 0: never
    unsigned discardOneIn;  // 0: never
    unsigned recentOneIn;   // how often a code is one of the newest entries: long chains
    int ending;             // 0 EndCode, 1 a code above entryCount, 2 cut short
};

Bytes randomStream(const RandomStream& shape, unsigned seed) {
    std::mt19937 random(seed);
    vimble::CodeWriter writer;
    unsigned entryCount = 260;
    unsigned width = 9;
    unsigned limit = 511;
    bool first = true;
    for (std::size_t i = 0; i < shape.codes; ++i) {
        if (shape.resetOneIn != 0 && below(random, shape.resetOneIn) == 0) {
            writer.put(ResetCode, width);
            entryCount = 260;
            width = 9;
            limit = 511;
            first = true;
            continue;
        }
        if (shape.discardOneIn != 0 && below(random, shape.discardOneIn) == 0) {
            writer.put(DiscardedCodeLow + below(random, 2), width);
            continue;
        }
        unsigned code;
        if (first) {
            code = below(random, 256);  // the first code must be a root
        } else if (shape.recentOneIn != 0 && below(random, shape.recentOneIn) == 0) {
            const unsigned newest = std::min(entryCount, TableSize - 1u);
            code = newest - below(random, 4);  // the code it defines itself, or one just defined
        } else {
            code = below(random, std::min(entryCount, TableSize - 1u) + 1);
        }
        if (code >= EndCode && code <= DiscardedCodeHigh) {
            code = below(random, 256);
        }
        writer.put(code, width);
        if (first) {
            first = false;
            continue;
        }
        if (entryCount < TableSize) {
            ++entryCount;
            if (entryCount >= limit && width < 12) {
                ++width;
                limit = 2 * limit + 1;
            }
        }
    }
    if (shape.ending == 1) {
        writer.put(std::min(entryCount + 1, TableSize - 1u), width);
    }
    writer.put(EndCode, width);
    Bytes payload = writer.finish();
    if (shape.ending == 2) {
        payload.resize(payload.size() - 1 - below(random, 3));
    }
    return payload;
}

TEST(ReferenceComparisonTest, RandomCodeStreams) {
    const RandomStream shapes[] = {
        // .codes, .resetOneIn, .discardOneIn, .recentOneIn, .ending
        {.codes = 1500000, .resetOneIn = 0, .discardOneIn = 0, .recentOneIn = 0, .ending = 0},
        {.codes = 800000, .resetOneIn = 20000, .discardOneIn = 0, .recentOneIn = 40, .ending = 0},
        {.codes = 400000, .resetOneIn = 3000, .discardOneIn = 50, .recentOneIn = 20, .ending = 0},
        {.codes = 300000, .resetOneIn = 500, .discardOneIn = 10, .recentOneIn = 8, .ending = 0},
        // Nearly every code the newest one: chains thousands of bytes long.
        {.codes = 20000, .resetOneIn = 0, .discardOneIn = 0, .recentOneIn = 1, .ending = 0},
        {.codes = 200000, .resetOneIn = 7000, .discardOneIn = 100, .recentOneIn = 30, .ending = 1},
        {.codes = 200000, .resetOneIn = 0, .discardOneIn = 30, .recentOneIn = 50, .ending = 2},
    };
    unsigned seed = 100;
    for (const auto& shape : shapes) {
        const Bytes payload = randomStream(shape, seed);
        expectSameDecoding("random stream, seed " + std::to_string(seed), payload);
        ++seed;
    }
}

// A stream that starts the table again at one count of entries, every time the table gets
// there: just before and after each width change, one entry short of full, at full, and
// after the full table has reassigned entries for a while.
Bytes resetAtEveryCount(unsigned resetCount, unsigned seed) {
    std::mt19937 random(seed);
    vimble::CodeWriter writer;
    unsigned entryCount = 260;
    unsigned width = 9;
    unsigned limit = 511;
    bool first = true;
    unsigned afterFull = 0;
    for (int resets = 0; resets < 6;) {
        const bool due = resetCount <= TableSize ? entryCount == resetCount && !first
                                                 : afterFull == resetCount - TableSize;
        if (due) {
            writer.put(ResetCode, width);
            entryCount = 260;
            width = 9;
            limit = 511;
            first = true;
            afterFull = 0;
            ++resets;
            continue;
        }
        // Mostly recent codes, so that strings grow long and reach the table's end soon.
        unsigned code = first ? below(random, 256)
                              : (below(random, 3) == 0
                                     ? below(random, 256)
                                     : std::min(entryCount, TableSize - 1u) - below(random, 8));
        if (code >= EndCode && code <= DiscardedCodeHigh) {
            code = below(random, 256);
        }
        writer.put(code, width);
        if (first) {
            first = false;
        } else if (entryCount < TableSize) {
            ++entryCount;
            if (entryCount >= limit && width < 12) {
                ++width;
                limit = 2 * limit + 1;
            }
        } else {
            ++afterFull;
        }
    }
    writer.put(EndCode, width);
    return writer.finish();
}

TEST(ReferenceComparisonTest, ResetAtEveryBoundary) {
    // A count above 4096 stands for that many codes after the table filled.
    const unsigned counts[] = {261,  262,  510,  511,  512,  1022, 1023, 1024,       2046,
                               2047, 2048, 4094, 4095, 4096, 4097, 4100, 4096 + 3000};
    unsigned seed = 300;
    for (const unsigned count : counts) {
        expectSameDecoding("reset at " + std::to_string(count), resetAtEveryCount(count, seed++));
    }
}

TEST(ReferenceComparisonTest, DamagedStreams) {
    // Streams an encoder wrote, with bytes changed, bits flipped, bytes cut out or the end
    // cut off: the decoder meets codes out of order, undefined codes and chains that point
    // anywhere in a table that an earlier stream filled.
    std::mt19937 random(11);
    const Bytes sources[] = {encoded(testsupport::englishText(30000, 31)),
                             encoded(testsupport::machineCode(30000, 32, 32)),
                             encoded(mixData(60000, 33))};
    for (int i = 0; i < 300; ++i) {
        Bytes payload = sources[i % 3];
        const unsigned changes = 1 + below(random, 4);
        for (unsigned c = 0; c < changes && !payload.empty(); ++c) {
            const std::size_t at = below(random, static_cast<unsigned>(payload.size()));
            switch (below(random, 4)) {
                case 0:
                    payload[at] = static_cast<std::uint8_t>(random());
                    break;
                case 1:
                    payload[at] ^= static_cast<std::uint8_t>(1u << below(random, 8));
                    break;
                case 2:
                    payload.erase(payload.begin() + static_cast<std::ptrdiff_t>(at));
                    break;
                default:
                    payload.resize(at);
                    break;
            }
        }
        expectSameDecoding("damaged stream " + std::to_string(i), payload);
    }
}

TEST(ReferenceComparisonTest, RandomBytes) {
    // Streams no encoder wrote: most end at an undefined code soon after they start.
    std::mt19937 random(7);
    for (int i = 0; i < 3000; ++i) {
        Bytes payload(1 + below(random, 200));
        for (auto& b : payload) {
            b = static_cast<std::uint8_t>(random());
        }
        expectSameDecoding("random bytes " + std::to_string(i), payload);
    }
}

}  // namespace
}  // namespace vimbled
