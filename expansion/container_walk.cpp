#include "expansion/container_walk.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "common/container_walk.h"
#include "expansion/detection.h"
#include "expansion/file_expansion.h"
#include "expansion/names.h"
#include "expansion/outcome_words.h"
#include "expansion/output_step.h"
#include "expansion/workspace.h"
#include "formats/arc/archive_walk.h"
#include "formats/lbr/library_walk.h"

namespace expansion {

namespace {

// What a container finds of its members, in words.
struct ContainerWords {
    const char* memberOutside;  // a member's bytes run past the end of the container
    // A member cut short is told before the words of its own expansion (a library's, whose
    // members are files of their own), or else in place of the unexpected end its
    // container's decoder finds (an archive's).
    bool cutLeads;
};

constexpr ContainerWords LibraryWords = {MemberOutside, true};
constexpr ContainerWords ArchiveWords = {ArchiveMemberOutside, false};

// The one view this layer has of a container's walk, whatever its format.
class MemberWalk {
  public:
    virtual ~MemberWalk() = default;
    // The next member or item to skip; false at the end of the walk.
    virtual bool next(common::WalkedMember& member) = 0;
    // Points `row` at the format's own record of the member last given, for listings.
    virtual void describe(Row& row) = 0;
    // Expands the data of the member last given, of MemberKind::Method, by its method.
    virtual void expandMethod(Workspace& w, common::ByteSource& bytes,
                              const common::WalkedMember& member, const Options& options, Row& row,
                              OutputStep& output) = 0;
    virtual const ContainerWords& words() const = 0;
};

class LibraryMembers : public MemberWalk {
  public:
    LibraryMembers(Workspace& w, common::RandomAccessInput& library) : w_(w), library_(library) {}
    bool next(common::WalkedMember& member) override {
        return lbr::nextMember(w_.libraryWalk, w_.library, library_, member);
    }
    void describe(Row& row) override { row.entry = &w_.libraryWalk.entry; }
    void expandMethod(Workspace&, common::ByteSource&, const common::WalkedMember&, const Options&,
                      Row&, OutputStep&) override {}  // a library has none
    const ContainerWords& words() const override { return LibraryWords; }

  private:
    Workspace& w_;
    common::RandomAccessInput& library_;
};

class ArchiveMembers : public MemberWalk {
  public:
    ArchiveMembers(Workspace& w, common::RandomAccessInput& archive) : w_(w), archive_(archive) {}
    bool next(common::WalkedMember& member) override {
        return arc::nextMember(w_.archiveWalk, archive_, member);
    }
    void describe(Row& row) override { row.archived = &w_.archiveWalk.header; }
    void expandMethod(Workspace& w, common::ByteSource& bytes, const common::WalkedMember& member,
                      const Options& options, Row& row, OutputStep& output) override {
        expandArchived(w, bytes, w_.archiveWalk.header, !options.expandMembers, member.cut, row,
                       output);
    }
    const ContainerWords& words() const override { return ArchiveWords; }

  private:
    Workspace& w_;
    common::RandomAccessInput& archive_;
};

// The format of an archive member, by its method; None for a method no decoder takes.
Format formatOfMethod(std::uint8_t method) {
    switch (method) {
        case arc::StoredOld:
        case arc::Stored:
            return Format::Stored;
        case arc::Packed:
            return Format::Packed;
        case arc::Squeezed:
            return Format::Squeezed;
        case arc::Lzw12:
            return Format::Lzw12;
        case arc::Lzw13:
            return Format::Lzw13;
        default:
            return Format::None;
    }
}

// The folder a container's members go into: the container's file name without its
// extension (the whole name when that leaves nothing), made safe as an output name is.
void deriveFolder(Workspace& w, const char* path) {
    if (w.nestedFolder != nullptr) {
        // A library or archive found on a disk: its folder goes inside the disk's, named
        // after the file.
        const std::string outer = w.nestedFolder;
        const char* dot = std::strrchr(w.nestedName, '.');
        const std::size_t length = dot == nullptr || dot == w.nestedName
                                       ? std::strlen(w.nestedName)
                                       : static_cast<std::size_t>(dot - w.nestedName);
        std::array<char, RecordedTextLimit + 1> inner{};
        copyText(inner, w.nestedName, length);
        makeNameSafe(inner.data());
        makeNameVisible(inner.data());
        const std::string folder = outer + "/" + inner.data();
        copyText(w.folder, folder.c_str(), folder.size());
        return;
    }
    if (std::strcmp(path, "-") == 0) {
        path = "stdin";  // a container read from standard input
    }
    const char* name = path;
    for (const char* c = path; *c != '\0'; ++c) {
        if (*c == '/' || *c == '\\') {
            name = c + 1;
        }
    }
    const char* dot = std::strrchr(name, '.');
    const std::size_t length =
        dot == nullptr || dot == name ? std::strlen(name) : static_cast<std::size_t>(dot - name);
    copyText(w.folder, name, length);
    makeNameSafe(w.folder.data());
    makeNameVisible(w.folder.data());
}

// A member as a file of its own: the format its first bytes tell, or its bytes as they stand.
void expandStoredMember(Workspace& w, const common::WalkedMember& member, Row& row,
                        const Options& options, OutputStep& output) {
    common::RandomAccessInput& bytes = *member.bytes;
    std::array<std::uint8_t, DetectionSize> start{};
    const std::size_t count = bytes.readAt(
        0, start.data(),
        static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), DetectionSize)));
    row.format = options.expandMembers ? detectFormat(start.data(), count) : Format::Stored;
    if (row.format == Format::None || isContainer(row.format)) {
        row.format = Format::Stored;  // a container inside a container is kept as it is
    }
    if (row.format == Format::Stored) {
        copyStored(w, bytes, row, output);
        row.checksum = row.memberCrc;  // a stored member's only check is its container's
        return;
    }
    // Read in place: the member's bytes, and nothing of the container after them.
    common::StretchSource source(bytes, 0, bytes.size());
    expandFile(w, row.format, source, row, options, output);
}

// One member or item of a container, as its walk gives it.
Status expandMember(Workspace& w, MemberWalk& walk, const common::WalkedMember& member,
                    const char* path, const Options& options, OutputTarget& target, RowSink& sink) {
    Row row;
    row.path = path;
    row.member = member.name.data();
    row.folder = w.folder.data();
    walk.describe(row);
    row.compressed = member.length;
    row.memberCrc = member.check;
    if (member.kind == common::MemberKind::Skipped) {
        row.status = Status::Skipped;
        // A deleted entry's reason is the front end's to word.
        row.error = member.skip == common::SkipReason::InformationItem ? InformationItem : nullptr;
        sink.addRow(row);
        return row.status;
    }
    if (member.dated) {
        setModificationTime(row, member.when);
    }
    const bool dated = row.modificationTimeKnown;
    const std::int64_t recorded = row.modificationTime;
    const bool byMethod = member.kind == common::MemberKind::Method;
    if (byMethod) {
        row.format = options.expandMembers ? formatOfMethod(member.method) : Format::Stored;
        if (row.format == Format::None) {
            row.error = refusalWords(w, common::Outcome::UnsupportedMethod, row);
            row.status = Status::Failed;
            sink.addRow(row);
            return row.status;
        }
    }
    if (member.length > 0 && member.bytes->size() == 0) {
        // Not a byte of it lies inside the file: there is nothing to detect or keep.
        row.error = walk.words().memberOutside;
        row.status = Status::Failed;
        sink.addRow(row);
        return row.status;
    }

    OutputStep output(w, row, options, target);
    if (byMethod) {
        common::StretchSource data(*member.bytes, 0, member.bytes->size());
        walk.expandMethod(w, data, member, options, row, output);
    } else {
        expandStoredMember(w, member, row, options, output);
    }
    // The container's date is the member's, whatever the member's own bytes record.
    if (dated) {
        row.modificationTimeKnown = true;
        row.modificationTime = recorded;
    }
    // The container's own findings come first: a member cut short, then a wrong check.
    const char* finding = member.cut && walk.words().cutLeads          ? walk.words().memberOutside
                          : member.check == common::ChecksumState::Bad ? MemberCrcError
                                                                       : nullptr;
    if (finding != nullptr) {
        if (row.error != nullptr) {
            w.memberMessage = finding;
            w.memberMessage += "; ";
            w.memberMessage += row.error;
            row.error = w.memberMessage.c_str();
        } else {
            row.error = finding;
        }
        row.status = Status::Failed;
    }
    sink.addRow(row);
    return row.status;
}

// Every member of the walk, in order.
Status expandMembers(Workspace& w, MemberWalk& walk, const char* path, const Options& options,
                     OutputTarget& target, RowSink& sink) {
    Status status = Status::Ok;
    common::WalkedMember& member = w.member;
    while (walk.next(member)) {
        if (expandMember(w, walk, member, path, options, target, sink) == Status::Failed) {
            status = Status::Failed;
        }
    }
    return status;
}

// A library's own Row: its directory's findings. False when its directory cannot be read.
bool startLibrary(Workspace& w, common::RandomAccessInput& input, Row& row) {
    if (!lbr::startWalk(w.libraryWalk, w.library, input)) {
        row.error = CannotRead;
        return false;
    }
    const lbr::LibraryDirectory& directory = w.libraryWalk.directory;
    row.checksum = directory.crc;
    row.status = Status::Ok;
    if (directory.cut) {
        row.error = DirectoryCut;
        row.status = Status::Failed;
    } else if (directory.crc == common::ChecksumState::Bad) {
        row.error = DirectoryCrcError;  // a warning: each member carries its own CRC
    }
    return true;
}

// An archive's own Row: the damage a walk over all its headers finds, before the walk that
// expands.
void startArchive(Workspace& w, common::RandomAccessInput& input, Row& row) {
    arc::ArchiveWalk& walk = w.archiveWalk;
    arc::startWalk(walk);
    while (arc::nextMember(walk, input, w.member)) {
    }
    row.error = archiveDamage(w, walk.passedOver, walk.headerCut, walk.dataCut);
    row.status = row.error == nullptr ? Status::Ok : Status::Failed;
    arc::startWalk(walk);
}

}  // namespace

Status expandContainer(Workspace& w, common::RandomAccessInput& input, Row& row,
                       const Options& options, OutputTarget& target, RowSink& sink) {
    LibraryMembers library(w, input);
    ArchiveMembers archive(w, input);
    MemberWalk* walk = &library;
    if (row.format == Format::Library) {
        if (!startLibrary(w, input, row)) {
            sink.addRow(row);
            return row.status;
        }
    } else {
        startArchive(w, input, row);
        walk = &archive;
    }
    sink.addRow(row);
    deriveFolder(w, row.path);
    const Status members = expandMembers(w, *walk, row.path, options, target, sink);
    return row.status == Status::Failed ? Status::Failed : members;
}

}  // namespace expansion
