// The directory search of the Windows build: FindFirstFileA and FindNextFileA, the heirs of the
// DOS find-first and find-next. The system takes the whole pattern, with a drive such as "b:"
// and backslash or slash directories, and decides which names match; the names come back as
// stored, without their directory. A DOS search with attribute 0x10 lists ordinary files and
// subdirectories but no hidden or system entry, and FindFirstFileA lists every entry, so that
// filter is applied here. "." and ".." are listed like any directory; the caller drops them.

#include <windows.h>

#include <cstring>
#include <new>

#include "devim/directory_search.h"

namespace devim {

SearchRecord searchRecord{};

namespace {

static_assert(FoundNameSize == sizeof(WIN32_FIND_DATAA::cFileName));

// Copies the entry's name into the search record when a search with the record's attributes
// lists it.
bool takeEntry(const WIN32_FIND_DATAA& entry) {
    const DWORD attributes = entry.dwFileAttributes;
    if ((attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0) {
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (searchRecord.attributes & SearchDirectories) == 0) {
        return false;
    }
    // cFileName is NUL-terminated within its MAX_PATH bytes.
    std::memcpy(searchRecord.name.data(), entry.cFileName, FoundNameSize);
    return true;
}

}  // namespace

void endSearch() {
    if (searchRecord.handle != nullptr) {
        FindClose(static_cast<HANDLE>(searchRecord.handle));
        searchRecord.handle = nullptr;
    }
}

bool findFirst(const char* pattern, std::uint8_t attributes) {
    endSearch();
    WIN32_FIND_DATAA entry{};
    const HANDLE handle = FindFirstFileA(pattern, &entry);
    if (handle == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_NOT_ENOUGH_MEMORY) {
            throw std::bad_alloc();
        }
        return false;  // no match, no such directory or drive, or a pattern it refuses
    }
    searchRecord.handle = handle;
    searchRecord.attributes = attributes;
    return takeEntry(entry) || findNext();
}

bool findNext() {
    if (searchRecord.handle == nullptr) {
        return false;
    }
    WIN32_FIND_DATAA entry{};
    while (FindNextFileA(static_cast<HANDLE>(searchRecord.handle), &entry)) {
        if (takeEntry(entry)) {
            return true;
        }
    }
    endSearch();
    return false;
}

}  // namespace devim
