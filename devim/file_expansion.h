#pragma once

// One vimbled file, from its first byte to its trailer: the signature and type bytes, the
// name field and the output name derived from it, the info bytes and the revision, the
// payload, and the Checksum trailer. This is the one entry point every front end shares: it
// prints nothing and never ends the process. What happens on the way is told to the caller
// through FileHooks, at the moment it happens, so that a front end can report each step in
// its own words and in its own order; the outcome comes back as a FileResult.

#include <array>
#include <cstdint>
#include <cstdio>

#include "common/container.h"
#include "common/file_identity.h"

namespace devim {

// One value per way a file can end. UnexpectedEof and InvalidCode are found while decoding;
// the trailer is still tested after them, so FileResult::checksum tells its own story.
enum class Outcome : std::uint8_t {
    Expanded,             // the payload ended with EndCode
    NotVimbled,           // wrong signature or type byte, or a name field too long or cut off
    UnsupportedRevision,  // significantRevision outside 0x20 to 0x2F; no output created
    CannotCreate,         // FileHooks::createOutput refused or failed; nothing created
    UnexpectedEof,        // the input ended inside the payload
    InvalidCode,          // a code no well-formed stream sends
};

// The header of the file being expanded; its name is the name buffer, in which the output
// name is derived in place.
extern common::ContainerHeader containerHeader;

// Steps of one file that its caller sees as they happen.
class FileHooks {
  public:
    virtual ~FileHooks() = default;
    // The name field has been read into containerHeader.name, lower-cased, stamp included;
    // `complete` is false when it was longer than the buffer holds or the input ended in it.
    // The signature and type byte were right.
    virtual void nameRead(const char* name, bool complete) = 0;
    // Creates the output for the derived output name; nullptr when it cannot or may not be.
    // The stream belongs to the caller, who closes it after expandVimbledFile returns.
    virtual std::FILE* createOutput(const char* outputName) = 0;
};

struct FileResult {
    Outcome outcome = Outcome::NotVimbled;
    common::ChecksumState checksum = common::ChecksumState::NotReached;
    // The name field's text exactly as recorded (stamp included), NUL-terminated; at most
    // NameBufferSize - 1 bytes of it.
    std::array<char, common::NameBufferSize> recordedName{};
    std::uint8_t significantRevision = 0;
    bool headerRead = false;     // the info bytes were read: significantRevision holds
    std::uint64_t expanded = 0;  // bytes written to the output
};

// Expands the vimbled file open as `input`, which stands at its first byte. The header goes
// to containerHeader (the output name derived in place in its name); the output created
// through `hooks` is left in codecState.output. On return after Expanded, UnexpectedEof or
// InvalidCode, the input stands right after the trailer (or the byte holding the last bit
// of EndCode when no trailer is stored); after the other outcomes, right after the last header
// byte read. The file is read ahead in blocks and what was read beyond that point is given
// back by seeking; a stream that cannot seek (a pipe) is left where the reading stopped.
// `inputSize`, when known, is the number of bytes the input holds from where it stands: the
// reader asks for no more than that, and knows the block that brings the last of them for the
// last one. A size that is too small cuts the input there.
FileResult expandVimbledFile(std::FILE* input, FileHooks& hooks,
                             std::uint64_t inputSize = common::UnknownSize);

// Cuts the name in place after the third character that follows its first '.'.
void deriveOutputName(char* name);

}  // namespace devim
