#include "cpmx/member_stream.h"

#include <array>
#include <climits>

namespace cpmx {

namespace {

// The bytes of the member being read. A static array: its pages are touched only as a
// member fills them.
std::array<std::uint8_t, MemberLimit> memberBytes;

}  // namespace

std::FILE* openMemberStream(std::FILE* library, std::uint64_t offset, std::uint64_t length) {
    if (length > MemberLimit || offset > static_cast<std::uint64_t>(LONG_MAX) ||
        std::fseek(library, static_cast<long>(offset), SEEK_SET) != 0) {
        return nullptr;
    }
    const auto size = static_cast<std::size_t>(length);
    if (std::fread(memberBytes.data(), 1, size, library) != size) {
        return nullptr;
    }
    // fmemopen refuses an empty buffer: an empty member is one byte read to its end.
    std::FILE* stream = fmemopen(memberBytes.data(), size == 0 ? 1 : size, "rb");
    if (stream != nullptr && size == 0) {
        std::fgetc(stream);
    }
    return stream;
}

}  // namespace cpmx
