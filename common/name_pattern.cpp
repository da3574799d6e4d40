#include "common/name_pattern.h"

#include <cstring>

namespace common {

namespace {

char foldCase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Matches `name` against the pattern [pattern, patternEnd) without recursion: on a mismatch
// the most recent '*' takes one character more and matching goes on from there. Earlier
// stars need never be revisited, since the latest one can already absorb anything they could.
bool matchesRange(const char* name, const char* pattern, const char* patternEnd) {
    const char* p = pattern;
    const char* n = name;
    const char* afterStar = nullptr;  // pattern position after the latest '*'
    const char* starName = nullptr;   // name position that '*' has absorbed up to
    while (*n != '\0') {
        if (p != patternEnd && *p == '*') {
            afterStar = ++p;
            starName = n;
        } else if (p != patternEnd && (*p == '?' || foldCase(*p) == foldCase(*n))) {
            ++p;
            ++n;
        } else if (afterStar != nullptr) {
            p = afterStar;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p != patternEnd && *p == '*') {
        ++p;
    }
    return p == patternEnd;
}

}  // namespace

bool matchesName(const char* name, const char* namePattern) {
    const char* patternEnd = namePattern + std::strlen(namePattern);
    if (matchesRange(name, namePattern, patternEnd)) {
        return true;
    }
    // "NAME.*" stands for NAME with any extension or none, so a name without a dot is tried
    // against the pattern without its ".*".
    const bool endsInDotStar =
        patternEnd - namePattern >= 2 && patternEnd[-2] == '.' && patternEnd[-1] == '*';
    return endsInDotStar && std::strchr(name, '.') == nullptr &&
           matchesRange(name, namePattern, patternEnd - 2);
}

}  // namespace common
