/*
 * Copies a member's bytes out of the library into a temporary file and returns that file, rewound,
 * as a stream. The bytes pass through one static block shared by all calls, so two calls must not
 * run at once. Once the temporary stream is open, a failed step closes it before nullptr is
 * returned.
 */
#include <windows.h>

#include <algorithm>
#include <array>
#include <climits>

#include "common/block_size.h"
#include "cpmx/member_stream.h"

namespace cpmx {

namespace {

constexpr std::size_t CopyBlockSize = common::blockSize(65536, 59);
std::array<std::uint8_t, CopyBlockSize> copyBlock;

// A new temporary file in the user's temporary folder, deleted when it is closed ("D").
std::FILE* openTemporaryFile() {
    char folder[MAX_PATH + 1];
    char path[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof folder, folder);
    if (length == 0 || length > MAX_PATH || GetTempFileNameA(folder, "cpx", 0, path) == 0) {
        return nullptr;
    }
    std::FILE* stream = std::fopen(path, "w+bD");
    // GetTempFileNameA, given 0, has already created the file; with no stream to delete it on
    // closing, it must be removed here.
    if (stream == nullptr) {
        DeleteFileA(path);
    }
    return stream;
}

}  // namespace

std::FILE* openMemberStream(std::FILE* library, std::uint64_t offset, std::uint64_t length) {
    // fseek takes a long, 32 bits wide on Windows, so an offset above 2147483647 is refused before
    // the cast could change it.
    if (length > MemberLimit || offset > static_cast<std::uint64_t>(LONG_MAX) ||
        std::fseek(library, static_cast<long>(offset), SEEK_SET) != 0) {
        return nullptr;
    }
    std::FILE* stream = openTemporaryFile();
    if (stream == nullptr) {
        return nullptr;
    }
    for (std::uint64_t done = 0; done < length;) {
        const auto wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(length - done, CopyBlockSize));
        if (std::fread(copyBlock.data(), 1, wanted, library) != wanted ||
            std::fwrite(copyBlock.data(), 1, wanted, stream) != wanted) {
            std::fclose(stream);
            return nullptr;
        }
        done += wanted;
    }
    if (std::fflush(stream) != 0 || std::fseek(stream, 0, SEEK_SET) != 0) {
        std::fclose(stream);
        return nullptr;
    }
    return stream;
}

}  // namespace cpmx
