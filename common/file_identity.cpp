#include "common/file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace common {

namespace {

// open(2) with O_NONBLOCK, so that a FIFO does not wait for its other end; only the open is
// not to wait, so the flag is taken off again before the stream is made.
std::FILE* openWithoutWaiting(const char* name, int flags, const char* mode) {
    const int fd = open(name, flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        return nullptr;
    }
    const int status = fcntl(fd, F_GETFL);
    std::FILE* stream = nullptr;
    if (status >= 0 && fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == 0) {
        stream = fdopen(fd, mode);
    }
    if (stream == nullptr) {
        close(fd);
    }
    return stream;
}

}  // namespace

std::FILE* openForReading(const char* name) {
    return openWithoutWaiting(name, O_RDONLY, "rb");
}

std::FILE* createForWriting(const char* name) {
    return openWithoutWaiting(name, O_WRONLY | O_CREAT | O_TRUNC, "wb");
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

}  // namespace common
