#pragma once

// The few file-system questions both programs ask before they create an output file:
// the output must stay in the current directory, must not be the compressed input
// itself (however it is spelled, or reached through a link), and an input must be a
// file one can read bytes from, not a directory.

#include <cstdio>

namespace common {

// True when the name holds a drive or directory designator: ':', '\' or '/'.
bool holdsPathDesignator(const char* name);

// True when the open stream is a directory.
bool isDirectoryStream(std::FILE* stream);

// True when `name` names an existing file that is the very file open as `stream`.
bool namesSameFile(const char* name, std::FILE* stream);

}  // namespace common
