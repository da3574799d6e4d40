#pragma once

// Runs parts of the torvex decoder over bytes in memory, with the streams they expect, and
// turns a fatal into a message.

#include <cstdio>
#include <string>

#include "formats/lzh/window.h"
#include "tests/support/test_support.h"

namespace torvextest {

using testsupport::Bytes;

using testsupport::contentsOf;
using testsupport::streamOf;

struct Decoded {
    Bytes out;                 // bytes emitted to the output stream
    std::string fatal;         // the message of the fatal that ended decoding, or ""
    std::uint16_t checksum;    // byteStreams.checksum afterwards
    std::uint8_t recordCount;  // byteStreams.recordCount afterwards
    long inputPosition;        // where the input stood afterwards
};

// decodePayload over `payload` with the given position layout; byteStreams holds fresh
// streams, the Checksum and recordCount start at zero.
Decoded decodeBytes(const Bytes& payload, const torvex::PositionCoding& coding);

// Sets byteStreams.input to a stream over `bytes` (and byteStreams.output to a fresh
// temporary file) for a test that calls the bit input directly; closeStreams ends it.
void openStreams(const Bytes& bytes);
void closeStreams();

// Input bytes taken so far by the bit input or readByte: a byte counts once any of its bits
// has been delivered, whatever the block and the bit register have read ahead.
long consumed();

// The bits of the partly used input byte not yet delivered, as one byte: left-aligned, then a
// 1 bit, then zeros; NoBitLeft when no byte is partly used.
std::uint8_t bitsLeftInByte();
constexpr std::uint8_t NoBitLeft = 0x80;

}  // namespace torvextest
