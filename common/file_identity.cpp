#include "common/file_identity.h"

#include <sys/stat.h>

#include <cstring>

namespace common {

bool holdsPathDesignator(const char* name) {
    return std::strpbrk(name, ":\\/") != nullptr;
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
