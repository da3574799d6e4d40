#pragma once

// Runs parts of the LZH decoder over bytes in memory, with the source and sink they expect,
// and turns a failure into its outcome.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/byte_stream.h"
#include "common/file_steps.h"
#include "formats/lzh/file_expansion.h"
#include "tests/support/test_support.h"

namespace torvextest {

using testsupport::Bytes;

using testsupport::contentsOf;
using testsupport::streamOf;

struct Decoded {
    Bytes out;                               // bytes emitted to the sink
    std::optional<common::Outcome> failure;  // what ended decoding early, if anything did
    std::uint16_t checksum;                  // byteStreams.checksum afterwards
    std::uint8_t recordCount;                // byteStreams.recordCount afterwards
    long inputPosition;                      // bytes of the input used afterwards
};

// decodePayload over `payload` with the given position layout, on `state` with fresh streams;
// the Checksum and recordCount start at zero.
Decoded decodeBytes(lzh::LzhState& state, const Bytes& payload, const lzh::PositionCoding& coding);

// `bytes` as the input of state.byteStreams and a sink that keeps what is emitted, for a test
// that calls the bit input or the byte services directly; the sums start at zero. The
// streams are the state's until the next MemoryStreams takes it.
class MemoryStreams {
  public:
    MemoryStreams(lzh::LzhState& state, const Bytes& bytes);
    MemoryStreams(const MemoryStreams&) = delete;
    MemoryStreams& operator=(const MemoryStreams&) = delete;

    // Every byte emitted so far.
    const Bytes& out() const { return sink_.bytes; }
    // Where the source stands: bytes it has given, less those given back.
    std::size_t sourcePosition() const { return source_.consumed(); }
    // Input bytes taken so far by the bit input or the header's reader: a byte counts once any of
    // its bits has been delivered, whatever the block and the bit register have read ahead.
    long consumed() const;

  private:
    lzh::LzhState& state_;
    Bytes bytes_;
    common::MemorySource source_;
    common::MemorySink sink_;
};

// The bits of the partly used input byte not yet delivered, as one byte: left-aligned, then a
// 1 bit, then zeros; NoBitLeft when no byte is partly used.
std::uint8_t bitsLeftInByte(const lzh::HuffmanModel& huffmanModel);
constexpr std::uint8_t NoBitLeft = 0x80;

}  // namespace torvextest
