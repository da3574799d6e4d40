// The questions of platform.h, asked of Windows. A file is known by its volume serial number
// and its 64-bit file index, from GetFileInformationByHandle, since the C runtime's st_ino is
// always 0 here. A symbolic link or junction is a reparse point: never followed as a folder,
// and judged as itself at an output name. The finished output is moved onto its real name by
// MoveFileExA, which replaces an existing entry only when asked to.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include "common/file_identity.h"
#include "cpmx/platform.h"

namespace cpmx {

namespace {

constexpr int TemporaryAttempts = 100;
std::atomic<unsigned long> temporaryCount{0};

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

// The staged temporaries of the jobs, as on POSIX systems: a fixed table of names, each slot
// Free, Claimed (its name being written) or Live (the file may exist). Once the handler has
// set `ending`, no slot is claimed any more, and it waits for the creations under way before
// it reads the Live names.
constexpr std::size_t StagedPathSize = MAX_PATH + 1;
constexpr int SlotFree = 0;
constexpr int SlotClaimed = 1;
constexpr int SlotLive = 2;
std::array<std::atomic<int>, StagedTemporaryLimit> stagedStates{};
std::array<std::array<char, StagedPathSize>, StagedTemporaryLimit> stagedPaths;
std::atomic<int> stagedCreations{0};
std::atomic<int> ending{0};
constexpr int CreationWaits = 1000;

// The file was opened with delete sharing, so it goes once the process has closed it.
extern "C" void removeGuardedAndEnd(int signal) {
    if (guarded != 0) {
        DeleteFileA(guardedPath.data());
    }
    ending.store(1);
    for (int wait = 0; wait < CreationWaits && stagedCreations.load() != 0; ++wait) {
        Sleep(1);
    }
    for (std::size_t slot = 0; slot < StagedTemporaryLimit; ++slot) {
        if (stagedStates[slot].load() == SlotLive) {
            DeleteFileA(stagedPaths[slot].data());
        }
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void installHandlers() {
    if (!handlersInstalled) {
        handlersInstalled = true;
        for (const int signal : {SIGINT, SIGTERM}) {
            if (std::signal(signal, removeGuardedAndEnd) == SIG_IGN) {
                std::signal(signal, SIG_IGN);
            }
        }
    }
}

// Sets the path the signal handler removes; nullptr: none.
void guard(const char* path) {
    guarded = 0;
    if (path == nullptr || std::strlen(path) >= guardedPath.size()) {
        return;
    }
    installHandlers();
    std::memcpy(guardedPath.data(), path, std::strlen(path) + 1);
    guarded = 1;
}

// A free slot of the staged temporaries, Claimed; -1 when every one is taken.
int claimSlot() {
    for (std::size_t slot = 0; slot < StagedTemporaryLimit; ++slot) {
        int expected = SlotFree;
        if (stagedStates[slot].compare_exchange_strong(expected, SlotClaimed)) {
            return static_cast<int>(slot);
        }
    }
    return -1;
}

// The file of `file` is gone or in place: its slot, if it has one, is free again, or else
// the guarded name is dropped.
void releaseName(TemporaryFile& file) {
    if (file.slot >= 0) {
        stagedStates[static_cast<std::size_t>(file.slot)].store(SlotFree);
        file.slot = -1;
    } else {
        guard(nullptr);
    }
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
    // Its time, for an output with none of its own; Windows keeps no permission bits.
    const std::int64_t ticks = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
        info.ftLastWriteTime.dwLowDateTime);
    input.attributes.timeKnown = true;
    input.attributes.modificationTime = ticks / FileTimeTicksPerSecond - FileTimeEpochOffset;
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

namespace {

// A new temporary file under a name of its own in `folder`; its name guarded, or with `slot`
// of 0 or more registered in that slot of the staged temporaries.
bool createNamed(const std::string& folder, TemporaryFile& file, int& error, int slot) {
    file.folder = folder;
    file.path.clear();
    const std::string prefix = (folder.empty() ? "" : folder + "\\") + ".cpmx-" +
                               std::to_string(static_cast<unsigned long>(GetCurrentProcessId())) +
                               "-";
    for (int attempt = 0; attempt < TemporaryAttempts; ++attempt) {
        const std::string path = prefix + std::to_string(temporaryCount++) + ".tmp";
        if (slot >= 0) {
            if (path.size() >= StagedPathSize) {
                error = ENAMETOOLONG;
                return false;
            }
            auto& state = stagedStates[static_cast<std::size_t>(slot)];
            state.store(SlotClaimed);
            std::memcpy(stagedPaths[static_cast<std::size_t>(slot)].data(), path.c_str(),
                        path.size() + 1);
            state.store(SlotLive);
        }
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
        if (slot < 0) {
            guard(file.path.c_str());
        }
        return true;
    }
    return false;
}

}  // namespace

bool createTemporary(const std::string& folder, bool /*unnamed*/, TemporaryFile& file, int& error) {
    // Windows has no file without a name: every temporary file has one of its own.
    file.slot = -1;
    return createNamed(folder, file, error, -1);
}

bool createStagedTemporary(const std::string& folder, TemporaryFile& file, int& error) {
    file.slot = -1;
    stagedCreations.fetch_add(1);
    const int slot = ending.load() != 0 ? -1 : claimSlot();
    if (slot < 0) {
        stagedCreations.fetch_sub(1);
        error = ending.load() != 0 ? EINTR : EMFILE;
        return false;
    }
    file.slot = slot;
    const bool made = createNamed(folder, file, error, slot);
    if (ending.load() != 0) {
        if (made) {
            std::fclose(file.stream);
            file.stream = nullptr;
            DeleteFileA(file.path.c_str());
        }
        stagedCreations.fetch_sub(1);
        error = EINTR;
        return false;
    }
    stagedCreations.fetch_sub(1);
    if (!made) {
        releaseName(file);
    }
    return made;
}

bool closeStagedTemporary(TemporaryFile& file, int& error) {
    std::FILE* const stream = file.stream;
    file.stream = nullptr;
    if (std::fclose(stream) != 0) {
        error = errno;
        DeleteFileA(file.path.c_str());
        releaseName(file);
        return false;
    }
    return true;
}

void watchInterruptions() {
    installHandlers();
}

void holdInterruptions(bool /*hold*/) {
    // A console's interrupt is handled on a thread of its own here, whatever the others do.
}

unsigned availableCores() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0 && process != 0) {
        unsigned count = 0;
        for (; process != 0; process &= process - 1) {
            ++count;
        }
        return count;
    }
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? count : 1;
}

Commit commitTemporary(TemporaryFile& file, const char* name, bool replace, int& error) {
    std::FILE* const stream = file.stream;
    file.stream = nullptr;
    // A staged file is closed already.
    if (stream != nullptr && std::fclose(stream) != 0) {
        error = errno;
        DeleteFileA(file.path.c_str());
        releaseName(file);
        return Commit::WriteFailed;
    }
    const bool moved =
        MoveFileExA(file.path.c_str(), name, replace ? MOVEFILE_REPLACE_EXISTING : 0) != 0;
    const DWORD code = moved ? ERROR_SUCCESS : GetLastError();
    if (!moved) {
        DeleteFileA(file.path.c_str());
    }
    releaseName(file);
    if (moved) {
        return Commit::Done;
    }
    error = errorNumberOf(code);
    return error == EEXIST ? Commit::NameExists : Commit::Failed;
}

void abandonTemporary(TemporaryFile& file) {
    if (file.stream != nullptr) {
        std::fclose(file.stream);
        file.stream = nullptr;
    }
    DeleteFileA(file.path.c_str());
    releaseName(file);
}

bool setModificationTime(std::FILE* output, std::int64_t seconds) {
    const std::int64_t ticks = (seconds + FileTimeEpochOffset) * FileTimeTicksPerSecond;
    FILETIME time{};
    time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFF);
    time.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
    return SetFileTime(handleOf(output), nullptr, nullptr, &time) != 0;
}

bool setPermissions(std::FILE* /*output*/, std::uint32_t /*permissions*/) {
    return true;  // no permission bits to set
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

bool openStreamInput(const char* /*path*/, InputFile& /*input*/, int& error) {
    // Every input named here is a file or a folder, which openInput takes: there is no
    // other kind to read.
    error = EINVAL;
    return false;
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

long long readFileAt(std::FILE* /*stream*/, std::uint64_t /*offset*/, std::uint8_t* /*into*/,
                     std::size_t /*room*/) {
    return -1;  // one file is read by one thread here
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

void setProgressShown(bool /*shown*/) {}

}  // namespace cpmx
