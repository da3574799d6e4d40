#pragma once

// Runs the squeezed-file entry point over bytes in memory, with an output stream of its own.

#include <cstdint>
#include <string>

#include "cpmx/squeeze/file_expansion.h"
#include "cpmx/squeeze/input_buffer.h"
#include "tests/support/test_support.h"

namespace squeezetest {

using testsupport::Bytes;

struct Expansion {
    squeeze::FileResult result;
    Bytes out;                // what reached the output stream
    bool created = false;     // createOutput was called
    std::string createdName;  // the name it was called with
    std::uint64_t consumed;   // bytes the decoder took from the input
};

Expansion expandBytes(const Bytes& file, std::uint64_t inputLimit = squeeze::WholeStream);

}  // namespace squeezetest
