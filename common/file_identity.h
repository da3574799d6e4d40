#pragma once

// The few file-system questions both programs ask before they create an output file:
// the output must stay in the current directory, must not name a device, must not be the
// compressed input itself (however it is spelled, or reached through a link), and an input
// must be a file one can read bytes from, not a directory. Both programs open their files
// here, so that no open ever waits for another process.

#include <cstdint>
#include <cstdio>

namespace common {

// The size of an input that is not a regular file, or whose size was not looked at.
constexpr std::uint64_t UnknownSize = UINT64_MAX;

// What one look at a file just opened tells, so that it need not be asked again.
struct OpenedFileFacts {
    bool directory = false;
    // Bytes a regular file held when it was opened; UnknownSize for a FIFO or a device, and
    // for a file that gave its size as 0 (a pseudo-file may do that and still hold bytes).
    std::uint64_t size = UnknownSize;
    bool identified = false;  // device and inode below are known
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// Opens an existing file for binary reading. A FIFO is opened without waiting for a writer
// (with none it reads as empty), so that naming one never hangs the program.
std::FILE* openForReading(const char* name);

// openForReading, with what one look at the opened file tells written to `facts`.
std::FILE* openForReading(const char* name, OpenedFileFacts& facts);

// The facts of a stream opened elsewhere; all unknown when it has no file behind it.
OpenedFileFacts factsOf(std::FILE* stream);

// Creates, or empties, a file for binary writing. A FIFO with no reader cannot be opened
// without waiting, and so counts as a file that cannot be created.
std::FILE* createForWriting(const char* name);

// True when the name holds a drive or directory designator: ':', '\' or '/'.
bool holdsPathDesignator(const char* name);

// True when the system takes the name for a device rather than a file (device_name.h): on
// Windows for CON, NUL, COM1 and the like, with any extension; never on POSIX, where a device
// is a file of its own kind in its own folder.
bool namesDevice(const char* name);

// True when the open stream is a directory.
bool isDirectoryStream(std::FILE* stream);

// True when `name` names an existing file that is the very file open as `stream`.
bool namesSameFile(const char* name, std::FILE* stream);

// True when `name` names an existing file that is the very file `facts` describe.
bool namesSameFile(const char* name, const OpenedFileFacts& facts);

// True when a recorded name may not be created as the output of `input`: it would leave the
// current directory, name a device, or be the input itself. Asked before anything is created
// or truncated.
inline bool refusesOutputOf(const char* name, std::FILE* input) {
    return holdsPathDesignator(name) || namesDevice(name) || namesSameFile(name, input);
}

inline bool refusesOutputOf(const char* name, const OpenedFileFacts& input) {
    return holdsPathDesignator(name) || namesDevice(name) || namesSameFile(name, input);
}

}  // namespace common
