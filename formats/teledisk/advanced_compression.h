#pragma once

// TeleDisk's advanced compression, the "td" form: the 12-byte header as in the plain form but
// for its signature, then everything the plain form holds after its header as one LZSS stream
// coded like an LZH payload of six low position bits, with its own sizes: 314 symbols (256
// literals and the match lengths 3 to 60, no end symbol), a ring of 4096 bytes that starts as
// 4036 spaces and 60 zeros with writing at 4036, the window size less the longest match. A
// position p names the byte p + 1 places before the match, as in LZH. Nothing records how
// long the expansion is: the stream ends with its input, and the bits of its last byte that
// form no whole symbol, or a few bytes of anything after the end record, are left over.
//
// The expansion is made in memory as the plain form, "TD" and its header's CRC made again, and
// read by the plain reader, which finds a cut or a damaged stream as a cut or damaged image.
// The compressed input is read in blocks where it lies.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/byte_stream.h"
#include "formats/lzh/byte_streams.h"
#include "formats/lzh/huffman.h"
#include "formats/lzh/window.h"

namespace teledisk {

constexpr lzh::LzssParameters AdvancedLzss{.symbolCount = 314,
                                           .endSymbol = false,
                                           .windowSize = 4096,
                                           .windowStart = 4096 - 60,
                                           .windowFill = 0x20,
                                           .maxMatch = 60};
static_assert(AdvancedLzss.minMatch() == 3);

// The most bytes an expansion may make: far more than any floppy holds with its headers (a
// 2.88 MB disk fits), so that a stream that would expand without end is stopped there.
constexpr std::size_t ExpandedLimit = std::size_t{4} << 20;

// The decoder's state, owned by the caller and used for one image after another; nothing of it
// needs a start value.
struct AdvancedState {
    lzh::AdaptiveModel<AdvancedLzss.symbolCount> huffmanModel;
    lzh::LzssWindow<AdvancedLzss> slidingWindow;
    lzh::ByteStreams byteStreams;
};

enum class AdvancedOutcome : std::uint8_t {
    Expanded,     // the stream ran to the end of its input
    NotAdvanced,  // no "td" header whose CRC agrees
    TooLarge,     // the expansion reached ExpandedLimit; what came before it is kept
    ReadFailed,   // reading the input failed; what came before it is kept
};

struct AdvancedReport {
    AdvancedOutcome outcome = AdvancedOutcome::Expanded;
    std::uint64_t compressedBytes = 0;  // of the stream, after the header
    std::uint64_t expandedBytes = 0;    // of the plain image, its header included
};

// Expands the "td" image `input` into `image` (emptied first; its room is kept for the next
// image) as the plain form's bytes.
AdvancedReport expandAdvanced(common::RandomAccessInput& input, AdvancedState& state,
                              std::vector<std::uint8_t>& image);

}  // namespace teledisk
