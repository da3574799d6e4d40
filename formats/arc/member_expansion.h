#pragma once

// One member of an archive, from the first byte of its data to the last, through the stages
// its method names, into a sink:
//
//   1, 2  stored        the data as it stands
//   3     packed        the 0x90 repeat layer
//   4     squeezed      the repeat layer under the Huffman code of squeezed files: a node
//                       count, the node table and the payload (the squeezed decoder's), which
//                       ends with the end symbol or with the data; the expansion ends at the
//                       original size, as the unused bits of the last byte may spell symbols
//   8     LZW, 12 bits  the repeat layer under LZW of at most 12 bits, after a byte giving
//                       that width
//   9     LZW, 13 bits  LZW of at most 13 bits
//
// The CRC-16 of the expanded bytes is compared with the header's. The data is the member's
// stored size of bytes, or what the file has of them. Prints nothing.

#include <cstdint>
#include <cstdio>

#include "common/byte_stream.h"
#include "common/container.h"
#include "formats/arc/archive.h"
#include "formats/arc/lzw.h"
#include "formats/repeat/repeat_layer.h"
#include "formats/squeezed/huffman.h"
#include "formats/squeezed/input_buffer.h"

namespace arc {

enum class MemberOutcome : std::uint8_t {
    Expanded,           // every stage ended where the data ended; see MemberResult::crc
    UnsupportedMethod,  // methods 5 to 7, above 9 (information items are the caller's)
    UnsupportedWidth,   // a method 8 member whose width byte is not 12
    InvalidData,        // an invalid LZW code, or a bad node table or code of a squeezed one
    UnexpectedEof,      // the file ends inside the member's data, or a squeezed member's data
                        // ends inside its node table
    WriteFailed,        // the sink took less than it was given
};

struct MemberResult {
    MemberOutcome outcome = MemberOutcome::Expanded;
    common::ChecksumState crc = common::ChecksumState::NotReached;
    std::uint16_t computedCrc = 0;
    std::uint64_t expanded = 0;  // bytes handed to the sink
};

// All decoder state of one member, owned by the caller (one per thread): the stages of every
// method, each brought to its start values when a member uses it.
struct MemberState {
    repeat::RepeatState repeatState;    // methods 3, 4 and 8
    squeezed::InputBuffer inputBuffer;  // method 4: its node table and code stream
    squeezed::HuffmanDecoder huffmanDecoder;
    LzwState lzw;                                           // methods 8 and 9
    std::array<std::uint8_t, LzwInputBlockSize> copyBlock;  // methods 1 to 3
};

// Expands the member whose header is `header` from `source`, which gives the member's data from
// its first byte: the stored size, or less when the file ends first. What `source` says it may
// still give when the member begins (its lengthLeft) is taken as the bytes the file holds of
// the member, so that data cut short by the end of the file is told apart.
MemberResult expandMember(MemberState& state, common::ByteSource& source,
                          const MemberHeader& header, common::ByteSink& sink);

}  // namespace arc
