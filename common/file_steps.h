#pragma once

// The one shape of a per-file entry point, whatever the format:
//
//   FileResult expand<Format>File(<Format>State& state, ByteSource& input, FileSteps& steps)
//
// The caller owns the state (one per thread), the source the compressed bytes come from, and
// the steps: what it wants to see of the header as it is read, and the sink the expansion
// goes to, asked for once the header is accepted. A decoder prints nothing and never ends the
// process; what became of the file comes back as one FileResult, with one Outcome for every
// format. A stored checksum that does not match is always Expanded with checksum Bad.

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/byte_stream.h"
#include "common/container.h"

namespace common {

enum class Outcome : std::uint8_t {
    Expanded,              // the payload ended with its end mark; `checksum` tells the rest
    NotRecognised,         // wrong signature or type byte, or a name field too long or cut off
    UnsupportedRevision,   // a payload revision the decoder does not take; nothing created
    UnusableName,          // the derived output name is empty, "." or ".."; nothing created
    CannotCreate,          // FileSteps::createOutput gave no sink; nothing written
    UnexpectedEof,         // the input ended in the header, the tables, the payload or trailer
    InvalidCodeStream,     // a code no well-formed payload holds
    InvalidNodeCount,      // a squeezed file's node count above what a table can hold
    InvalidNodeTable,      // a squeezed file's node table names a node that does not exist
    WriteError,            // the sink refused bytes
    UnsupportedMethod,     // an archive member's method the decoder does not take; nothing created
    UnsupportedCodeWidth,  // an LZW member's code width the decoder does not take (codeWidth);
                           // nothing created
};

// Bytes kept of the recorded name and of the stamp; the field itself may be longer and is
// read whole.
constexpr std::size_t RecordedTextLimit = 255;

struct FileResult {
    Outcome outcome = Outcome::NotRecognised;
    ChecksumState checksum = ChecksumState::NotReached;
    // The name field as recorded, split where the format puts its stamp: the bytes before it
    // and the stamp itself. At most RecordedTextLimit of each are kept, NUL-terminated.
    bool nameRead = false;
    std::array<char, RecordedTextLimit + 1> recordedName{};
    std::array<char, RecordedTextLimit + 1> stamp{};
    // The output name the format's own rule gives, NUL-terminated; empty until derived.
    std::array<char, RecordedTextLimit + 1> outputName{};
    bool revisionRead = false;  // significantRevision holds
    std::uint8_t significantRevision = 0;
    // A date and time the file records for itself, in MS-DOS form.
    bool dateRead = false;
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    std::uint8_t codeWidth = 0;  // an LZW member's code width, as its data records it
    std::uint64_t consumed = 0;  // bytes of the input used, up to the last one the file holds
    std::uint64_t expanded = 0;  // bytes written to the sink, without any record fill
};

// The steps of one file that its caller sees as they happen. Only createOutput must be given.
class FileSteps {
  public:
    virtual ~FileSteps() = default;
    // The name field has been read (or as much of it as the file holds: `complete` false).
    // A format whose output name comes from the field's first bytes tells it once those are
    // read, with `complete` false, and again once the whole field is, with `complete` true.
    virtual void nameRead(const char* /*name*/, bool /*complete*/) {}
    // One byte of a stamp, as the format reads it, for a front end that shows it as it comes.
    virtual void stampByte(std::uint8_t /*b*/) {}
    // The sink for the expansion under `outputName`; nullptr when it cannot or may not be
    // made. The sink belongs to the caller.
    virtual ByteSink* createOutput(const char* outputName) = 0;
};

}  // namespace common
