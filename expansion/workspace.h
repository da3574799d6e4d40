#pragma once

// Everything the per-input layer works in while it expands one input: the state of every
// decoder, the library reader's block, the walks of a library and of an archive, the block a
// stored member is copied through, and the texts the Rows point to. One per thread that expands
// inputs, owned by its caller; nothing in it is shared, and nothing of it is allocated while an
// input is expanded (a message is built in a string that keeps its room from one input to the
// next). A program that expands one input at a time holds one, zero-initialised in static storage,
// so that only the parts its inputs use are ever touched.

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "common/byte_stream.h"
#include "common/container_walk.h"
#include "expansion/disk_expansion.h"
#include "expansion/expansion.h"
#include "formats/arc/archive.h"
#include "formats/arc/archive_walk.h"
#include "formats/arc/member_expansion.h"
#include "formats/lbr/library.h"
#include "formats/lbr/library_walk.h"
#include "formats/lzh/file_expansion.h"
#include "formats/squeezed/file_expansion.h"
#include "formats/vimbled/code_stream.h"

namespace expansion {

// Room for a disk image's DiskSpace in a workspace, built in place by default initialisation
// when first used: only the members with start values are written, and the tables stay
// untouched until a walk or a detection uses them. (A value-initialised one, as
// std::optional::emplace makes, would first be zeroed whole, more than a megabyte.)
struct DiskRoom {
    DiskRoom() = default;
    DiskRoom(const DiskRoom&) = delete;
    DiskRoom& operator=(const DiskRoom&) = delete;
    ~DiskRoom() {
        if (built != nullptr) {
            built->~DiskSpace();
        }
    }
    alignas(DiskSpace) std::array<std::byte, sizeof(DiskSpace)> bytes;
    DiskSpace* built = nullptr;
};

struct Workspace {
    vimbled::CodecState vimbled;
    lzh::LzhState lzh;
    squeezed::SqueezedState squeezed;
    arc::MemberState archive;      // a member of an archive, expanded
    lbr::LibraryReader library;    // a library's directory and member CRCs
    common::CountingSink nothing;  // what tests and listings expand into
    std::array<std::uint8_t, StoredCopyBlockSize> copyBlock;  // a stored library member
    std::string message;                             // the last message that names something
    std::string memberMessage;                       // a member's own message, beside the library's
    std::string archiveMessage;                      // an archive's damage
    std::array<char, RecordedTextLimit + 1> folder;  // the folder of a container's members
    lbr::LibraryWalk libraryWalk;                    // the walk of a library's directory
    arc::ArchiveWalk archiveWalk;                    // the walk of an archive's headers
    common::WalkedMember member;                     // the container's member being expanded
    arc::MemberHeader archived;                      // an archive member's header, as decoded
    // A disk image's detection and walk: large tables, built the first time an input is read
    // as an image (through diskSpace), so that a run without images never touches them.
    DiskRoom disk;
    // A library or archive found on a disk: the disk's folder it goes into, and its name.
    const char* nestedFolder = nullptr;
    const char* nestedName = nullptr;
};

// The workspace's disk space, built on first use.
inline DiskSpace& diskSpace(Workspace& workspace) {
    DiskRoom& room = workspace.disk;
    if (room.built == nullptr) {
        room.built = new (room.bytes.data()) DiskSpace;
    }
    return *room.built;
}

}  // namespace expansion
