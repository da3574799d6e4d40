// The questions of platform.h, asked of Windows. A file is known by its volume serial number
// and its 64-bit file index, from GetFileInformationByHandle, since the C runtime's st_ino is
// always 0 here. A symbolic link or junction is a reparse point: never followed as a folder,
// and judged as itself at an output name. The finished output is moved onto its real name by
// MoveFileExA, which replaces an existing entry only when asked to.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "common/file_identity.h"
#include "cpmx/platform.h"

namespace cpmx {

namespace {

constexpr int TemporaryAttempts = 100;
unsigned long temporaryCount = 0;

// Seconds between 1601-01-01, where FILETIME counts from, and 1970-01-01.
constexpr std::int64_t FileTimeEpochOffset = 11644473600;
constexpr std::int64_t FileTimeTicksPerSecond = 10000000;

int errorNumberOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        default:
            return EIO;
    }
}

bool describe(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
    return handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &info) != 0;
}

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& info) {
    return {info.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// The identity of `path`, the link itself when `openLink`; false when it cannot be opened.
bool identityOfPath(const char* path, bool openLink, FileIdentity& identity) {
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (openLink ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    const HANDLE handle =
        CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, flags, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = describe(handle, info);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
    }
    if (known) {
        identity = identityOf(info);
    }
    return known;
}

constexpr std::size_t GuardedPathSize = MAX_PATH + 1;
std::array<char, GuardedPathSize> guardedPath;
volatile std::sig_atomic_t guarded = 0;
bool handlersInstalled = false;

// The file was opened with delete sharing, so it goes once the process has closed it.
extern "C" void removeGuardedAndEnd(int signal) {
    if (guarded != 0) {
        DeleteFileA(guardedPath.data());
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Sets the path the signal handler removes; nullptr: none.
void guard(const char* path) {
    guarded = 0;
    if (path == nullptr || std::strlen(path) >= guardedPath.size()) {
        return;
    }
    if (!handlersInstalled) {
        handlersInstalled = true;
        for (const int signal : {SIGINT, SIGTERM}) {
            if (std::signal(signal, removeGuardedAndEnd) == SIG_IGN) {
                std::signal(signal, SIG_IGN);
            }
        }
    }
    std::memcpy(guardedPath.data(), path, std::strlen(path) + 1);
    guarded = 1;
}

HANDLE handleOf(std::FILE* stream) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

}  // namespace

EntryKind lookUpPath(const char* path, FileIdentity& identity, int& error) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || !identityOfPath(path, false, identity)) {
        error = errorNumberOf(GetLastError());
        return EntryKind::Missing;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::Directory : EntryKind::File;
}

EntryKind lookUpOutput(const char* path, FileIdentity& identity) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return EntryKind::Missing;
    }
    identityOfPath(path, true, identity);
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return EntryKind::Link;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::Directory : EntryKind::File;
}

bool openInput(const char* path, InputFile& input, int& error) {
    std::FILE* stream = common::openForReading(path);
    if (stream == nullptr) {
        // The system's own error, not the C runtime's: that gives EINVAL for a name Windows
        // cannot hold, which here means a file that is not regular. A folder cannot be opened
        // as a stream at all; it is told apart by its attributes.
        const DWORD code = GetLastError();
        const DWORD attributes = GetFileAttributesA(path);
        error =
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                ? EISDIR
                : errorNumberOf(code);
        return false;
    }
    const HANDLE handle = handleOf(stream);
    BY_HANDLE_FILE_INFORMATION info{};
    LARGE_INTEGER size{};
    if (GetFileType(handle) != FILE_TYPE_DISK || !describe(handle, info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        GetFileSizeEx(handle, &size) == 0) {
        error = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EISDIR : EINVAL;
        std::fclose(stream);
        return false;
    }
    input.stream = stream;
    input.size = static_cast<std::uint64_t>(size.QuadPart);
    input.identity = identityOf(info);
    return true;
}

bool listDirectory(const std::string& path, std::vector<DirectoryEntry>& entries, int& error) {
    entries.clear();
    const std::string pattern =
        path + (path.empty() || path.back() == '/' || path.back() == '\\' ? "*" : "\\*");
    WIN32_FIND_DATAA found{};
    const HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND) {
            return true;  // an empty folder
        }
        error = errorNumberOf(code);
        return false;
    }
    do {
        const char* name = found.cFileName;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
            continue;
        }
        const bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const bool link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        EntryKind kind = EntryKind::File;
        if (folder) {
            kind = link ? EntryKind::LinkToDirectory : EntryKind::Directory;
        }
        entries.push_back({name, kind});
    } while (FindNextFileA(search, &found) != 0);
    const DWORD code = GetLastError();
    FindClose(search);
    if (code != ERROR_NO_MORE_FILES) {
        error = errorNumberOf(code);
        return false;
    }
    return true;
}

bool makeFolder(const char* path, int& error) {
    if (CreateDirectoryA(path, nullptr) != 0) {
        return true;
    }
    const DWORD code = GetLastError();
    if (code != ERROR_ALREADY_EXISTS) {
        error = errorNumberOf(code);
        return false;
    }
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return true;
    }
    error = ENOTDIR;
    return false;
}

bool createTemporary(const std::string& folder, bool /*unnamed*/, TemporaryFile& file, int& error) {
    // Windows has no file without a name: every temporary file has one of its own.
    file.folder = folder;
    file.path.clear();
    const std::string prefix = (folder.empty() ? "" : folder + "\\") + ".cpmx-" +
                               std::to_string(static_cast<unsigned long>(GetCurrentProcessId())) +
                               "-";
    for (int attempt = 0; attempt < TemporaryAttempts; ++attempt) {
        const std::string path = prefix + std::to_string(temporaryCount++) + ".tmp";
        // CREATE_NEW never opens an existing entry; delete sharing lets it be moved later.
        const HANDLE handle =
            CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            error = errorNumberOf(code);
            if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) {
                continue;
            }
            return false;
        }
        BY_HANDLE_FILE_INFORMATION info{};
        const bool known = describe(handle, info);
        const int fd = known ? _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY) : -1;
        std::FILE* stream = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
        if (stream == nullptr) {
            error = EIO;
            if (fd >= 0) {
                _close(fd);
            } else {
                CloseHandle(handle);
            }
            DeleteFileA(path.c_str());
            return false;
        }
        file.stream = stream;
        file.path = path;
        file.identity = identityOf(info);
        guard(file.path.c_str());
        return true;
    }
    return false;
}

Commit commitTemporary(TemporaryFile& file, const char* name, bool replace, int& error) {
    std::FILE* const stream = file.stream;
    file.stream = nullptr;
    if (std::fclose(stream) != 0) {
        error = errno;
        DeleteFileA(file.path.c_str());
        guard(nullptr);
        return Commit::WriteFailed;
    }
    const bool moved =
        MoveFileExA(file.path.c_str(), name, replace ? MOVEFILE_REPLACE_EXISTING : 0) != 0;
    const DWORD code = moved ? ERROR_SUCCESS : GetLastError();
    if (!moved) {
        DeleteFileA(file.path.c_str());
    }
    guard(nullptr);
    if (moved) {
        return Commit::Done;
    }
    error = errorNumberOf(code);
    return error == EEXIST ? Commit::NameExists : Commit::Failed;
}

void abandonTemporary(TemporaryFile& file) {
    std::fclose(file.stream);
    file.stream = nullptr;
    DeleteFileA(file.path.c_str());
    guard(nullptr);
}

bool setModificationTime(std::FILE* output, std::int64_t seconds) {
    const std::int64_t ticks = (seconds + FileTimeEpochOffset) * FileTimeTicksPerSecond;
    FILETIME time{};
    time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFF);
    time.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
    return SetFileTime(handleOf(output), nullptr, nullptr, &time) != 0;
}

void setBinaryOutput(std::FILE* stream) {
    _setmode(_fileno(stream), _O_BINARY);
}

bool isTerminal(std::FILE* stream) {
    if (_isatty(_fileno(stream)) == 0) {
        return false;
    }
    // The progress line is redrawn with escape sequences, which a console takes only in its
    // virtual-terminal mode; without that mode there is no progress line.
    const HANDLE console = handleOf(stream);
    DWORD mode = 0;
    return GetConsoleMode(console, &mode) != 0 &&
           SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

const char* errorText(int error) {
    return std::strerror(error);
}

bool processIsGone(long process) {
    const HANDLE handle =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(process));
    if (handle != nullptr) {
        CloseHandle(handle);
        return false;
    }
    return GetLastError() == ERROR_INVALID_PARAMETER;  // no process of that number
}

bool removeFile(const char* path, int& error) {
    if (DeleteFileA(path) != 0) {
        return true;
    }
    error = errorNumberOf(GetLastError());
    return false;
}

long currentProcess() {
    return static_cast<long>(GetCurrentProcessId());
}

bool namesStandardInput(const char* path) {
    return std::strcmp(path, "-") == 0 || std::strcmp(path, "/dev/stdin") == 0;
}

bool openStandardInput(InputFile& input, int& error) {
    // Standard input is copied whole to a temporary file, which can then be read as any.
    _setmode(_fileno(stdin), _O_BINARY);
    std::FILE* copy = std::tmpfile();
    if (copy == nullptr) {
        error = errno;
        return false;
    }
    static std::array<char, 65536> copyBuffer;
    std::uint64_t size = 0;
    for (;;) {
        const std::size_t got = std::fread(copyBuffer.data(), 1, copyBuffer.size(), stdin);
        if (got == 0) {
            break;
        }
        if (std::fwrite(copyBuffer.data(), 1, got, copy) != got) {
            error = errno;
            std::fclose(copy);
            return false;
        }
        size += got;
    }
    if (std::ferror(stdin) != 0 || std::fflush(copy) != 0 || std::fseek(copy, 0, SEEK_SET) != 0) {
        error = errno != 0 ? errno : EIO;
        std::fclose(copy);
        return false;
    }
    input.stream = copy;
    input.size = size;
    input.identity = {};
    input.startRead = false;
    input.startCount = 0;
    return true;
}

bool terminalTakesUtf8() {
    return GetConsoleOutputCP() == CP_UTF8;
}

std::size_t terminalColumns(std::FILE* stream) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(handleOf(stream), &info) == 0) {
        return 0;
    }
    return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

std::FILE* openPassThrough(std::FILE* /*under*/, WrittenCallback /*written*/, void* /*context*/) {
    return nullptr;  // no such streams here: the progress line counts whole files
}

void setProgressShown(bool /*shown*/) {}

}  // namespace cpmx
