#pragma once

// A directory search with DOS wildcard rules, built on the POSIX directory functions: find
// first, then find next until no entry is left. Each call leaves the name of the entry found
// in the one search record, which serves the whole run because every search runs to its end
// before the next one begins.
//
// What a search lists:
// - names are compared without regard to the case of 'A' to 'Z' (other bytes exactly);
//   '*' matches any run of characters, dots included, '?' exactly one character, and a
//   pattern that ends in ".*" also matches a name without a dot, so "*.*" matches every name;
// - names that begin with '.' are hidden and never listed ("." and ".." among them);
// - regular files are listed, subdirectories too when the attributes hold SearchDirectories;
//   a link counts as what it points to; FIFOs, sockets, devices and dangling links are never
//   listed, since opening one could hang or mean nothing.
//
// Where it searches: the directory is the pattern up to its last '/', kept as written (the
// current directory when there is no '/'); the rest is the name pattern. Wildcards belong to
// the name pattern only. The DOS designators have no directory to answer them here, so a
// pattern finds nothing when its second character is a colon (a drive, as in "b:*.*") or its
// name pattern holds a backslash (a DOS directory separator, as in "sub\*.*").

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/name_pattern.h"

#if !defined(_WIN32)
#include <dirent.h>
#endif

namespace devim {

constexpr std::uint8_t SearchFiles = 0x00;        // ordinary files only
constexpr std::uint8_t SearchDirectories = 0x10;  // ordinary files and subdirectories

#if defined(_WIN32)
// On Windows the search is the system's own, FindFirstFileA and FindNextFileA: they take the
// whole pattern, drive and backslash directories included, and decide which names match ('*'
// and '?' by the system's rules, case-blind). Only the attribute filter is applied here:
// hidden and system entries are never listed, subdirectories only with SearchDirectories.
constexpr std::size_t FoundNameSize = 260;  // MAX_PATH: the longest name the search returns

// Between searches `handle` is nullptr.
struct SearchRecord {
    void* handle;                          // the search handle of FindFirstFileA, or nullptr
    std::uint8_t attributes;               // SearchFiles or SearchDirectories
    std::array<char, FoundNameSize> name;  // the entry found last, NUL-terminated
};
#else
constexpr std::size_t FoundNameSize = 256;  // the longest POSIX name, 255 bytes, and a NUL

// Between searches `directory` is nullptr. While a search runs, `namePattern` points into the
// pattern text handed to findFirst, which the caller keeps until the search has ended.
struct SearchRecord {
    DIR* directory;                        // the directory being read, or nullptr
    const char* namePattern;               // the pattern after its directory part
    std::uint8_t attributes;               // SearchFiles or SearchDirectories
    std::array<char, FoundNameSize> name;  // the entry found last, NUL-terminated
};
#endif

extern SearchRecord searchRecord;

// Starts a search for `pattern` (ending any search still running) and finds its first entry.
// False when nothing matches or the directory cannot be read; the search has then ended.
// Throws std::bad_alloc when there is no memory to open the directory.
bool findFirst(const char* pattern, std::uint8_t attributes);

// Finds the next entry of the running search. False when no further entry is left; the
// search has then ended.
bool findNext();

// Ends the running search, if any.
void endSearch();

#if !defined(_WIN32)
// The name rules above: true when `name` matches `namePattern` (a pattern without directory).
using common::matchesName;
#endif

}  // namespace devim
