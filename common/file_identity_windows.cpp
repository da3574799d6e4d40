// The file-system questions of file_identity.h, asked of Windows. A file is known by its
// volume serial number and its 64-bit file index, which GetFileInformationByHandle gives for
// any open handle; two names of one file (another spelling, a hard or a symbolic link) give
// the same pair. The C runtime's stat cannot answer this here, since its st_ino is always 0.

#include <io.h>
#include <windows.h>

#include <cstring>

#include "common/device_name.h"
#include "common/file_identity.h"

namespace common {

namespace {

// The identity and attributes of the file open as `handle`; false when there are none.
bool describe(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
    return handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &info) != 0;
}

HANDLE handleOf(std::FILE* stream) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

// The file's identity and whether it is a directory; its size is left unknown, so that a
// reader reads on until the file says it has ended, as it always has here.
void describe(HANDLE handle, OpenedFileFacts& facts) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (describe(handle, info)) {
        facts.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        facts.identified = true;
        facts.device = info.dwVolumeSerialNumber;
        facts.inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    }
}

}  // namespace

// Opening a file never waits for another process here.
std::FILE* openForReading(const char* name) {
    return std::fopen(name, "rb");
}

std::FILE* openForReading(const char* name, OpenedFileFacts& facts) {
    std::FILE* const stream = openForReading(name);
    facts = stream != nullptr ? factsOf(stream) : OpenedFileFacts{};
    return stream;
}

OpenedFileFacts factsOf(std::FILE* stream) {
    OpenedFileFacts facts;
    describe(handleOf(stream), facts);
    return facts;
}

std::FILE* createForWriting(const char* name) {
    return std::fopen(name, "wb");
}

bool holdsPathDesignator(const char* name) {
    return std::strpbrk(name, ":\\/") != nullptr;
}

bool namesDevice(const char* name) {
    return isWindowsDeviceName(name);
}

bool isDirectoryStream(std::FILE* stream) {
    BY_HANDLE_FILE_INFORMATION info{};
    return describe(handleOf(stream), info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool namesSameFile(const char* name, std::FILE* stream) {
    BY_HANDLE_FILE_INFORMATION open{};
    if (!describe(handleOf(stream), open)) {
        return false;
    }
    // No access right is asked for, only the file's identity, and every kind of sharing is
    // allowed, so the open succeeds while the input is open elsewhere; backup semantics let
    // a directory be opened too.
    const HANDLE named =
        CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool same =
        describe(named, info) && info.dwVolumeSerialNumber == open.dwVolumeSerialNumber &&
        info.nFileIndexHigh == open.nFileIndexHigh && info.nFileIndexLow == open.nFileIndexLow;
    CloseHandle(named);
    return same;
}

bool namesSameFile(const char* name, const OpenedFileFacts& facts) {
    if (!facts.identified) {
        return false;
    }
    const HANDLE named =
        CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) {
        return false;
    }
    OpenedFileFacts other;
    describe(named, other);
    CloseHandle(named);
    return other.identified && other.device == facts.device && other.inode == facts.inode;
}

}  // namespace common
