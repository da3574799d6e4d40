#pragma once

// One vimbled file, from its first byte to its trailer: the signature and type bytes, the
// name field and the output name derived from it, the info bytes and the revision, the
// payload, and the Checksum trailer. This is the one entry point every front end shares: it
// prints nothing and never ends the process. What happens on the way is told to the caller
// through its FileSteps, at the moment it happens, so that a front end can report each step in
// its own words and in its own order; what became of the file comes back as a FileResult.

#include "common/byte_stream.h"
#include "common/file_steps.h"
#include "formats/vimbled/code_stream.h"

namespace vimbled {

// Expands the vimbled file that `input` gives from its first byte, with `state` brought to its
// start values first. The header goes to state.containerHeader, the output name derived in
// place in its name; FileSteps::nameRead is given that name, lower-cased and stamp included,
// once the signature and type byte were right and the field is read (or cut short).
//
// Outcomes: NotRecognised (wrong signature or type byte, or a name field too long or cut off),
// UnsupportedRevision (significantRevision outside 0x20 to 0x2F; no output created),
// CannotCreate, UnexpectedEof and InvalidCodeStream (found while decoding; the trailer is
// still read after them, so `checksum` tells its own story), or Expanded with the checksum Ok,
// Bad or Absent. The recorded name is split at its first '[': the name before it, the stamp
// from it on.
//
// On return after Expanded, UnexpectedEof or InvalidCodeStream, the input stands right after
// the trailer (or the byte holding the last bit of EndCode when no trailer is stored); after
// the other outcomes, right after the last header byte read. The file is read ahead in blocks
// and what was read beyond that point is given back to the source; one that cannot take it
// back (a pipe) is left where the reading stopped. `consumed` counts the bytes up to that
// point either way.
common::FileResult expandVimbledFile(CodecState& state, common::ByteSource& input,
                                     common::FileSteps& steps);

// Cuts the name in place after the third character that follows its first '.'.
void deriveOutputName(char* name);

}  // namespace vimbled
