#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <ctime>
#include <thread>

#include "cpmx/platform.h"

namespace cpmx {

namespace {

// Bytes copied at a time when an unnamed file is given a name of its own.
constexpr std::size_t CopyBufferSize = 65536;

// Temporary names are this process's own: its number and a count, made with O_EXCL so that
// an existing entry is never opened.
constexpr int TemporaryAttempts = 100;
std::atomic<unsigned long> temporaryCount{0};

// --- Paths of any length. ---
//
// A path longer than the system takes in one call (a tree deeper than PATH_MAX allows) is
// reached folder by folder: each folder on its way is opened relative to the one before it,
// and the call is made relative to the last, on the path's last part. Every call takes the
// path whole first, so that a path of the usual length costs nothing more.

// The folder that holds the last part of a long path, open while this lives.
class PathAnchor {
  public:
    PathAnchor() = default;
    PathAnchor(const PathAnchor&) = delete;
    PathAnchor& operator=(const PathAnchor&) = delete;
    ~PathAnchor() {
        if (folder_ >= 0) {
            close(folder_);
        }
    }

    // Opens every folder of `path` up to its last part; false, errno set, when one cannot be.
    bool open(const char* path) {
        std::string text = path;
        while (text.size() > 1 && text.back() == '/') {
            text.pop_back();
        }
        const std::size_t slash = text.find_last_of('/');
        leaf_ = slash == std::string::npos ? text : text.substr(slash + 1);
        const std::string folders = slash == std::string::npos ? "" : text.substr(0, slash + 1);
        int folder = folders.empty() || folders[0] != '/'
                         ? AT_FDCWD
                         : ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        for (std::size_t start = 0; start < folders.size() && folder != -1;) {
            std::size_t end = folders.find('/', start);
            const std::string part = folders.substr(start, end - start);
            start = end + 1;
            if (part.empty()) {
                continue;
            }
            const int next = openat(folder, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            const int saved = errno;
            if (folder != AT_FDCWD) {
                close(folder);
            }
            folder = next;
            errno = saved;
        }
        if (folder == -1) {
            return false;
        }
        folder_ = folder == AT_FDCWD ? ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC) : folder;
        return folder_ >= 0;
    }

    int folder() const { return folder_; }
    const char* leaf() const { return leaf_.c_str(); }

  private:
    int folder_ = -1;
    std::string leaf_;
};

// `call`(folder, name) on `path` whole, and again folder by folder when it is too long.
template <typename Call>
int onPath(const char* path, Call call) {
    const int result = call(AT_FDCWD, path);
    if (result != -1 || errno != ENAMETOOLONG) {
        return result;
    }
    PathAnchor anchor;
    return anchor.open(path) ? call(anchor.folder(), anchor.leaf()) : -1;
}

// The same for a call on two paths.
template <typename Call>
int onPaths(const char* from, const char* to, Call call) {
    const int result = call(AT_FDCWD, from, AT_FDCWD, to);
    if (result != -1 || errno != ENAMETOOLONG) {
        return result;
    }
    PathAnchor fromAnchor;
    PathAnchor toAnchor;
    if (!fromAnchor.open(from) || !toAnchor.open(to)) {
        return -1;
    }
    return call(fromAnchor.folder(), fromAnchor.leaf(), toAnchor.folder(), toAnchor.leaf());
}

int statPath(const char* path, struct stat& info) {
    return onPath(path,
                  [&](int folder, const char* name) { return fstatat(folder, name, &info, 0); });
}

int lstatPath(const char* path, struct stat& info) {
    return onPath(path, [&](int folder, const char* name) {
        return fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW);
    });
}

int openPath(const char* path, int flags, mode_t mode = 0) {
    return onPath(path,
                  [&](int folder, const char* name) { return openat(folder, name, flags, mode); });
}

int unlinkPath(const char* path) {
    return onPath(path, [](int folder, const char* name) { return unlinkat(folder, name, 0); });
}

int mkdirPath(const char* path, mode_t mode) {
    return onPath(path, [&](int folder, const char* name) { return mkdirat(folder, name, mode); });
}

int renamePaths(const char* from, const char* to) {
    return onPaths(from, to,
                   [](int fromFolder, const char* fromName, int toFolder, const char* toName) {
                       return renameat(fromFolder, fromName, toFolder, toName);
                   });
}

int linkPaths(const char* from, const char* to) {
    return onPaths(from, to,
                   [](int fromFolder, const char* fromName, int toFolder, const char* toName) {
                       return linkat(fromFolder, fromName, toFolder, toName, 0);
                   });
}

DIR* openFolder(const char* path) {
    DIR* directory = opendir(path);
    if (directory != nullptr || errno != ENAMETOOLONG) {
        return directory;
    }
    const int fd = openPath(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    directory = fdopendir(fd);
    if (directory == nullptr) {
        close(fd);
    }
    return directory;
}

// The umask the run began with, read while the process has one thread only; set back at
// once.
const mode_t startUmask = [] {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}();

InputAttributes attributesOf(const struct stat& info) {
    InputAttributes attributes;
    attributes.timeKnown = true;
    attributes.modificationTime = static_cast<std::int64_t>(info.st_mtime);
    attributes.permissionsKnown = true;
    attributes.permissions = static_cast<std::uint32_t>(info.st_mode & 0777);
    return attributes;
}

FileIdentity identityOf(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

EntryKind kindOf(const struct stat& info) {
    if (S_ISREG(info.st_mode)) {
        return EntryKind::File;
    }
    return S_ISDIR(info.st_mode) ? EntryKind::Directory : EntryKind::Other;
}

// The kind of a directory entry whose type the listing did not tell, or that is a link.
EntryKind kindOfEntry(const std::string& path) {
    struct stat info {};
    if (lstatPath(path.c_str(), info) != 0) {
        return EntryKind::Other;
    }
    if (!S_ISLNK(info.st_mode)) {
        return kindOf(info);
    }
    if (statPath(path.c_str(), info) != 0) {
        return EntryKind::Link;  // a dangling link
    }
    if (S_ISDIR(info.st_mode)) {
        return EntryKind::LinkToDirectory;
    }
    return S_ISREG(info.st_mode) ? EntryKind::File : EntryKind::Other;
}

// The temporary file the signal handler removes: set only while no signal is being handled
// that could read it half written, since `guarded` is cleared before and set after.
constexpr std::size_t GuardedPathSize = 4096;
std::array<char, GuardedPathSize> guardedPath;
volatile sig_atomic_t guarded = 0;
bool handlersInstalled = false;
constexpr std::array<int, 3> interruptions{SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t progressShown = 0;

// Every folder this run has made, in the order made, for an interrupted run to remove those
// it left empty; read by the signal handler only while `madeFoldersReady` is set, which is
// cleared while the list changes.
std::vector<std::string> madeFolders;
volatile sig_atomic_t madeFoldersReady = 0;

// The staged temporaries, made by the jobs on threads of their own: a fixed table of
// names, each slot Free, Claimed (its name being written) or Live (the file may exist).
// Once the handler has set `ending`, no slot is claimed any more; it waits for every
// creation under way to see that (each removes its own file if it made it too late), and
// only then reads the Live names, which no thread changes from then on.
constexpr std::size_t StagedPathSize = 4096;
constexpr int SlotFree = 0;
constexpr int SlotClaimed = 1;
constexpr int SlotLive = 2;
std::array<std::atomic<int>, StagedTemporaryLimit> stagedStates{};
std::array<std::array<char, StagedPathSize>, StagedTemporaryLimit> stagedPaths;
std::atomic<int> stagedCreations{0};
std::atomic<int> ending{0};
// Waits for the creations under way, at most this many times a millisecond.
constexpr int CreationWaits = 1000;

static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the slots");

void removeStaged() {
    ending.store(1);
    struct timespec pause {
        0, 1000000
    };
    for (int wait = 0; wait < CreationWaits && stagedCreations.load() != 0; ++wait) {
        nanosleep(&pause, nullptr);
    }
    for (std::size_t slot = 0; slot < StagedTemporaryLimit; ++slot) {
        if (stagedStates[slot].load() == SlotLive) {
            unlink(stagedPaths[slot].data());
        }
    }
}

extern "C" void removeGuardedAndEnd(int signal) {
    if (guarded != 0) {
        unlink(guardedPath.data());
    }
    removeStaged();
    if (madeFoldersReady != 0) {
        // The deepest first; a folder that holds anything stays, as rmdir leaves it.
        for (std::size_t i = madeFolders.size(); i > 0; --i) {
            rmdir(madeFolders[i - 1].c_str());
        }
    }
    if (progressShown != 0) {
        static constexpr char Clear[] = "\r\033[K";
        const ssize_t ignored = write(STDERR_FILENO, Clear, sizeof Clear - 1);
        (void)ignored;
    }
    // Ended as the signal would have ended the run, so its parent sees why.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigaction(signal, &plain, nullptr);
    raise(signal);
}

void installHandlers() {
    handlersInstalled = true;
    for (const int signal : interruptions) {
        struct sigaction previous {};
        if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction handler {};
        handler.sa_handler = removeGuardedAndEnd;
        sigemptyset(&handler.sa_mask);
        sigaction(signal, &handler, nullptr);
    }
}

bool linksUnsupported(int error) {
    return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == EXDEV ||
           error == ENOSYS || error == EMLINK;
}

// Unnamed temporary files are tried until one cannot be made or linked; the jobs read it.
std::atomic<bool> unnamedFilesWork{true};
// Unnamed staged files whose streams are open, waiting to be put in place.
std::atomic<std::size_t> unnamedStagedOpen{0};

// Closes the stream of `file`, counting a staged unnamed one out.
int closeStream(TemporaryFile& file, std::FILE* stream) {
    if (file.heldOpen) {
        file.heldOpen = false;
        unnamedStagedOpen.fetch_sub(1);
    }
    return std::fclose(stream);
}

// Sets the path the signal handler removes; nullptr: none.
void guard(const char* path) {
    guarded = 0;
    if (path == nullptr || std::strlen(path) >= guardedPath.size()) {
        return;
    }
    if (!handlersInstalled) {
        installHandlers();
    }
    std::memcpy(guardedPath.data(), path, std::strlen(path) + 1);
    guarded = 1;
}

// A new file under a temporary name of its own in `folder`, made with O_EXCL so that no
// existing entry is ever opened; its descriptor, or -1. The name is guarded, or with `slot`
// of 0 or more, registered in that slot of the staged temporaries.
int createNamed(const std::string& folder, std::string& path, int& error, int slot = -1) {
    static const std::string processPart =
        ".cpmx-" + std::to_string(static_cast<long>(getpid())) + "-";
    const std::string prefix = (folder.empty() ? "" : folder + "/") + processPart;
    for (int attempt = 0; attempt < TemporaryAttempts; ++attempt) {
        path = prefix + std::to_string(temporaryCount++) + ".tmp";
        if (slot >= 0) {
            if (path.size() >= StagedPathSize) {
                error = ENAMETOOLONG;
                break;
            }
            auto& state = stagedStates[static_cast<std::size_t>(slot)];
            state.store(SlotClaimed);
            std::memcpy(stagedPaths[static_cast<std::size_t>(slot)].data(), path.c_str(),
                        path.size() + 1);
            state.store(SlotLive);  // before the file exists, so that it is never unguarded
        }
        const int fd =
            openPath(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            if (slot < 0) {
                guard(path.c_str());
            }
            return fd;
        }
        error = errno;
        if (error != EEXIST) {
            break;
        }
    }
    path.clear();
    return -1;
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

// Gives the unnamed file open as `fd` the name `name`, which must not exist: by the
// descriptor itself, for a process allowed to, or through the process's own view of its
// descriptors. 0, or the error number.
int linkUnnamed(int fd, const char* name) {
#ifdef AT_EMPTY_PATH
    // The descriptor itself is the shorter way, taken as long as it works.
    static bool byDescriptor = true;
    if (byDescriptor) {
        if (onPath(name, [&](int folder, const char* leaf) {
                return linkat(fd, "", folder, leaf, AT_EMPTY_PATH);
            }) == 0) {
            return 0;
        }
        if (errno == EEXIST || errno == ENAMETOOLONG || errno == ENOENT) {
            return errno;
        }
        byDescriptor = false;
    }
#endif
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return onPath(name,
                  [&](int folder, const char* leaf) {
                      return linkat(AT_FDCWD, self, folder, leaf, AT_SYMLINK_FOLLOW);
                  }) == 0
               ? 0
               : errno;
}

// Gives the unnamed file open as `fd` a temporary name of its own in file.folder, guarded
// as a named temporary file is; false when it cannot have one.
bool linkUnderTemporaryName(int fd, TemporaryFile& file) {
    static const std::string processPart =
        ".cpmx-" + std::to_string(static_cast<long>(getpid())) + "-";
    const std::string prefix = (file.folder.empty() ? "" : file.folder + "/") + processPart;
    for (int attempt = 0; attempt < TemporaryAttempts; ++attempt) {
        std::string path = prefix + std::to_string(temporaryCount++) + ".tmp";
        const int linked = linkUnnamed(fd, path.c_str());
        if (linked == 0) {
            guard(path.c_str());
            file.path = std::move(path);
            return true;
        }
        if (linked != EEXIST) {
            return false;
        }
    }
    return false;
}

// Copies the bytes of the file open as `fd` to a new named temporary file in file.folder,
// whose name goes to file.path and its identity to file.identity.
bool copyToNamed(int fd, TemporaryFile& file, int& error) {
    const int copy = createNamed(file.folder, file.path, error);
    if (copy < 0) {
        return false;
    }
    static std::array<char, CopyBufferSize> copyBuffer;
    off_t offset = 0;
    bool copied = true;
    for (;;) {
        const ssize_t got = pread(fd, copyBuffer.data(), copyBuffer.size(), offset);
        if (got <= 0) {
            copied = got == 0;
            error = errno;
            break;
        }
        if (write(copy, copyBuffer.data(), static_cast<std::size_t>(got)) != got) {
            copied = false;
            error = errno != 0 ? errno : ENOSPC;
            break;
        }
        offset += got;
    }
    // The copy is the file from now on, and is known as such.
    struct stat info {};
    if (copied && fstat(copy, &info) == 0) {
        file.identity = identityOf(info);
    }
    if (close(copy) != 0 && copied) {
        copied = false;
        error = errno;
    }
    if (!copied) {
        unlinkPath(file.path.c_str());
        guard(nullptr);
    }
    return copied;
}

// Puts the named temporary file at `name`, replacing only with `replace`.
bool placeNamed(const char* temporary, const char* name, bool replace, int& error) {
    if (!replace) {
#ifdef RENAME_NOREPLACE
        // One step where the system has it: a rename that fails when the name exists.
        if (onPaths(temporary, name,
                    [](int fromFolder, const char* fromName, int toFolder, const char* toName) {
                        return renameat2(fromFolder, fromName, toFolder, toName, RENAME_NOREPLACE);
                    }) == 0) {
            return true;
        }
        error = errno;
        if (error != EINVAL && error != ENOSYS && error != ENOTSUP) {
            return false;
        }
#endif
        // A link fails when the name exists, whatever races us to it; only then is the
        // temporary name dropped.
        if (linkPaths(temporary, name) == 0) {
            unlinkPath(temporary);
            return true;
        }
        error = errno;
        if (!linksUnsupported(error)) {
            return false;
        }
        struct stat info {};
        if (lstatPath(name, info) == 0) {
            error = EEXIST;
            return false;
        }
    }
    if (renamePaths(temporary, name) != 0) {
        error = errno;
        return false;
    }
    return true;
}

}  // namespace

EntryKind lookUpPath(const char* path, FileIdentity& identity, int& error) {
    struct stat info {};
    if (statPath(path, info) != 0) {
        error = errno;
        return EntryKind::Missing;
    }
    identity = identityOf(info);
    return kindOf(info);
}

EntryKind lookUpOutput(const char* path, FileIdentity& identity) {
    struct stat info {};
    if (lstatPath(path, info) != 0) {
        return EntryKind::Missing;
    }
    identity = identityOf(info);
    return S_ISLNK(info.st_mode) ? EntryKind::Link : kindOf(info);
}

namespace {

// The first bytes of the regular file `input`, of `size` bytes: all of them into the caller's
// room when they fit, in one read, else as many as detection looks at. Read at an offset, the
// stream neither moves nor fills its buffer: the decoder reads these bytes again from the
// start, with no seek back (or from the room, when it holds the whole file).
void readStart(int fd, InputFile& input) {
    input.startInRoom = input.wholeRoom != nullptr && input.size <= input.wholeRoomSize;
    const std::size_t wanted =
        input.startInRoom ? static_cast<std::size_t>(input.size) : input.start.size();
    const ssize_t got =
        pread(fd, input.startInRoom ? input.wholeRoom : input.start.data(), wanted, 0);
    input.startRead = got >= 0;
    input.startCount = got >= 0 ? static_cast<std::size_t>(got) : 0;
}

}  // namespace

bool openInput(const char* path, InputFile& input, int& error) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer. Anything but a regular
    // file is then refused, and on a regular file the flag changes nothing, so it may stay.
    const int fd = openPath(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    struct stat info {};
    std::FILE* stream = nullptr;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (stream = fdopen(fd, "rb")) == nullptr) {
        error = S_ISDIR(info.st_mode) ? EISDIR : S_ISREG(info.st_mode) ? errno : EINVAL;
        close(fd);
        return false;
    }
    input.stream = stream;
    input.size = static_cast<std::uint64_t>(info.st_size);
    input.identity = identityOf(info);
    input.attributes = attributesOf(info);
    readStart(fileno(stream), input);
    return true;
}

long long readFileAt(std::FILE* stream, std::uint64_t offset, std::uint8_t* into,
                     std::size_t room) {
    const int fd = fileno(stream);
    std::size_t done = 0;
    while (done < room) {
        const ssize_t got = pread(fd, into + done, room - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            if (got < 0 && done == 0) {
                return -1;
            }
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(done);
}

bool processIsGone(long process) {
    return process > 0 && kill(static_cast<pid_t>(process), 0) != 0 && errno == ESRCH;
}

bool removeFile(const char* path, int& error) {
    if (unlinkPath(path) == 0) {
        return true;
    }
    error = errno;
    return false;
}

long currentProcess() {
    return static_cast<long>(getpid());
}

bool namesStandardInput(const char* path) {
    return std::strcmp(path, "-") == 0 || std::strcmp(path, "/dev/stdin") == 0;
}

namespace {

// Reads everything `fd` gives, a pipe or a device, into an unnamed temporary file, which
// becomes the input.
bool copyWhole(int fd, InputFile& input, int& error);

}  // namespace

bool openStandardInput(InputFile& input, int& error) {
    struct stat info {};
    if (fstat(STDIN_FILENO, &info) != 0) {
        error = errno;
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        error = EISDIR;
        return false;
    }
    if (S_ISREG(info.st_mode) && lseek(STDIN_FILENO, 0, SEEK_CUR) == 0) {
        const int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
        std::FILE* stream = fd >= 0 ? fdopen(fd, "rb") : nullptr;
        if (stream == nullptr) {
            error = errno;
            if (fd >= 0) {
                close(fd);
            }
            return false;
        }
        input.stream = stream;
        input.size = static_cast<std::uint64_t>(info.st_size);
        input.identity = identityOf(info);
        input.attributes = attributesOf(info);
        readStart(fd, input);
        return true;
    }
    return copyWhole(STDIN_FILENO, input, error);
}

bool openStreamInput(const char* path, InputFile& input, int& error) {
    // Opened without waiting for a writer, then read as any pipe: a FIFO that no process
    // writes to reads as empty, and one being written is read to its end.
    const int fd = openPath(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !(S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        close(fd);
        return false;
    }
    const bool copied = copyWhole(fd, input, error);
    close(fd);
    return copied;
}

namespace {

bool copyWhole(int fd, InputFile& input, int& error) {
    struct stat info {};
    std::FILE* copy = std::tmpfile();
    if (copy == nullptr) {
        error = errno;
        return false;
    }
    static std::array<char, CopyBufferSize> copyBuffer;
    std::uint64_t size = 0;
    for (;;) {
        const ssize_t got = read(fd, copyBuffer.data(), copyBuffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = errno;
            std::fclose(copy);
            return false;
        }
        if (got == 0) {
            break;
        }
        if (std::fwrite(copyBuffer.data(), 1, static_cast<std::size_t>(got), copy) !=
            static_cast<std::size_t>(got)) {
            error = errno;
            std::fclose(copy);
            return false;
        }
        size += static_cast<std::uint64_t>(got);
    }
    if (std::fflush(copy) != 0 || std::fseek(copy, 0, SEEK_SET) != 0 ||
        fstat(fileno(copy), &info) != 0) {
        error = errno;
        std::fclose(copy);
        return false;
    }
    input.stream = copy;
    input.size = size;
    input.identity = identityOf(info);
    input.attributes = {};  // a pipe's: its outputs are as new files
    input.startRead = false;
    input.startCount = 0;
    return true;
}

}  // namespace

bool listDirectory(const std::string& path, std::vector<DirectoryEntry>& entries, int& error) {
    entries.clear();
    DIR* directory = openFolder(path.c_str());
    if (directory == nullptr) {
        error = errno;
        return false;
    }
    std::string entryPath;
    errno = 0;
    while (const dirent* entry = readdir(directory)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
            continue;
        }
        EntryKind kind = EntryKind::Other;
        switch (entry->d_type) {
            case DT_REG:
                kind = EntryKind::File;
                break;
            case DT_DIR:
                kind = EntryKind::Directory;
                break;
            case DT_LNK:
            case DT_UNKNOWN:
                entryPath.assign(path).append("/").append(name);
                kind = kindOfEntry(entryPath);
                break;
            default:
                break;
        }
        entries.push_back({name, kind});
        errno = 0;
    }
    error = errno;
    closedir(directory);
    return error == 0;
}

bool makeFolder(const char* path, int& error) {
    if (mkdirPath(path, 0777) == 0) {
        if (!handlersInstalled) {
            installHandlers();
        }
        madeFoldersReady = 0;
        madeFolders.emplace_back(path);
        madeFoldersReady = 1;
        return true;
    }
    error = errno;
    if (error != EEXIST) {
        return false;
    }
    struct stat info {};
    if (lstatPath(path, info) == 0 && S_ISDIR(info.st_mode)) {
        return true;
    }
    error = ENOTDIR;
    return false;
}

bool createTemporary(const std::string& folder, bool unnamed, TemporaryFile& file, int& error) {
    file.folder = folder;
    file.path.clear();
    file.slot = -1;
    int fd = -1;
#ifdef O_TMPFILE
    if (unnamed && unnamedFilesWork) {
        // Read access too, so that its bytes can be copied to a named file should it turn
        // out that it cannot be linked.
        fd = openPath(folder.empty() ? "." : folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0666);
        if (fd < 0) {
            error = errno;
            if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL) {
                return false;
            }
            unnamedFilesWork = false;  // this system or file system has none
        }
    }
#else
    (void)unnamed;
#endif
    if (fd < 0) {
        fd = createNamed(folder, file.path, error);
        if (fd < 0) {
            return false;
        }
    }
    struct stat info {};
    std::FILE* stream = fstat(fd, &info) == 0 ? fdopen(fd, "wb") : nullptr;
    if (stream == nullptr) {
        error = errno;
        close(fd);
        if (!file.path.empty()) {
            unlinkPath(file.path.c_str());
            guard(nullptr);
        }
        return false;
    }
    file.stream = stream;
    file.identity = identityOf(info);
    return true;
}

Commit commitTemporary(TemporaryFile& file, const char* name, bool replace, int& error) {
    std::FILE* const stream = file.stream;
    file.stream = nullptr;
    if (stream == nullptr) {
        // A staged file, closed already.
    } else if (file.path.empty()) {
        const int linked = linkUnnamed(fileno(stream), name);
        if (linked == 0) {
            if (closeStream(file, stream) != 0) {
                error = errno;
                unlinkPath(name);
                return Commit::WriteFailed;
            }
            return Commit::Done;
        }
        if (linked == EEXIST && !replace) {
            closeStream(file, stream);
            return Commit::NameExists;
        }
        // A file to be replaced: the unnamed one is linked under a temporary name of its
        // own, then renamed over it, as a named one is.
        if (linked == EEXIST && linkUnderTemporaryName(fileno(stream), file)) {
            if (closeStream(file, stream) != 0) {
                error = errno;
                unlinkPath(file.path.c_str());
                releaseName(file);
                return Commit::WriteFailed;
            }
            const bool placed = placeNamed(file.path.c_str(), name, replace, error);
            if (!placed) {
                unlinkPath(file.path.c_str());
            }
            releaseName(file);
            return placed ? Commit::Done : Commit::Failed;
        }
        // It cannot be linked here: its bytes go to a file with a name of its own, which is
        // then put in place as any named one.
        if (linked != EEXIST) {
            unnamedFilesWork = false;
        }
        const bool copied = copyToNamed(fileno(stream), file, error);
        const bool closed = closeStream(file, stream) == 0;
        if (!copied) {
            return Commit::Failed;
        }
        if (!closed) {
            unlinkPath(file.path.c_str());
            guard(nullptr);
            return Commit::WriteFailed;
        }
    } else if (std::fclose(stream) != 0) {
        error = errno;
        unlinkPath(file.path.c_str());
        guard(nullptr);
        return Commit::WriteFailed;
    }
    const bool placed = placeNamed(file.path.c_str(), name, replace, error);
    if (!placed) {
        unlinkPath(file.path.c_str());
    }
    releaseName(file);
    if (placed) {
        return Commit::Done;
    }
    return error == EEXIST ? Commit::NameExists : Commit::Failed;
}

void abandonTemporary(TemporaryFile& file) {
    if (file.stream != nullptr) {
        closeStream(file, file.stream);
        file.stream = nullptr;
    }
    if (!file.path.empty()) {
        unlinkPath(file.path.c_str());
        releaseName(file);
    }
}

bool createStagedTemporary(const std::string& folder, TemporaryFile& file, int& error) {
    file.folder = folder;
    file.path.clear();
    file.slot = -1;
    file.heldOpen = false;
#ifdef O_TMPFILE
    // Counted before it is made, so that no more than UnnamedStagedLimit are ever open.
    if (unnamedFilesWork.load()) {
        if (unnamedStagedOpen.fetch_add(1) < UnnamedStagedLimit) {
            const int fd = openPath(folder.empty() ? "." : folder.c_str(),
                                    O_RDWR | O_TMPFILE | O_CLOEXEC, 0666);
            struct stat info {};
            std::FILE* stream = fd >= 0 && fstat(fd, &info) == 0 ? fdopen(fd, "wb") : nullptr;
            if (stream != nullptr) {
                file.stream = stream;
                file.identity = identityOf(info);
                file.heldOpen = true;
                return true;
            }
            if (fd >= 0) {
                close(fd);
            }
        }
        // As many as may be open are, or the system gives none here: this one has a name.
        unnamedStagedOpen.fetch_sub(1);
    }
#endif
    // Counted before `ending` is read: a handler that sets it from now on waits for this.
    stagedCreations.fetch_add(1);
    const int slot = ending.load() != 0 ? -1 : claimSlot();
    if (slot < 0) {
        stagedCreations.fetch_sub(1);
        error = ending.load() != 0 ? EINTR : EMFILE;
        return false;
    }
    file.slot = slot;
    const int fd = createNamed(folder, file.path, error, slot);
    if (ending.load() != 0) {
        // The handler may have read the slot before the file was there: it is removed here.
        if (fd >= 0) {
            close(fd);
            unlinkPath(file.path.c_str());
        }
        file.path.clear();
        stagedCreations.fetch_sub(1);
        error = EINTR;
        return false;  // the slot stays as it is: the run is ending
    }
    stagedCreations.fetch_sub(1);
    struct stat info {};
    std::FILE* stream = fd >= 0 && fstat(fd, &info) == 0 ? fdopen(fd, "wb") : nullptr;
    if (stream == nullptr) {
        if (fd >= 0) {
            error = errno;
            close(fd);
            unlinkPath(file.path.c_str());
        }
        file.path.clear();
        releaseName(file);
        return false;
    }
    file.stream = stream;
    file.identity = identityOf(info);
    return true;
}

bool closeStagedTemporary(TemporaryFile& file, int& error) {
    if (file.heldOpen) {
        return true;  // flushed; it stays open, with no name, until it is put in place
    }
    std::FILE* const stream = file.stream;
    file.stream = nullptr;
    if (std::fclose(stream) != 0) {
        error = errno;
        unlinkPath(file.path.c_str());
        file.path.clear();
        releaseName(file);
        return false;
    }
    return true;
}

void watchInterruptions() {
    if (!handlersInstalled) {
        installHandlers();
    }
}

void holdInterruptions(bool hold) {
    static sigset_t before;
    if (hold) {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : interruptions) {
            sigaddset(&held, signal);
        }
        pthread_sigmask(SIG_BLOCK, &held, &before);
    } else {
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
}

unsigned availableCores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) == 0) {
        const int count = CPU_COUNT(&cores);
        if (count > 0) {
            return static_cast<unsigned>(count);
        }
    }
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? count : 1;
}

bool setModificationTime(std::FILE* output, std::int64_t seconds) {
    const struct timespec times[2] = {{0, UTIME_NOW}, {static_cast<time_t>(seconds), 0}};
    return futimens(fileno(output), times) == 0;
}

bool setPermissions(std::FILE* output, std::uint32_t permissions) {
    return fchmod(fileno(output), static_cast<mode_t>(permissions & 0777) & ~startUmask) == 0;
}

void setBinaryOutput(std::FILE* /*stream*/) {}

bool isTerminal(std::FILE* stream) {
    return isatty(fileno(stream)) != 0;
}

const char* errorText(int error) {
    return std::strerror(error);
}

bool terminalTakesUtf8() {
    // Asked of the user's locale, then the C locale set back, which every rule of the
    // decoders assumes.
    if (setlocale(LC_CTYPE, "") == nullptr) {
        return false;
    }
    const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    setlocale(LC_CTYPE, "C");
    return utf8;
}

std::size_t terminalColumns(std::FILE* stream) {
    struct winsize size {};
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) {
        return 0;
    }
    return size.ws_col;
}

void setProgressShown(bool shown) {
    if (shown && !handlersInstalled) {
        installHandlers();
    }
    progressShown = shown ? 1 : 0;
}

}  // namespace cpmx
