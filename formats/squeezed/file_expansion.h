#pragma once

// One squeezed file, from its first byte to its optional date stamp:
//
//   signature     0x76 0xFF
//   checksum      2 bytes, low first: the sum modulo 65536 of every expanded byte
//   name field    the original file name, ended by a NUL; at most NameFieldLimit bytes
//   node count    2 bytes, low first: 0 to 256
//   node table    4 bytes a node: the child for a 0 bit, then for a 1 bit (huffman.h)
//   payload       Huffman codes up to the end symbol, then the rest of its last byte unused
//   date stamp    optional, 8 bytes: 0x77 0xFF, an MS-DOS date, an MS-DOS time, and the sum
//                 modulo 65536 of those three words, all low byte first
//
// The decoded bytes go through the repeat layer (a byte, 0x90, n: n copies in all; 0x90 0:
// one 0x90), which writes them and keeps the Checksum. expandSqueezedFile is the one entry
// point every front end shares: it prints nothing and never ends the process.

#include <cstddef>
#include <cstdint>

#include "common/byte_stream.h"
#include "common/container.h"
#include "common/file_steps.h"
#include "formats/repeat/repeat_layer.h"
#include "formats/squeezed/huffman.h"
#include "formats/squeezed/input_buffer.h"

namespace squeezed {

constexpr std::uint8_t SqueezedType = 0xFF;  // after common::Signature
// The name field, its NUL included, takes at most this many bytes.
constexpr std::size_t NameFieldLimit = 255;
constexpr std::uint8_t StampFirst = 0x77;
constexpr std::uint8_t StampSecond = 0xFF;
constexpr std::uint16_t StampSignature = 0xFF77;  // the two bytes as a word, low byte first

// All decoder state of one squeezed file, owned by the caller (one per thread) and brought to
// its start values by expandSqueezedFile.
struct SqueezedState {
    InputBuffer inputBuffer;          // the compressed bytes, read ahead in blocks
    HuffmanDecoder huffmanDecoder;    // the node table, its lookup and the bit register
    repeat::RepeatState repeatState;  // the output: repeat layer, block, Checksum and total
};

// Expands the squeezed file that `input` gives from its first byte; the expansion goes to the
// sink `steps` creates once the node table has been read and checked.
//
// Outcomes: NotRecognised (wrong signature, or a name field too long or without its NUL),
// UnexpectedEof (the input ended in the header, the node table or the payload),
// InvalidNodeCount (above 256), InvalidNodeTable (a child that is neither a node below the
// count nor a symbol), InvalidCodeStream (a code that walked more steps than there are
// nodes: a cycle), CannotCreate (the sink refused; an output name that is empty, "." or
// ".." is handed to it as it stands), or Expanded with the checksum Ok or Bad. The recorded name is
// the whole name field, with no stamp; a date stamp with the right signature and sum gives
// dateRead, date and time. `consumed` counts the bytes taken from the input.
common::FileResult expandSqueezedFile(SqueezedState& state, common::ByteSource& input,
                                      common::FileSteps& steps);

// The output name of a recorded name: bit 7 of each byte cleared, 'A' to 'Z' lower-cased, and
// only what follows the last ':', '/' or '\' kept, as some tools recorded a drive or a
// directory. A byte 0x80, NUL once bit 7 is cleared, becomes '_' rather than end the name.
// False when that leaves an empty name, "." or "..".
bool deriveOutputName(const char* recorded, char* output);

}  // namespace squeezed
