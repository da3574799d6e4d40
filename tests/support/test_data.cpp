/*
 * Makes test data from a seeded mt19937, whose sequence the C++ standard fixes, and shapes it with
 * plain remainders instead of library distributions, which may differ between libraries. The same
 * arguments therefore give the same bytes everywhere. Most generators append whole words, blocks
 * or runs until the size is reached and then cut the excess. The prefix search at the end uses no
 * random numbers.
 */
#include "tests/support/test_data.h"

#include <iterator>
#include <random>
#include <string_view>

namespace testsupport {

Bytes englishText(std::size_t size, unsigned seed) {
    static const char* const words[] = {
        "the", "of", "and", "CP/M", "disk",  "file", "record", "program", "system", "is",
        "to",  "a",  "in",  "with", "drive", "BDOS", "user",   "sector",  "copy",   "when"};
    std::mt19937 random(seed);
    Bytes text;
    std::size_t column = 0;
    while (text.size() < size) {
        const std::string_view word = words[random() % std::size(words)];
        text.insert(text.end(), word.begin(), word.end());
        column += word.size() + 1;
        // The limit is drawn afresh after each word: at column 45, only the remainders 0 to 4 of
        // the 40 end the line.
        if (column > 40 + random() % 40) {
            text.push_back('\r');
            text.push_back('\n');
            column = 0;
        } else {
            text.push_back(' ');
        }
    }
    // The cut can fall inside a word or between a CR and its LF.
    text.resize(size);
    return text;
}

Bytes machineCode(std::size_t size, unsigned seed, std::size_t maxCopy) {
    std::mt19937 random(seed);
    Bytes data;
    while (data.size() < size) {
        // The size check keeps the remainder below above zero and the copy inside the data: `from`
        // is less than size - maxCopy, and the length is at most maxCopy. With maxCopy 32 the
        // lengths are 3 to 32; maxCopy must be at least 3.
        if (data.size() > maxCopy + 64 && random() % 8 == 0) {
            const std::size_t from = random() % (data.size() - maxCopy);
            const std::size_t length = 3 + random() % (maxCopy - 2);
            for (std::size_t i = 0; i < length; ++i) {
                data.push_back(data[from + i]);
            }
        } else {
            static const std::uint8_t opcodes[] = {0xC3, 0xCD, 0x21, 0x3E, 0x32, 0xC9, 0x7E, 0x00};
            data.push_back(opcodes[random() % std::size(opcodes)]);
            data.push_back(static_cast<std::uint8_t>(random()));
        }
    }
    data.resize(size);
    return data;
}

Bytes runs(std::size_t size, unsigned seed, std::uint8_t favoured, std::size_t maxRun) {
    std::mt19937 random(seed);
    Bytes data;
    while (data.size() < size) {
        const auto b = static_cast<std::uint8_t>(random() % 3 == 0 ? favoured : random() % 4);
        // Neighbouring runs may draw the same byte and join, so a stretch of equal bytes can
        // exceed maxRun.
        data.insert(data.end(), 1 + random() % maxRun, b);
    }
    data.resize(size);
    return data;
}

Bytes noise(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes data(size);
    for (auto& b : data) {
        b = static_cast<std::uint8_t>(random());
    }
    return data;
}

// Halves the range between a length taken to fit and the longest still possible, building a file
// at each step. Length 0 is never tried, so an empty result can also mean that nothing fits.
Bytes longestPrefixFitting(const Bytes& data, std::size_t size,
                           const std::function<Bytes(const Bytes&)>& fileOf) {
    std::size_t low = 0;  // fits
    std::size_t high = data.size();
    while (low < high) {
        // Rounded up so that the range always shrinks: with low 4 and high 5 this tries 5, whereas
        // rounding down would try 4 again for ever.
        const std::size_t middle = low + (high - low + 1) / 2;
        const Bytes prefix(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(middle));
        if (fileOf(prefix).size() <= size) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(low));
}

}  // namespace testsupport
