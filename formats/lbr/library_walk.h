#pragma once

// The walk of a library: its directory read one entry at a time, in directory order, each
// entry given as a member of the library. An unused entry is passed over, a deleted one is
// given as an item to skip, and an active one as a member whose bytes are its sectors less
// its pad count, as many of them as lie inside the file. The directory's rules on damage:
// only the entries that lie whole inside the file are read, an entry that cannot be read is
// passed over, and a member that runs past the end of the file is given cut, its CRC not
// tested. The date is the entry's change date, else its creation date, with the time
// recorded beside it (midnight when that is 0 or no time). Nothing is allocated.

#include <cstdint>

#include "common/byte_stream.h"
#include "common/container_walk.h"
#include "formats/lbr/library.h"

namespace lbr {

// One walk over one library, owned by its caller. `entry` and `memberBytes` hold for the
// member last given, until the next one is asked for.
struct LibraryWalk {
    LibraryDirectory directory;
    std::uint32_t nextIndex = 1;  // the entry to read next; below directory.entryCount
    LibraryEntry entry;           // the entry of the member last given
    common::StretchInput memberBytes;
};

// Begins the walk of `library`: reads its directory and tests the directory's CRC. False when
// the input does not begin with a directory's own entry.
bool startWalk(LibraryWalk& walk, LibraryReader& reader, common::RandomAccessInput& library);

// Gives the next deleted or active entry of the directory as `member`; false when no entry is
// left. An active member's CRC is tested as it is given.
bool nextMember(LibraryWalk& walk, LibraryReader& reader, common::RandomAccessInput& library,
                common::WalkedMember& member);

}  // namespace lbr
