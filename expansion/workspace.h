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
#include <unordered_set>

#include "common/byte_stream.h"
#include "common/container_walk.h"
#include "expansion/disk_expansion.h"
#include "expansion/expansion.h"
#include "expansion/text_output.h"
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

// How deep containers are opened inside each other: the input itself, and seven more below.
constexpr std::size_t ContainerDepthLimit = 8;

// The most members the containers inside an input's own may give in all: a library whose
// entries name its own sectors would otherwise give its members again at every level.
constexpr std::uint32_t NestedMemberBound = 16384;

// One open container: its walk (a library's or an archive's), the member it is on, and the
// folder its members go into.
struct ContainerLevel {
    std::array<char, RecordedTextLimit + 1> folder;
    lbr::LibraryWalk libraryWalk;
    arc::ArchiveWalk archiveWalk;
    common::WalkedMember member;
};

// A sink that passes at most `left` bytes on, across every output it is started on, and
// fails the write that would pass more: the bound of one input's output.
class BoundSink : public common::ByteSink {
  public:
    void start(common::ByteSink* under, std::uint64_t* left) {
        under_ = under;
        left_ = left;
        taken_ = 0;
        reached_ = false;
    }
    bool write(const std::uint8_t* bytes, std::size_t count) override {
        if (count > *left_) {
            const auto kept = static_cast<std::size_t>(*left_);
            reached_ = true;
            taken_ = under_->write(bytes, kept) ? kept : under_->takenOfShortWrite();
            *left_ -= taken_;
            return false;
        }
        const bool whole = under_->write(bytes, count);
        *left_ -= whole ? count : under_->takenOfShortWrite();
        if (!whole) {
            taken_ = under_->takenOfShortWrite();
        }
        return whole;
    }
    std::size_t takenOfShortWrite() const override { return taken_; }
    bool failed() const override { return reached_ || under_->failed(); }
    // The bound, not the sink under it, refused a write.
    bool reached() const { return reached_; }
    common::ByteSink* under() const { return under_; }

  private:
    common::ByteSink* under_ = nullptr;
    std::uint64_t* left_ = nullptr;
    std::size_t taken_ = 0;
    bool reached_ = false;
};

struct Workspace {
    vimbled::CodecState vimbled;
    lzh::LzhState lzh;
    squeezed::SqueezedState squeezed;
    arc::MemberState archive;      // a member of an archive, expanded
    lbr::LibraryReader library;    // a library's directory and member CRCs
    common::CountingSink nothing;  // what tests and listings expand into
    std::array<std::uint8_t, StoredCopyBlockSize> copyBlock;  // a stored library member
    std::string message;         // the last message that names something
    std::string memberMessage;   // a member's own message, beside the library's
    std::string archiveMessage;  // an archive's damage
    // The containers open, the input's own first: containerDepth of them, each with its walk
    // and the folder its members go into. A container found among the members of the last
    // one allowed is kept as it stands.
    std::array<ContainerLevel, ContainerDepthLimit> levels;
    std::size_t containerDepth = 0;
    arc::MemberHeader archived;  // an archive member's header, as decoded
    // The output an input may still give, across all its members, and the sink that holds each
    // output to it (one output is open at a time).
    std::uint64_t outputLeft = 0;
    // An output of this input has been cut at the bound, or its nested containers have given
    // NestedMemberBound members: no more of its members are walked.
    bool walkEnded = false;
    std::uint32_t nestedMembers = 0;  // members given by containers inside the input's own
    BoundSink bound;
    // With Options::text: the judge of each output, and the sink that converts a text.
    TextJudge textJudge;
    TextSink textSink;
    // A disk image's detection and walk: large tables, built the first time an input is read
    // as an image (through diskSpace), so that a run without images never touches them.
    DiskRoom disk;
    // A library or archive found on a disk: the disk's folder it goes into, and its name.
    const char* nestedFolder = nullptr;
    const char* nestedName = nullptr;
    // The folders given so far to the containers inside the input's own (on a disk, or in a
    // library or archive), each a path below the input's folder with its case folded: a later
    // container whose folder would be one of them takes NAME~2, NAME~3, ... instead.
    std::unordered_set<std::string> nestedFolders;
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
