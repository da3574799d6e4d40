#include "devim/directory_search.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace devim {

SearchRecord searchRecord{};

namespace {

constexpr std::size_t DirectoryPathSize = 4096;  // opendir refuses longer paths anyway

bool holdsWildcard(const char* begin, const char* end) {
    for (const char* c = begin; c != end; ++c) {
        if (*c == '*' || *c == '?') {
            return true;
        }
    }
    return false;
}

// True when the entry `name` of the open directory is one the search lists: a regular file,
// or a directory when the attributes ask for them. stat follows links, so a link is what it
// points to, and a dangling link fails to stat and is left out.
bool isListedKind(const char* name) {
    struct stat status {};
    if (fstatat(dirfd(searchRecord.directory), name, &status, 0) != 0) {
        return false;
    }
    if (S_ISREG(status.st_mode)) {
        return true;
    }
    return S_ISDIR(status.st_mode) && (searchRecord.attributes & SearchDirectories) != 0;
}

}  // namespace

void endSearch() {
    if (searchRecord.directory != nullptr) {
        closedir(searchRecord.directory);
        searchRecord.directory = nullptr;
    }
}

bool findFirst(const char* pattern, std::uint8_t attributes) {
    endSearch();
    const char* lastSlash = std::strrchr(pattern, '/');
    const char* namePattern = lastSlash == nullptr ? pattern : lastSlash + 1;
    if (pattern[0] != '\0' && pattern[1] == ':') {
        return false;  // a drive designator
    }
    if (std::strchr(namePattern, '\\') != nullptr || holdsWildcard(pattern, namePattern)) {
        return false;  // a DOS directory separator, or a wildcard in the directory
    }

    // The directory as written, its last '/' included: "sub/" and "/" open as they are.
    std::array<char, DirectoryPathSize> directoryPath{};
    const auto directoryLength = static_cast<std::size_t>(namePattern - pattern);
    if (directoryLength == 0) {
        directoryPath[0] = '.';
    } else if (directoryLength < DirectoryPathSize) {
        std::memcpy(directoryPath.data(), pattern, directoryLength);
    } else {
        return false;
    }
    DIR* directory = opendir(directoryPath.data());
    if (directory == nullptr) {
        if (errno == ENOMEM) {
            throw std::bad_alloc();
        }
        return false;
    }
    searchRecord.directory = directory;
    searchRecord.namePattern = namePattern;
    searchRecord.attributes = attributes;
    return findNext();
}

bool findNext() {
    if (searchRecord.directory == nullptr) {
        return false;
    }
    while (const dirent* entry = readdir(searchRecord.directory)) {
        const char* name = entry->d_name;
        const std::size_t length = std::strlen(name);
        if (name[0] == '.' || length >= FoundNameSize) {
            continue;  // hidden, or longer than any name this system makes
        }
        if (matchesName(name, searchRecord.namePattern) && isListedKind(name)) {
            std::memcpy(searchRecord.name.data(), name, length + 1);
            return true;
        }
    }
    endSearch();
    return false;
}

}  // namespace devim
