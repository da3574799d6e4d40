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
// stored size of bytes, or what the file has of them. Prints nothing and never ends the
// process: every member, of every method, ends in one common::FileResult.

#include <cstdint>
#include <cstdio>

#include "common/byte_stream.h"
#include "common/container.h"
#include "common/file_steps.h"
#include "formats/arc/archive.h"
#include "formats/arc/lzw.h"
#include "formats/repeat/repeat_layer.h"
#include "formats/squeezed/huffman.h"
#include "formats/squeezed/input_buffer.h"

namespace arc {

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
// the member, so that data cut short by the end of the file is told apart. The output is
// asked of `steps` under the header's name, bit 7 of each byte cleared, once the method (and
// a method 8 member's width byte) is known to be one the decoder takes.
//
// Outcomes: UnsupportedMethod (methods 5 to 7, above 9: information items are the caller's;
// nothing created), UnsupportedCodeWidth (a method 8 member whose width byte is not 12;
// codeWidth holds it), CannotCreate, InvalidCodeStream (an invalid LZW code, or a bad node
// count, node table or code of a squeezed member), UnexpectedEof (the file ends inside the
// member's data, or a squeezed member's data ends inside its node table), WriteError (the
// sink took less than it was given), or Expanded with the checksum Ok or Bad: the CRC-16 of
// the expanded bytes against the header's. `expanded` counts the bytes handed to the sink and
// `consumed` those taken from `source`; no name is recorded beside the header's.
common::FileResult expandMember(MemberState& state, common::ByteSource& source,
                                const MemberHeader& header, common::FileSteps& steps);

}  // namespace arc
