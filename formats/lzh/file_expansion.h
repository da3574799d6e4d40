#pragma once

// One LZH file, from its first byte to its record fill: the signature and type bytes, the
// name field read by the count rule, the stamp, the info bytes and the choice of position
// layout by the revision, the payload, the Checksum trailer tested byte by byte, and the
// fill of 0x1A bytes to a whole 128-byte record. This is the one entry point every front end
// shares: it prints nothing and never ends the process. The steps are told to the caller
// through FileHooks as they happen, so that torvex can show its progress line byte for byte
// where it always did; a failure deep inside comes back as the FileResult's outcome.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/container.h"
#include "common/file_identity.h"
#include "formats/lzh/outcome.h"

namespace torvex {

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
// Bytes kept of the recorded name and of the stamp for the caller; the field itself may be
// longer and is read whole.
constexpr std::size_t RecordedTextLimit = 255;

// Steps of one file that its caller sees as they happen.
class FileHooks {
  public:
    virtual ~FileHooks() = default;
    // The count rule has given the output name (NUL-terminated, 7-bit characters).
    virtual void nameRead(const char* outputName) = 0;
    // One byte of the stamp as torvex shows it, all 8 bits: from a '[' after the counted
    // characters up to the NUL.
    virtual void stampByte(std::uint8_t b) = 0;
    // The name field has been read to its NUL.
    virtual void nameFieldRead() = 0;
    // Creates the output for `outputName` once the whole header is accepted; nullptr when it
    // cannot or may not be. The stream belongs to the caller, who closes it.
    virtual std::FILE* createOutput(const char* outputName) = 0;
};

struct FileResult {
    Outcome outcome = Outcome::NotLzh;
    common::ChecksumState checksum = common::ChecksumState::NotReached;
    // The name field as recorded, split where the container puts the stamp: the bytes before
    // its first '[' and the bytes from there to the NUL. At most RecordedTextLimit of each
    // are kept, NUL-terminated.
    std::array<char, RecordedTextLimit + 1> recordedName{};
    std::array<char, RecordedTextLimit + 1> stamp{};
    std::uint8_t significantRevision = 0;
    bool headerRead = false;     // the info bytes were read: significantRevision holds
    std::uint64_t expanded = 0;  // bytes expanded, without the record fill
};

// Expands the LZH file open as `input`, which stands at its first byte, into the stream that
// hooks.createOutput gives (left in byteStreams.output, which is nullptr until then). With
// `recordFill` the output is filled with RecordFill to a whole number of records. The output
// name is left in runState.outputName. The input is read ahead in blocks; on return it stands
// right after the last byte used (after the Checksum trailer of a complete file), unless it
// is a stream that cannot seek.
// `inputSize`, when known, is the number of bytes the input holds from where it stands: no
// more is asked for.
FileResult expandLzhFile(std::FILE* input, FileHooks& hooks, bool recordFill,
                         std::uint64_t inputSize = common::UnknownSize);

// What the driver keeps of the run. outputName is NUL-terminated, at most OutputNameLimit
// characters of 7 bits each.
struct RunState {
    bool typing;  // -t: the expansion goes to standard output and no file is created
    std::array<char, OutputNameLimit + 1> outputName;
    std::uint8_t errorDetection;  // ChecksumPresent: a Checksum trailer follows the payload
};

extern RunState runState;

// Reads the name field by the count rule from the input block into runState.outputName. True
// when the field's own NUL ended it.
bool readOutputName();

}  // namespace torvex
