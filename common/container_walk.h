#pragma once

// What the walk of a container (a library, an archive, a disk image) gives of each of its
// items, whatever the container's format. A walker reads the container where it lies, yields
// its items one at a time in the container's own order, and recovers from damage by its
// format's own rules; each format's walker also keeps its own record of the item (a directory
// entry, a member header) beside this one. A member's bytes are an input of their own, so
// that a member is expanded exactly as a file found on its own, wherever its bytes lie.

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/byte_stream.h"
#include "common/calendar.h"
#include "common/container.h"

namespace common {

// What an item is.
enum class MemberKind : std::uint8_t {
    Stored,   // a file held as it stands: its own first bytes tell its format, if any
    Method,   // bytes under a method of the container's own, `method`, which the container's
              // decoder undoes (its stored methods included)
    Skipped,  // not a file to expand: `skip` says why
};

enum class SkipReason : std::uint8_t {
    None,
    Deleted,          // a directory entry marked deleted: its bytes are no longer a member's
    InformationItem,  // an item of the container that describes it, not a file
};

// The longest member name any container gives, without its NUL.
constexpr std::size_t MemberNameLimit = 15;

struct WalkedMember {
    MemberKind kind = MemberKind::Skipped;
    std::uint8_t method = 0;  // for MemberKind::Method: the container's number for it
    SkipReason skip = SkipReason::None;
    // The member's name as the container records it, bit 7 of each byte cleared;
    // NUL-terminated.
    std::array<char, MemberNameLimit + 1> name{};
    // The date and time the container records for the member, when it records one.
    bool dated = false;
    CalendarTime when;
    // Bytes the container gives the member; `bytes` holds those of them that lie inside the
    // container (all of them unless `cut`). nullptr for a skipped item.
    std::uint64_t length = 0;
    bool cut = false;
    RandomAccessInput* bytes = nullptr;
    // The container's own check of the member's bytes (a library's CRC of its sectors): Absent
    // when it records none for the member, NotReached when it has no such check or the bytes
    // could not all be read.
    ChecksumState check = ChecksumState::NotReached;
};

}  // namespace common
