#pragma once

// A member of a library as a stream of its own, for the decoders that read a file to its end:
// the member's bytes, and nothing of the library after them, standing at its first byte. A
// member is at most 65535 sectors long, so its bytes fit a fixed buffer of that size, and
// only the part a member uses is ever touched. On POSIX systems the stream reads from that
// buffer; on Windows it is a temporary file, deleted when it is closed.

#include <cstdint>
#include <cstdio>

namespace cpmx {

constexpr std::uint64_t MemberLimit = std::uint64_t{65535} * 128;

// Copies `length` bytes (at most MemberLimit) from `offset` of `library` into a new stream,
// standing at its start; nullptr when they cannot be read or the stream cannot be made. The
// caller closes it before asking for the next one.
std::FILE* openMemberStream(std::FILE* library, std::uint64_t offset, std::uint64_t length);

}  // namespace cpmx
