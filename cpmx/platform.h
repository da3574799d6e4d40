#pragma once

// The few questions cpmx asks of the operating system, behind one small interface so that a
// form for another system can sit beside the POSIX one: what a path is, the entries of a
// folder, opening an input, and the steps that put an output in place without ever
// replacing a file by accident: a new temporary file in its folder, then a link or a rename
// onto the real name once it is complete.

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "expansion/detection.h"

namespace cpmx {

enum class EntryKind : std::uint8_t {
    Missing,          // nothing of that name (or it cannot be looked at; error tells why)
    File,             // a regular file, or a symbolic link to one when links are followed
    Directory,        // a folder itself, never a link to one
    LinkToDirectory,  // a symbolic link to a folder
    Link,             // a symbolic link, not followed: dangling or to anything
    Other,            // a FIFO, a device, a socket, or a link to one of them
};

// Who a file is, whatever name it is reached by: its device and its number on that device.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct FileIdentityHash {
    std::size_t operator()(const FileIdentity& identity) const {
        return static_cast<std::size_t>(identity.index * 0x9E3779B97F4A7C15u ^ identity.device);
    }
};

// What an output with no time of its own takes from its input (a member from its
// container): the input's modification time, and its permission bits, which the output keeps
// less the umask. Neither is known of a pipe or a device, whose outputs are as new files.
struct InputAttributes {
    bool timeKnown = false;
    std::int64_t modificationTime = 0;  // seconds since 1970-01-01 00:00 UTC
    bool permissionsKnown = false;
    std::uint32_t permissions = 0;  // the read, write and execute bits, 0777 at most
};

struct InputFile {
    std::FILE* stream = nullptr;
    std::uint64_t size = 0;
    FileIdentity identity;
    InputAttributes attributes;
    // Where the system can read without moving the stream: its first bytes, for detection.
    bool startRead = false;
    std::size_t startCount = 0;
    std::array<std::uint8_t, expansion::DetectionSize> start;
    // Room the caller lends, of wholeRoomSize bytes (none when null): a regular file no larger
    // is read whole into it, and its first bytes are there, not in `start`.
    std::uint8_t* wholeRoom = nullptr;
    std::size_t wholeRoomSize = 0;
    bool startInRoom = false;
    const std::uint8_t* startBytes() const { return startInRoom ? wholeRoom : start.data(); }
    // The file is read whole: every read of it can be answered from its first bytes.
    bool readWhole() const { return startRead && startCount == size; }
};

struct DirectoryEntry {
    std::string name;
    EntryKind kind = EntryKind::Other;
};

// What `path` names, links followed: Missing, File, Directory or Other; and its identity.
// On Missing, `error` holds the system's error number.
EntryKind lookUpPath(const char* path, FileIdentity& identity, int& error);

// What `path` names, a link at it not followed: Missing, File, Directory, Link or Other.
EntryKind lookUpOutput(const char* path, FileIdentity& identity);

// Opens the regular file `path` for binary reading, never waiting on a FIFO, and reads its
// first bytes (the whole file into the caller's room, when it fits); its stream is not yet
// read, so that its buffering may still be chosen. False, with
// `error` set, when it cannot be opened or is not a regular file (EISDIR or EINVAL then).
bool openInput(const char* path, InputFile& input, int& error);

// Opens the FIFO or character device `path`, named as an input, and reads it as standard
// input is read when it is a pipe: copied whole to an unnamed temporary file first, never
// waiting for a writer that is not there (such a FIFO reads as empty). False, with `error`
// set, when it cannot be opened or is neither (EISDIR or EINVAL then).
bool openStreamInput(const char* path, InputFile& input, int& error);

// Reads up to `room` bytes from `offset` of the file open as `stream`, neither moving the
// stream nor reading through its buffer, so that several threads may read one file at once:
// the count read (less than `room` only at the end of the file, or when a read failed), or
// -1 when the system reads no file so or the read failed before any byte.
long long readFileAt(std::FILE* stream, std::uint64_t offset, std::uint8_t* into, std::size_t room);

// True when no process numbered `process` runs any more.
bool processIsGone(long process);
// This run's own process number, as in the names of its temporary files.
long currentProcess();
// Removes the file `path`.
bool removeFile(const char* path, int& error);

// True for the names of standard input as a FILE: "-" and "/dev/stdin".
bool namesStandardInput(const char* path);

// Standard input as an input: read in place when it is a regular file (a redirected one)
// read from its start, else copied whole to an unnamed temporary file first (a pipe), so that
// it can be read as any file, a library's members included.
bool openStandardInput(InputFile& input, int& error);

// The entries of the folder `path`, "." and ".." left out, in no particular order, each of
// kind File (a regular file or a link to one), Directory, LinkToDirectory, Link (a dangling
// link) or Other.
bool listDirectory(const std::string& path, std::vector<DirectoryEntry>& entries, int& error);

// Creates the folder `path`. An existing folder counts as made; anything else already there
// (a file, a link, even one to a folder) fails with ENOTDIR. On POSIX systems, a run ended by
// SIGINT, SIGTERM or SIGHUP removes each folder it made that it left empty.
bool makeFolder(const char* path, int& error);

// An output while it is being written: a new file in its folder that has no name at all
// where the system allows it (nothing of it can then be seen, even after a crash, and making
// it costs no more than making the file itself), or else one under a temporary name of its
// own (.cpmx-PROCESS-COUNT.tmp). A named one is removed when the run is interrupted by
// SIGINT, SIGTERM or SIGHUP (a signal the run was started with ignored stays ignored).
struct TemporaryFile {
    std::FILE* stream = nullptr;  // nullptr once a staged one is closed
    std::string folder;           // "" for the current one
    std::string path;             // its temporary name; empty while it has none
    FileIdentity identity;
    int slot = -1;          // a staged one: its place among the names the handlers remove; else -1
    bool heldOpen = false;  // a staged one with no name, whose stream stays open until placed
};

// Creates a new temporary file in `folder`, without a name when `unnamed` asks for it and
// the system can, never replacing anything. Its stream is not yet written.
bool createTemporary(const std::string& folder, bool unnamed, TemporaryFile& file, int& error);

enum class Commit : std::uint8_t {
    Done,         // the file is at its name, its stream closed
    NameExists,   // the name exists and may not be replaced; the file is gone
    WriteFailed,  // closing the stream failed: what was written is not sure; the file is gone
    Failed,       // it cannot be put at its name (error tells why); the file is gone
};

// Closes the flushed stream of `file` and puts the complete file at `name`. Without `replace`
// an existing entry of that name is never replaced; with it, a file or link there is
// replaced, never followed.
Commit commitTemporary(TemporaryFile& file, const char* name, bool replace, int& error);

// Closes the stream of `file`, if it is still open, and removes the file.
void abandonTemporary(TemporaryFile& file);

// A staged output is written by a job of its own, beside the run's main thread, and put in
// place by the main thread later, once every file before it is done. Where the system has
// files with no name, and while fewer than UnnamedStagedLimit of them wait, it is one, its
// stream kept open until it is put in place: nothing of it can be seen or left behind, and
// making it takes no lock of the folder's, which is what every job would otherwise wait on
// in a folder of thousands of files. Else it has a name of its own (.cpmx-PROCESS-COUNT.tmp),
// its stream closed while it waits, and that name is removed on SIGINT, SIGTERM or SIGHUP as
// long as the file is not yet in place, whichever thread made it. Up to StagedTemporaryLimit
// named ones are registered at once; createStaged fails with EMFILE beyond that.
// watchInterruptions must have been called before the first.
constexpr std::size_t StagedTemporaryLimit = 1024;
constexpr std::size_t UnnamedStagedLimit = 256;
bool createStagedTemporary(const std::string& folder, TemporaryFile& file, int& error);
// Ends the writing of a staged temporary: a named one's stream is closed, and the file waits
// under its temporary name; an unnamed one's stays open. False, the file removed, when
// closing failed.
bool closeStagedTemporary(TemporaryFile& file, int& error);
// commitTemporary puts a closed staged temporary at its name as any other.

// Installs the handlers of SIGINT, SIGTERM and SIGHUP now, rather than when the run first
// makes something that they are to remove (a signal the run was started with ignored stays
// ignored).
void watchInterruptions();

// While held, the calling thread takes none of those signals, and threads it starts inherit
// that: they are left to the thread that holds none. Released, its earlier mask is back.
void holdInterruptions(bool hold);

// The cores this process may run on, at least 1.
unsigned availableCores();

// Gives the open output the modification time `seconds` (since 1970-01-01 00:00 UTC).
bool setModificationTime(std::FILE* output, std::int64_t seconds);

// Gives the open output the permission bits `permissions` less the umask the run began with;
// nothing where the system keeps no such bits.
bool setPermissions(std::FILE* output, std::uint32_t permissions);

// Standard output in binary, so that expanded bytes reach it unchanged.
void setBinaryOutput(std::FILE* stream);

bool isTerminal(std::FILE* stream);

// True when the character set of the user's locale (or of the console) is UTF-8.
bool terminalTakesUtf8();

// The columns of the terminal `stream` is, asked anew at each call so that a change of size
// is followed; 0 when it cannot tell.
std::size_t terminalColumns(std::FILE* stream);

// Whether a progress line stands on standard error: an interrupt, termination or hangup
// signal then clears it before the run ends.
void setProgressShown(bool shown);

// The system's words for an error number.
const char* errorText(int error);

}  // namespace cpmx
