#pragma once

// A raw CP/M disk image, as one more container: the detection of its format from its
// directory (or the format the caller names), the image's own Row, then one Row per file on
// the disk, each file handed to the same path as a file found on its own (a compressed file
// expanded, a library or archive walked in its own folder, any other file written as it is).
// Files go into a folder named after the image, user 0's at its top and user N's in
// "userN". An image two formats read differently, with nothing in its files to choose
// between them, expands nothing: its Row names both.

#include <array>
#include <cstdint>
#include <string>

#include "common/byte_stream.h"
#include "expansion/disk_containers.h"
#include "expansion/expansion.h"
#include "formats/cpmfs/detection.h"
#include "formats/cpmfs/disk_walk.h"

namespace expansion {

// The disk part of a Workspace.
struct DiskSpace {
    cpmfs::DetectionState detection;
    cpmfs::DiskWalk walk;
    cpmfs::DiskFile file;
    std::array<char, RecordedTextLimit + 1> imageFolder;  // the image's folder
    std::array<char, RecordedTextLimit + 1> folder;       // with the user's below it
    std::array<char, cpmfs::FileNameSize> member;         // the file's name
    std::string message;
    std::string note;          // the image's finding for -v
    ContainerSpace container;  // the container the disk's sectors come in, when one
};

// A disk whose directory one thread has read, for other threads to read its files too: the
// walk, only read while it is shared, the container its sectors come in, and the image's path
// and folder, as its files' Rows give them.
struct SharedDisk {
    std::uint8_t confidence = 0;  // the image Row's
    const cpmfs::DiskWalk* walk = nullptr;
    const ContainerSpace* container = nullptr;
    bool held = false;  // its sectors are read through the container's index
    const char* path = nullptr;
    const char* imageFolder = nullptr;
};

// A disk's format as one reading of an image found it, for another reading of the same image to
// take without looking again: the layout, the confidence, and where its sectors were found.
struct FoundDisk {
    cpmfs::DiskLayout layout;
    std::uint8_t confidence = 0;
    ContainerKind container = ContainerKind::None;
    bool held = false;
};

// Takes the files of a disk off its walk, to expand them elsewhere (several at once, say).
class DiskFileJobs {
  public:
    virtual ~DiskFileJobs() = default;
    // Called once the image's own Row is given, with `walk` (disk.walk) at its first file:
    // either expands every file the walk yields, their Rows to `sink` just as expandDiskFile
    // gives them one after another, and returns true with the outcome of them all in
    // `status`; or returns false and leaves them to the caller.
    virtual bool expandFiles(Workspace& workspace, cpmfs::DiskWalk& walk, const SharedDisk& disk,
                             const Options& options, OutputTarget& target, RowSink& sink,
                             Status& status) = 0;
};

// Whether another thread may read the sectors of `disk` through a view of the image of its own:
// not when they are decoded by the container's one decoder.
bool diskShareable(const SharedDisk& disk);

// One file of `disk`, as the walk yields it, read from `sectors`: its Row, and a library's or
// archive's members' Rows, to `sink`.
Status expandDiskFile(Workspace& workspace, const SharedDisk& disk, cpmfs::SectorSource& sectors,
                      const cpmfs::DiskFile& file, const Options& options, OutputTarget& target,
                      RowSink& sink);

// expandDiskFile on any thread: the sectors read from `image`, a view of the image's file of
// the calling thread's own (diskShareable must hold).
Status expandSharedDiskFile(Workspace& workspace, const SharedDisk& disk,
                            common::RandomAccessInput& image, const cpmfs::DiskFile& file,
                            const Options& options, OutputTarget& target, RowSink& sink);

// Reads `input`, whose first bytes are `start`, as a disk image; false when it is none (and no
// format was named), leaving `row` to the caller. Otherwise its Rows have gone to `sink` and
// `status` says the outcome.
bool expandDiskImage(Workspace& workspace, common::RandomAccessInput& input,
                     const InputStart& start, Row& row, const Options& options,
                     OutputTarget& target, RowSink& sink, Status& status);

// A file found inside a container, in `file`, whose `row` has its path, member, folder and
// size set: expanded, walked or written as stored as a file on its own would be, and its Rows
// (its own, and a library's or archive's members') given to `sink`.
Status expandContained(Workspace& workspace, common::RandomAccessInput& file, Row& row,
                       const Options& options, OutputTarget& target, RowSink& sink);

// What a salvaged file's output holds that is not the disk's: "512 bytes filled with 0xE5",
// "512 bytes as read with a data error", or both, joined by ", ".
std::string salvageWords(const DiskRow& disk);

// The words of the attribute bits, "read-only system archived f1 .. f4", space-separated.
std::string attributeWords(std::uint8_t attributes);

// A CP/M stamp as "YYYY-MM-DD hh:mm"; false when there is none.
bool stampText(const cpmfs::Stamp& stamp, char (&text)[20]);

}  // namespace expansion
