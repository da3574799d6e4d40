#pragma once

// One LZH file, from its first byte to its record fill: the signature and type bytes, the
// name field read by the count rule, the stamp, the info bytes and the choice of position
// layout by the revision, the payload, the Checksum trailer tested byte by byte, and the
// fill of 0x1A bytes to a whole 128-byte record. This is the one entry point every front end
// shares: it prints nothing and never ends the process. The steps are told to the caller
// through common::FileSteps as they happen, so that torvex can show its progress line byte for
// byte where it always did; what became of the file comes back as one common::FileResult.

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/byte_stream.h"
#include "common/file_steps.h"
#include "formats/lzh/byte_streams.h"
#include "formats/lzh/huffman.h"
#include "formats/lzh/window.h"

namespace lzh {

// The name field gives at most this many characters of outputName.
constexpr std::size_t OutputNameLimit = 13;
// The count rule: characters to go at the start, and again after each '.'.
constexpr unsigned NameCount = 12;
constexpr unsigned ExtensionCount = 3;
// Payload revisions: 0x20 has five low position bits, every value below six, and every
// value above is refused.
constexpr std::uint8_t FiveLowBitsRevision = 0x20;
// The stamp begins with this byte and runs up to the NUL of the name field.
constexpr std::uint8_t StampStart = '[';

// Everything the decoding of one file keeps, owned by the caller: one per thread, used for one
// file after another. Nothing of it needs a start value; expandLzhFile sets what it reads.
// recordFill is the caller's setting and stays as the caller leaves it.
struct LzhState {
    HuffmanModel huffmanModel;
    SlidingWindow slidingWindow;
    ByteStreams byteStreams;
    // With it, the output is filled with RecordFill to a whole number of records; set by the
    // caller before expandLzhFile.
    bool recordFill;
    // The name the count rule gives: NUL-terminated, at most OutputNameLimit characters of 7
    // bits each.
    std::array<char, OutputNameLimit + 1> outputName;
    std::uint8_t errorDetection;  // ChecksumPresent: a Checksum trailer follows the payload
};

// Expands the LZH file that `input` gives from its first byte into the sink that
// steps.createOutput gives, as state.recordFill says. The steps are told, in this order:
//
//   nameRead(outputName, false)  the count rule has given the output name (7-bit characters)
//   stampByte(b)                 each byte of the stamp, all 8 bits: from a '[' after the
//                                counted characters up to the NUL
//   nameRead(outputName, true)   the name field has been read to its NUL
//   createOutput(outputName)     once the whole header is accepted
//
// Outcomes: NotRecognised (wrong signature or type byte, or the input ends in them),
// UnexpectedEof, UnsupportedRevision (significantRevision above 0x20), CannotCreate, WriteError,
// and Expanded. A stored Checksum that does not match is Expanded with checksum Bad: its low
// byte is tested before the high byte is read, and nothing is filled after it.
// result.revisionRead tells that the four info bytes were read, or that the revision was
// refused; significantRevision holds from when its byte was read.
//
// The input is read ahead in blocks; on return what was read ahead has been given back, so
// that the source stands right after the last byte used (after the Checksum trailer of a
// complete file), unless it cannot take bytes back.
common::FileResult expandLzhFile(LzhState& state, common::ByteSource& input,
                                 common::FileSteps& steps);

}  // namespace lzh
