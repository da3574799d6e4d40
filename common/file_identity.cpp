#include "common/file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace common {

namespace {

void describe(const struct stat& info, OpenedFileFacts& facts) {
    facts.directory = S_ISDIR(info.st_mode);
    facts.size = S_ISREG(info.st_mode) && info.st_size > 0
                     ? static_cast<std::uint64_t>(info.st_size)
                     : UnknownSize;
    facts.identified = true;
    facts.device = static_cast<std::uint64_t>(info.st_dev);
    facts.inode = static_cast<std::uint64_t>(info.st_ino);
}

// Takes O_NONBLOCK off again: only the open was not to wait. F_SETFL sets the file status
// flags alone and ignores the access mode and the creation flags, so `flags` as given to
// open(2), without O_NONBLOCK, is the whole new value and need not be asked for first.
bool clearNonBlocking(int fd, int flags) {
    return fcntl(fd, F_SETFL, flags) == 0;
}

}  // namespace

// open(2) with O_NONBLOCK, so that a FIFO does not wait for its other end. A regular file
// keeps the flag, which does not change how it is read, and so costs no further call; the
// look at the file that tells which it is is the one the caller needs anyway.
std::FILE* openForReading(const char* name, OpenedFileFacts& facts) {
    facts = OpenedFileFacts{};
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat info {};
    bool ready = true;
    if (fstat(fd, &info) == 0) {
        describe(info, facts);
        if (!S_ISREG(info.st_mode)) {
            ready = clearNonBlocking(fd, O_RDONLY);
        }
    } else {
        ready = clearNonBlocking(fd, O_RDONLY);
    }
    std::FILE* stream = ready ? fdopen(fd, "rb") : nullptr;
    if (stream == nullptr) {
        close(fd);
        facts = OpenedFileFacts{};
    }
    return stream;
}

std::FILE* openForReading(const char* name) {
    OpenedFileFacts facts;
    return openForReading(name, facts);
}

// Created with O_NONBLOCK, so that a FIFO with no reader refuses at once instead of waiting;
// anything else is written with the flag off, as a write must never come back short.
std::FILE* createForWriting(const char* name) {
    const int flags = O_WRONLY | O_CREAT | O_TRUNC;
    const int fd = open(name, flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* stream = clearNonBlocking(fd, O_WRONLY) ? fdopen(fd, "wb") : nullptr;
    if (stream == nullptr) {
        close(fd);
    }
    return stream;
}

OpenedFileFacts factsOf(std::FILE* stream) {
    OpenedFileFacts facts;
    struct stat info {};
    const int fd = fileno(stream);
    if (fd >= 0 && fstat(fd, &info) == 0) {
        describe(info, facts);
    }
    return facts;
}

bool holdsPathDesignator(const char* name) {
    return std::strpbrk(name, ":\\/") != nullptr;
}

bool namesDevice(const char* /*name*/) {
    return false;
}

bool isDirectoryStream(std::FILE* stream) {
    struct stat info {};
    return fstat(fileno(stream), &info) == 0 && S_ISDIR(info.st_mode);
}

bool namesSameFile(const char* name, std::FILE* stream) {
    struct stat named {};
    struct stat open {};
    if (stat(name, &named) != 0 || fstat(fileno(stream), &open) != 0) {
        return false;
    }
    return named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

bool namesSameFile(const char* name, const OpenedFileFacts& facts) {
    struct stat named {};
    if (!facts.identified || stat(name, &named) != 0) {
        return false;
    }
    return static_cast<std::uint64_t>(named.st_dev) == facts.device &&
           static_cast<std::uint64_t>(named.st_ino) == facts.inode;
}

}  // namespace common
