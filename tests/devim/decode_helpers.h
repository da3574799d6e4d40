#pragma once

// Runs the devim decoder over bytes in memory, with the streams it expects.

#include <cstdio>
#include <string>

#include "tests/support/test_support.h"

namespace devimtest {

using testsupport::Bytes;

struct Decoded {
    Bytes out;             // bytes written to the output stream
    std::string messages;  // what the decoder wrote to standard output
    std::uint16_t checksum;
    long inputPosition;  // where the input stood when decodeStream returned
};

using testsupport::contentsOf;
using testsupport::streamOf;

// What the decoder has expanded into codecState.output so far, its own buffer included.
Bytes expandedSoFar();

// resetCodecState, then decodeStream over `payload` (unless `keepState` is set, in which
// case the caller has set up codecState itself).
Decoded decodePayload(const Bytes& payload, bool keepState = false);

}  // namespace devimtest
