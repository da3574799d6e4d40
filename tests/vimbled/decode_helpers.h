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
    std::string messages;  // the words devim gives for how the stream ended
    std::uint16_t checksum;
    long inputPosition;  // where the input stood when decoding ended
};

using testsupport::contentsOf;
using testsupport::streamOf;

// resetCodecState(testState), its output into testOutput, emptied.
void startTestState();

// What the decoder has expanded into testOutput so far, its own block included.
Bytes expandedSoFar();

// expandStream over `state` as it stands, then the read-ahead given back: the input stands
// right after the byte that held the last bit of EndCode. Gives the words devim prints for how
// the stream ended: nothing after EndCode.
std::string decodeStream(vimbled::CodecState& state);

// startTestState, then decodeStream over `payload` (unless `keepState` is set, in which
// case the caller has set up testState itself; its output still goes to testOutput, emptied).
Decoded decodePayload(const Bytes& payload, bool keepState = false);

}  // namespace devimtest
