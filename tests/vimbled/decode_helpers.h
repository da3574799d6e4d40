#pragma once

// Runs the vimbled decoder over bytes in memory, with a decoder state of the tests' own and
// its output into memory.

#include <cstdio>
#include <string>

#include "common/byte_stream.h"
#include "formats/vimbled/code_stream.h"
#include "tests/support/test_support.h"

namespace devimtest {

using testsupport::Bytes;

// The decoder state the helpers decode with, which the tests look inside; and the sink its
// repeat layer writes to.
extern vimbled::CodecState testState;
extern common::MemorySink testOutput;

struct Decoded {
    Bytes out;             // bytes written to the output
    std::string messages;  // what devim's decodeStream wrote to standard output
    std::uint16_t checksum;
    long inputPosition;  // where the input stood when decodeStream returned
};

using testsupport::contentsOf;
using testsupport::streamOf;

// resetCodecState(testState), its output into testOutput, emptied.
void startTestState();

// What the decoder has expanded into testOutput so far, its own block included.
Bytes expandedSoFar();

// startTestState, then devim's decodeStream over `payload` (unless `keepState` is set, in which
// case the caller has set up testState itself; its output still goes to testOutput, emptied).
Decoded decodePayload(const Bytes& payload, bool keepState = false);

}  // namespace devimtest
