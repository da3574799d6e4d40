#pragma once

// Runs the squeezed-file entry point over bytes in memory, into a sink in memory, with a
// decoder state of the tests' own.

#include <cstdint>
#include <string>

#include "common/file_steps.h"
#include "formats/squeezed/file_expansion.h"
#include "tests/support/test_support.h"

namespace squeezetest {

using testsupport::Bytes;

struct Expansion {
    common::FileResult result;
    Bytes out;                // what reached the sink
    bool created = false;     // createOutput was called
    std::string createdName;  // the name it was called with
    std::uint64_t consumed;   // bytes the decoder took from the input buffer
    std::uint16_t nodeCount;  // the node count the decoder kept
};

// The decoder state the helpers use, for a test that looks inside it afterwards.
squeezed::SqueezedState& testState();

// Expands `file`, of which the input gives at most `inputLimit` bytes.
Expansion expandBytes(const Bytes& file, std::uint64_t inputLimit = common::UnknownLength);

}  // namespace squeezetest
