// The LZW decoder against the plain reference decoder: random bytes, and streams of codes
// chosen at random among those the table allows at each point (the code that is not yet
// defined, chains grown to the longest string, clears, every width), then cut, with bits
// flipped or an invalid code put in, read in pieces of every size. The same bytes and the same
// end are expected from both.

#include "tests/arc/lzw_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "formats/arc/lzw.h"
#include "tests/support/piece_source.h"
#include "tests/support/test_data.h"
#include "tests/support/test_support.h"
#include "tools/arc/arc_builder.h"

namespace arc {
namespace {

using testsupport::Bytes;
using testsupport::firstDifference;

using testsupport::PieceSource;

// How the codes of a made-up stream are chosen, each in so many of 100 000; the others are any
// defined code.
struct Mix {
    unsigned clear;      // a clear
    unsigned undefined;  // the code equal to the next free entry
    unsigned newest;     // the entry defined last
};

// A stream of `count` codes that the table allows when each is read: codes packed least
// significant bit first, the rest of a group filled with random bits at a width change and
// after a clear.
Bytes madeUpStream(std::mt19937& rng, unsigned largestWidth, std::size_t count, Mix mix) {
    Bytes out;
    std::size_t bits = 0;
    const auto put = [&](unsigned value, unsigned width) {
        for (unsigned i = 0; i < width; ++i, ++bits) {
            if (bits % 8 == 0) {
                out.push_back(0);
            }
            out.back() =
                static_cast<std::uint8_t>(out.back() | (((value >> i) & 1u) << (bits % 8)));
        }
    };
    unsigned width = 9;
    unsigned next = 257;
    unsigned inGroup = 0;
    bool first = true;
    const unsigned limit = 1u << largestWidth;
    const auto toGroupBoundary = [&] {
        for (; inGroup != 0 && inGroup < 8; ++inGroup) {
            put(static_cast<unsigned>(rng()), width);
        }
        inGroup = 0;
    };
    for (std::size_t i = 0; i < count; ++i) {
        if (next >= (1u << width) && width < largestWidth) {
            toGroupBoundary();
            ++width;
        }
        const unsigned roll = static_cast<unsigned>(rng() % 100000);
        unsigned code;
        if (roll < mix.clear) {
            code = 256;
        } else if (first) {
            code = static_cast<unsigned>(rng() % 256);
        } else if (roll < mix.clear + mix.undefined && next < limit) {
            code = next;
        } else if (roll < mix.clear + mix.undefined + mix.newest && next > 257) {
            code = next - 1;
        } else {
            code = static_cast<unsigned>(rng() % next);
            if (code == 256) {
                code = static_cast<unsigned>(rng() % 256);
            }
        }
        put(code, width);
        inGroup = (inGroup + 1) % 8;
        if (code == 256) {
            toGroupBoundary();
            width = 9;
            next = 257;
            first = true;
            continue;
        }
        if (first) {
            first = false;
        } else if (next < limit) {
            ++next;
        }
    }
    return out;
}

// Both decoders on `stream`, read in pieces of each size; "" when they agree.
std::string compareWithReference(const Bytes& stream, unsigned largestWidth) {
    static LzwState state;
    const lzwreference::Result expected = lzwreference::expand(stream, largestWidth);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, SIZE_MAX}) {
        PieceSource source(stream, piece);
        common::MemorySink sink;
        const LzwResult result = expandLzw(state, source, sink, largestWidth);
        const std::string where = " (pieces of " + std::to_string(piece) + ")";
        if (result.end != expected.end) {
            return "end " + std::to_string(static_cast<int>(result.end)) + " instead of " +
                   std::to_string(static_cast<int>(expected.end)) + where;
        }
        if (sink.bytes != expected.out) {
            return "bytes: " + firstDifference(expected.out, sink.bytes) + where;
        }
        if (result.expanded != expected.out.size()) {
            return "expanded count " + std::to_string(result.expanded) + where;
        }
        if (result.end == LzwEnd::InputEnded && result.consumed != stream.size()) {
            return "consumed " + std::to_string(result.consumed) + where;
        }
    }
    return "";
}

TEST(LzwReferenceTest, RandomBytes) {
    for (unsigned width = MinCodeWidth; width <= LargestCodeWidth; ++width) {
        for (unsigned seed = 0; seed < 40; ++seed) {
            Bytes stream = testsupport::noise(1 + (seed * 37) % 600, seed + 100 * width);
            // The ninth bit clear: a byte code first, so that more than the first code is read.
            if (stream.size() > 1) {
                stream[1] = static_cast<std::uint8_t>(stream[1] & 0xFE);
            }
            const std::string difference = compareWithReference(stream, width);
            EXPECT_EQ(difference, "") << "width " << width << " seed " << seed;
        }
    }
}

TEST(LzwReferenceTest, MadeUpStreamsWholeCutFlippedAndBroken) {
    const struct {
        const char* name;
        Mix mix;
        std::size_t codes;
    } cases[] = {
        {"AnyDefinedCode", {0, 5000, 5000}, 6000},
        {"ManyUndefined", {0, 40000, 30000}, 6000},
        {"LongChains", {0, 85000, 10000}, 9000},
        // Clears at every width, the rest of their group of any length.
        {"RareClears", {25, 20000, 20000}, 40000},
        {"FrequentClears", {3000, 20000, 20000}, 5000},
        {"ClearsAmongFew", {30000, 20000, 20000}, 400},
    };
    std::mt19937 rng(1919);
    for (const auto& c : cases) {
        for (unsigned width = MinCodeWidth; width <= LargestCodeWidth; ++width) {
            for (unsigned round = 0; round < 3; ++round) {
                const Bytes stream = madeUpStream(rng, width, c.codes, c.mix);
                const std::string where = std::string(c.name) + " width " + std::to_string(width) +
                                          " round " + std::to_string(round);
                // Made up of codes the table allows: every one of them is read.
                ASSERT_EQ(lzwreference::expand(stream, width).end, LzwEnd::InputEnded) << where;
                EXPECT_EQ(compareWithReference(stream, width), "") << where << " whole";

                const Bytes cut(stream.begin(),
                                stream.begin() + static_cast<long>(rng() % (stream.size() + 1)));
                EXPECT_EQ(compareWithReference(cut, width), "") << where << " cut";

                Bytes flipped = stream;
                for (int k = 0; k < 3; ++k) {
                    flipped[rng() % flipped.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
                }
                EXPECT_EQ(compareWithReference(flipped, width), "") << where << " flipped";

                // All ones from some byte on: a code above the next free entry, unless the
                // table is full at the largest width, where every code but the clear is
                // defined and the ones go on as codes.
                Bytes broken = stream;
                std::fill(broken.begin() + static_cast<long>(rng() % broken.size()), broken.end(),
                          std::uint8_t{0xFF});
                EXPECT_EQ(compareWithReference(broken, width), "") << where << " broken";
            }
        }
    }
}

// The longest string a table can hold, and the strings on the way to it, each across the
// end of the output block.
TEST(LzwReferenceTest, EveryCodeTheNextFreeEntry) {
    for (unsigned width = MinCodeWidth; width <= LargestCodeWidth; ++width) {
        std::mt19937 rng(width);
        const Bytes stream = madeUpStream(rng, width, (1u << width) - 256, {0, 100000, 0});
        EXPECT_EQ(compareWithReference(stream, width), "") << "width " << width;
    }
}

// The test encoder's streams of real data.
TEST(LzwReferenceTest, EncodedData) {
    const Bytes text = testsupport::englishText(60000, 21);
    const Bytes code = testsupport::machineCode(60000, 22, 40);
    for (const Bytes* data : {&text, &code}) {
        for (const unsigned width : {12u, 13u}) {
            for (const std::size_t clearEvery : {std::size_t{0}, std::size_t{777}}) {
                const Bytes stream = arcbuild::lzwEncode(*data, {width, clearEvery});
                EXPECT_EQ(compareWithReference(stream, width), "")
                    << "width " << width << " clear every " << clearEvery;
            }
        }
    }
}

}  // namespace
}  // namespace arc
