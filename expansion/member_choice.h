#pragma once

// The members a run takes out of the containers its caller names (--member): a member is
// taken when its name matches one of the patterns by the wildcard rules of the systems the
// files come from (common/name_pattern.h: '*' and '?', case ignored for A to Z). A pattern
// may name the user area of a disk, as "3:*.COM": it then matches only the files of that user
// on a disk image, and a pattern without one the files of every user. Without a pattern
// every member is taken. Only the members of a container the caller names are chosen: a
// container among them that is taken is taken whole.

#include <cstddef>
#include <cstdint>

namespace expansion {

// A user area is 0 to 31; a pattern with none matches in every one.
constexpr int AnyUser = -1;
constexpr int LastUser = 31;

struct MemberPattern {
    const char* pattern = nullptr;  // NUL-terminated, without the user's "N:"
    int user = AnyUser;             // AnyUser, or 0 to LastUser
};

// The patterns of a run; none: every member is taken. The patterns belong to the caller.
struct MemberChoice {
    const MemberPattern* patterns = nullptr;
    std::size_t count = 0;
};

// Reads `text`, "PATTERN" or "N:PATTERN" (N decimal), into `pattern`, which points into
// `text`. False when N is above LastUser or the pattern is empty.
bool readMemberPattern(const char* text, MemberPattern& pattern);

// True when `choice` takes the member `name`: of a library or an archive (`user` AnyUser),
// or a file of user area `user` on a disk.
bool takesMember(const MemberChoice& choice, const char* name, int user);

}  // namespace expansion
