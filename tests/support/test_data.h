#pragma once

// Deterministic test data of the shapes that matter to both decoders, from fixed seeds.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "tests/support/test_support.h"

namespace testsupport {

// English-like words in CR LF lines of 40 to 79 characters.
Bytes englishText(std::size_t size, unsigned seed);

// Machine-code-like: opcodes from a small set with operands, and blocks of 3 to maxCopy bytes
// repeated from anywhere earlier.
Bytes machineCode(std::size_t size, unsigned seed, std::size_t maxCopy);

// Runs of 1 to maxRun equal bytes, each a third of the time `favoured` and otherwise 0 to 3.
Bytes runs(std::size_t size, unsigned seed, std::uint8_t favoured, std::size_t maxRun);

// Uniform noise.
Bytes noise(std::size_t size, unsigned seed);

// The longest prefix of `data` whose file, as `fileOf` makes it, is at most `size` bytes long;
// a longer prefix must never give a shorter file.
Bytes longestPrefixFitting(const Bytes& data, std::size_t size,
                           const std::function<Bytes(const Bytes&)>& fileOf);

}  // namespace testsupport
