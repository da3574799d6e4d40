/*
 * Each turn of one loop settles the code width, reads a code, turns it into a string and appends
 * that to the output. Except after a clear, each code also defines an entry from the previous
 * string until the table is full, and the number of entries decides the next width.
 */
#include "tests/arc/lzw_reference.h"

#include <vector>

namespace lzwreference {

using testsupport::Bytes;

Result expand(const Bytes& stream, unsigned largestWidth) {
    Result result;
    const std::size_t totalBits = stream.size() * 8;
    std::size_t bit = 0;         // the next bit to read
    std::size_t widthStart = 0;  // the bit at which the current width began
    unsigned width = 9;
    std::vector<Bytes> table(std::size_t{1} << largestWidth);
    for (unsigned b = 0; b < 256; ++b) {
        table[b] = Bytes{static_cast<std::uint8_t>(b)};
    }
    std::size_t next = 257;    // the next entry to define
    bool hasPrevious = false;  // false at the start and after a clear
    unsigned previous = 0;

    // Groups of eight codes of the current width, counted from where it began.
    const auto toGroupBoundary = [&] {
        const std::size_t group = 8 * std::size_t{width};
        const std::size_t used = bit - widthStart;
        // Rounds up: at 9 bits a group is 72 bits, so 27 used bits move on to 72, while 72 stay
        // put.
        bit = widthStart + (used + group - 1) / group * group;
        widthStart = bit;
    };

    for (;;) {
        // Entry 512 needs 10 bits, so the width grows before the next code is read.
        if (next >= (std::size_t{1} << width) && width < largestWidth) {
            toGroupBoundary();
            ++width;
        }
        // Also catches a skip past the end, keeping the reads below in bounds.
        if (bit + width > totalBits) {
            return result;
        }
        unsigned code = 0;
        for (unsigned i = 0; i < width; ++i, ++bit) {
            const unsigned byte = stream[bit / 8];
            code |= ((byte >> (bit % 8)) & 1u) << i;
        }
        if (code == 256) {
            // Must precede the reset, since the group is measured in the old width.
            toGroupBoundary();
            width = 9;
            next = 257;
            hasPrevious = false;
            continue;
        }
        Bytes string;
        if (!hasPrevious) {
            if (code > 255) {
                result.end = arc::LzwEnd::InvalidCode;
                return result;
            }
            string = table[code];
        } else if (code < next) {
            string = table[code];
            if (next < table.size()) {
                Bytes entry = table[previous];
                entry.push_back(string.front());
                table[next++] = entry;
            }
        } else if (code == next && next < table.size()) {
            // With "AB" as the previous string, the result is "ABA".
            string = table[previous];
            string.push_back(string.front());
            table[next++] = string;
        } else {
            result.end = arc::LzwEnd::InvalidCode;
            return result;
        }
        for (const std::uint8_t b : string) {
            result.out.push_back(b);
        }
        previous = code;
        hasPrevious = true;
    }
}

}  // namespace lzwreference
