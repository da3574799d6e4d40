#pragma once

// The walk of an archive: its members one at a time, each from its header, in the order they
// lie, up to the end marker or the end of the file. Each member's data follows its header,
// and the next header follows the data. Where a header should begin and none does (or one
// whose name field is no name), the archive is damaged: the walk searches on for the next
// plausible header (findNextHeader) and counts the bytes it passes over. A file that ends
// inside a header ends the walk; so does one that ends inside a member's data, which is given
// cut. Information items are given as items to skip. The walk reads headers alone, so it can
// be made twice: once to know the damage, once to expand. Nothing is allocated.

#include <array>
#include <cstdint>

#include "common/byte_stream.h"
#include "common/container_walk.h"
#include "formats/arc/archive.h"

namespace arc {

// One walk over one archive, owned by its caller. `header` and `memberBytes` hold for the
// member last given, until the next one is asked for.
struct ArchiveWalk {
    std::uint64_t offset = 0;      // where the next header should begin
    std::uint64_t passedOver = 0;  // bytes of damage passed over so far
    bool headerCut = false;        // the file ends inside a header
    bool dataCut = false;          // the last member's data runs past the end of the file
    bool ended = false;            // nothing more is given
    MemberHeader header;           // the header of the member last given
    common::StretchInput memberBytes;
};

// Begins a walk from the archive's first byte.
void startWalk(ArchiveWalk& walk);

// Gives the next member or information item of `archive` as `member`; false at the end of
// the archive.
bool nextMember(ArchiveWalk& walk, common::RandomAccessInput& archive,
                common::WalkedMember& member);

}  // namespace arc
