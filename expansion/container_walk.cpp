#include "expansion/container_walk.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "common/container_walk.h"
#include "expansion/detection.h"
#include "expansion/file_expansion.h"
#include "expansion/names.h"
#include "expansion/outcome_words.h"
#include "expansion/output_step.h"
#include "expansion/workspace.h"
#include "formats/arc/archive_walk.h"
#include "formats/arc/crc16.h"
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
    // Begins the walk again at its first member.
    virtual void restart() = 0;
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
    LibraryMembers(Workspace& w, ContainerLevel& level, common::RandomAccessInput& library)
        : w_(w), level_(level), library_(library) {}
    bool next(common::WalkedMember& member) override {
        return lbr::nextMember(level_.libraryWalk, w_.library, library_, member);
    }
    void restart() override { lbr::startWalk(level_.libraryWalk, w_.library, library_); }
    void describe(Row& row) override { row.entry = &level_.libraryWalk.entry; }
    void expandMethod(Workspace&, common::ByteSource&, const common::WalkedMember&, const Options&,
                      Row&, OutputStep&) override {}  // a library has none
    const ContainerWords& words() const override { return LibraryWords; }

  private:
    Workspace& w_;
    ContainerLevel& level_;
    common::RandomAccessInput& library_;
};

class ArchiveMembers : public MemberWalk {
  public:
    ArchiveMembers(ContainerLevel& level, common::RandomAccessInput& archive)
        : level_(level), archive_(archive) {}
    bool next(common::WalkedMember& member) override {
        return arc::nextMember(level_.archiveWalk, archive_, member);
    }
    void restart() override { arc::startWalk(level_.archiveWalk); }
    void describe(Row& row) override { row.archived = &level_.archiveWalk.header; }
    void expandMethod(Workspace& w, common::ByteSource& bytes, const common::WalkedMember& member,
                      const Options& options, Row& row, OutputStep& output) override {
        if (decodesToText(w, *member.bytes, level_.archiveWalk.header, options)) {
            output.convertText();
        }
        // The archive's own method is undone whatever is kept of the member.
        expandArchived(w, bytes, level_.archiveWalk.header, false, member.cut, row, output);
    }
    const ContainerWords& words() const override { return ArchiveWords; }

  private:
    ContainerLevel& level_;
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

// Puts into `folder` the folder `outer` (none when nullptr) joined with `name` less its
// extension (the whole name when that leaves nothing), made safe as an output name is.
void folderInside(std::array<char, RecordedTextLimit + 1>& folder, const char* outer,
                  const char* name) {
    const char* dot = std::strrchr(name, '.');
    const std::size_t length =
        dot == nullptr || dot == name ? std::strlen(name) : static_cast<std::size_t>(dot - name);
    std::array<char, RecordedTextLimit + 1> inner{};
    copyText(inner, name, length);
    makeNameSafe(inner.data());
    makeNameVisible(inner.data());
    const std::string joined =
        outer == nullptr ? std::string(inner.data()) : std::string(outer) + "/" + inner.data();
    copyText(folder, joined.c_str(), joined.size());
}

// Folders never mix, inside a container as outside: the folder of a container inside another
// one (or on a disk) that an earlier container of the input took already, as GAMES.ARC
// after GAMES.LBR, is the first of NAME~2, NAME~3, ... that is free, case ignored. The walk
// gives the containers in the input's own order, so the names are the same however many files
// are expanded at once.
void claimNestedFolder(Workspace& w, std::array<char, RecordedTextLimit + 1>& folder) {
    const std::string name = folder.data();
    for (unsigned number = 1;; ++number) {
        const std::string candidate = numberedName(name, number, false);
        if (candidate.size() > RecordedTextLimit) {
            return;  // no longer name to take: the folder is shared
        }
        if (w.nestedFolders.insert(foldedCase(candidate)).second) {
            copyText(folder, candidate.c_str(), candidate.size());
            return;
        }
    }
}

// The folder the members of the container of `row` go into: inside the folder of the
// container that holds it, when one does, else named after its file.
void deriveFolder(Workspace& w, std::array<char, RecordedTextLimit + 1>& folder, const Row& row) {
    if (w.containerDepth > 0) {
        folderInside(folder, w.levels[w.containerDepth - 1].folder.data(), row.member);
        claimNestedFolder(w, folder);
        return;
    }
    if (w.nestedFolder != nullptr) {
        folderInside(folder, w.nestedFolder, w.nestedName);  // a library or archive on a disk
        claimNestedFolder(w, folder);
        return;
    }
    const char* path = std::strcmp(row.path, "-") == 0 ? "stdin" : row.path;
    const char* name = path;
    for (const char* c = path; *c != '\0'; ++c) {
        if (*c == '/' || *c == '\\') {
            name = c + 1;
        }
    }
    folderInside(folder, nullptr, name);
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
        row.format = Format::Stored;  // a container deeper than the bound is kept as it is
    }
    if (expandsToText(w, row.format, bytes, options)) {
        output.convertText();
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

Status openContainer(Workspace& w, common::RandomAccessInput& input, Row& row, const char* finding,
                     const Options& options, OutputTarget& target, RowSink& sink);

// The format the first bytes of a member tell, when it is to be expanded as a file of its own
// or opened as a container; Stored when it is to be kept as it stands.
Format formatOfMember(common::RandomAccessInput& bytes, const Options& options) {
    if (!options.expandMembers) {
        return Format::Stored;
    }
    std::array<std::uint8_t, DetectionSize> start{};
    const std::size_t count = bytes.readAt(
        0, start.data(),
        static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), DetectionSize)));
    const Format format = detectFormat(start.data(), count);
    return format == Format::None ? Format::Stored : format;
}

// The archive's CRC of a member it holds as it stands, tested over its bytes in place.
common::ChecksumState storedCrc(Workspace& w, common::RandomAccessInput& bytes,
                                std::uint16_t recorded) {
    std::uint16_t crc = 0;
    std::uint64_t done = 0;
    while (done < bytes.size()) {
        const auto wanted = static_cast<std::size_t>(
            std::min<std::uint64_t>(bytes.size() - done, StoredCopyBlockSize));
        if (bytes.readAt(done, w.copyBlock.data(), wanted) != wanted) {
            return common::ChecksumState::NotReached;
        }
        crc = arc::updateCrc(crc, w.copyBlock.data(), wanted);
        done += wanted;
    }
    return crc == recorded ? common::ChecksumState::Ok : common::ChecksumState::Bad;
}

// The first bytes of an expansion, for its detection; the rest is refused, so that the
// decoder stops there.
class StartSink : public common::ByteSink {
  public:
    bool write(const std::uint8_t* bytes, std::size_t count) override {
        const std::size_t kept = std::min(count, start.size() - count_);
        std::memcpy(start.data() + count_, bytes, kept);
        count_ += kept;
        return kept == count && count_ < start.size();
    }
    std::size_t count() const { return count_; }
    std::array<std::uint8_t, DetectionSize> start{};

  private:
    std::size_t count_ = 0;
};

// Into a temporary file of the system's, at most `limit` bytes.
class SpoolSink : public common::ByteSink {
  public:
    SpoolSink(std::FILE* stream, std::uint64_t limit) : stream_(stream), limit_(limit) {}
    bool write(const std::uint8_t* bytes, std::size_t count) override {
        if (count > limit_ - written_ || std::fwrite(bytes, 1, count, stream_) != count) {
            return false;
        }
        written_ += count;
        return true;
    }
    std::uint64_t written() const { return written_; }

  private:
    std::FILE* stream_;
    std::uint64_t limit_;
    std::uint64_t written_ = 0;
};

// An archive member's data decoded whole, as a file of its own: a temporary file of the
// system's, which is gone once it is closed.
struct Spool {
    Spool() = default;
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;
    ~Spool() {
        if (stream != nullptr) {
            std::fclose(stream);
        }
    }
    std::FILE* stream = nullptr;
    std::uint64_t size = 0;
    common::ChecksumState crc = common::ChecksumState::NotReached;
};

// A member that the archive's method packs, squeezes or crunches may be a compressed file or
// a container itself, as a stored one may: its first decoded bytes tell. When they show one,
// the member is decoded whole into `spool`, at most the output the input may still give, to
// be read as a stored member is. False, with nothing spooled, when they show none, when the
// data cannot be decoded cleanly to its end (the member is then decoded into its output, which
// tells what is wrong) or when no temporary file can be had.
constexpr std::uint64_t PeekedData = 64 * 1024;

bool spoolDecoded(Workspace& w, const common::WalkedMember& member, const arc::MemberHeader& header,
                  const Options& options, Spool& spool) {
    if (!options.expandMembers || (options.mode == Mode::List && options.headersOnly)) {
        return false;
    }
    // The first bytes come from the first of the data: a squeezed or packed member's decoder
    // goes on to the end of what it is given whatever its sink refuses, so it is given no
    // more than can make them (a node table, and 32 bytes for each byte of the longest code).
    StartSink start;
    {
        common::StretchSource data(*member.bytes, 0,
                                   std::min<std::uint64_t>(member.bytes->size(), PeekedData));
        decodeArchived(w, data, header, start);
    }
    const Format format = detectFormat(start.start.data(), start.count());
    if (format == Format::None || format == Format::Stored) {
        return false;
    }
    spool.stream = std::tmpfile();
    if (spool.stream == nullptr) {
        return false;
    }
    SpoolSink sink(spool.stream, w.outputLeft);
    common::StretchSource data(*member.bytes, 0, member.bytes->size());
    const common::FileResult result = decodeArchived(w, data, header, sink);
    if (result.outcome != common::Outcome::Expanded || std::fflush(spool.stream) != 0) {
        return false;
    }
    spool.size = sink.written();
    spool.crc = result.checksum;
    return true;
}

// `finding` told before the row's own error, as the row's error.
void leadWith(Workspace& w, const char* finding, Row& row) {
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

// `finding` told after the row's own error, as the row's error: the row fails.
void followWith(Workspace& w, const char* finding, Row& row) {
    if (row.error != nullptr) {
        w.memberMessage = row.error;
        w.memberMessage += "; ";
        w.memberMessage += finding;
        row.error = w.memberMessage.c_str();
    } else {
        row.error = finding;
    }
    row.status = Status::Failed;
}

// One member or item of a container, as its walk gives it.
Status expandMember(Workspace& w, MemberWalk& walk, const common::WalkedMember& member,
                    const char* path, const Options& options, OutputTarget& target, RowSink& sink) {
    Row row;
    row.path = path;
    row.member = member.name.data();
    row.folder = w.levels[w.containerDepth - 1].folder.data();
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
    bool byMethod = member.kind == common::MemberKind::Method;
    if (byMethod) {
        row.format = formatOfMethod(member.method);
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
    common::ChecksumState check = member.check;
    bool cutLeads = walk.words().cutLeads;
    Format format = Format::Stored;
    if (!byMethod || row.format == Format::Stored) {
        format = formatOfMember(*member.bytes, options);
    }
    // The member as a file of its own: its bytes in the container, or decoded.
    const common::WalkedMember* held = &member;
    Spool spool;
    std::optional<common::StreamInput> spooled;
    common::WalkedMember decoded;
    if (byMethod && format != Format::Stored && row.archived != nullptr) {
        // An archive holds a compressed file or a container as it stands: it is read in place
        // as a library's member is, and the archive's CRC tested over its bytes beforehand.
        byMethod = false;
        cutLeads = true;
        check = member.cut ? common::ChecksumState::NotReached
                           : storedCrc(w, *member.bytes, row.archived->crc);
        row.memberCrc = check;
    } else if (byMethod && row.format != Format::Stored && row.archived != nullptr &&
               spoolDecoded(w, member, *row.archived, options, spool)) {
        // Decoded whole, it goes on as a stored member holding those bytes would, its CRC
        // the one its decoding found.
        spooled.emplace(spool.stream, spool.size);
        decoded = member;
        decoded.kind = common::MemberKind::Stored;
        decoded.bytes = &*spooled;
        decoded.length = spool.size;
        decoded.cut = false;
        decoded.check = spool.crc;
        held = &decoded;
        byMethod = false;
        cutLeads = true;
        check = spool.crc;
        row.memberCrc = check;
        format = formatOfMember(*spooled, options);
    }
    // The container's own findings come first: a member cut short, then a wrong check.
    const char* finding = member.cut && cutLeads                ? walk.words().memberOutside
                          : check == common::ChecksumState::Bad ? MemberCrcError
                                                                : nullptr;
    if (!byMethod && (format == Format::Library || format == Format::Archive) &&
        w.containerDepth < ContainerDepthLimit) {
        row.format = format;
        return openContainer(w, *held->bytes, row, finding, options, target, sink);
    }

    OutputStep output(w, row, options, target);
    if (byMethod) {
        common::StretchSource data(*member.bytes, 0, member.bytes->size());
        walk.expandMethod(w, data, member, options, row, output);
    } else {
        expandStoredMember(w, *held, row, options, output);
    }
    // The container's date is the member's, whatever the member's own bytes record.
    if (dated) {
        row.modificationTimeKnown = true;
        row.modificationTime = recorded;
    }
    if (finding != nullptr) {
        if (row.existingKept && row.status == Status::Skipped) {
            row.error = nullptr;  // tested clean, but its container finds it damaged
        }
        leadWith(w, finding, row);
    }
    sink.addRow(row);
    return row.status;
}

// The members of the input's own container are chosen by --member; those of the containers
// inside it are all taken.
bool choosesMembers(const Workspace& w, const Options& options) {
    return options.members.count > 0 && w.containerDepth == 0 && w.nestedFolder == nullptr;
}

// True when the walk gives a member that the choice takes (a deleted one is none); the walk is
// begun again afterwards.
bool anyMemberTaken(Workspace& w, MemberWalk& walk, const Options& options) {
    common::WalkedMember& member = w.levels[w.containerDepth].member;
    bool taken = false;
    while (!taken && walk.next(member)) {
        taken = member.kind != common::MemberKind::Skipped &&
                takesMember(options.members, member.name.data(), AnyUser);
    }
    walk.restart();
    return taken;
}

// Every member of the walk, in order, until an output reaches the input's bound or the
// containers inside the input have given NestedMemberBound members; in the input's own
// container, only those --member takes.
Status expandMembers(Workspace& w, MemberWalk& walk, const char* path, const Options& options,
                     OutputTarget& target, RowSink& sink, bool chosen) {
    Status status = Status::Ok;
    common::WalkedMember& member = w.levels[w.containerDepth - 1].member;
    while (!w.walkEnded && walk.next(member)) {
        if (chosen && !takesMember(options.members, member.name.data(), AnyUser)) {
            continue;
        }
        if (w.containerDepth > 1 && ++w.nestedMembers > NestedMemberBound) {
            Row row;
            row.path = path;
            row.member = member.name.data();
            row.folder = w.levels[w.containerDepth - 1].folder.data();
            row.compressed = member.length;
            row.error = MemberBoundReached;
            sink.addRow(row);
            w.walkEnded = true;
            return Status::Failed;
        }
        if (expandMember(w, walk, member, path, options, target, sink) == Status::Failed) {
            status = Status::Failed;
        }
    }
    return status;
}

// A library's own Row: its directory's findings. False when its directory cannot be read.
bool startLibrary(Workspace& w, ContainerLevel& level, common::RandomAccessInput& input, Row& row) {
    if (!lbr::startWalk(level.libraryWalk, w.library, input)) {
        row.error = CannotRead;
        return false;
    }
    const lbr::LibraryDirectory& directory = level.libraryWalk.directory;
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
void startArchive(Workspace& w, ContainerLevel& level, common::RandomAccessInput& input, Row& row) {
    arc::ArchiveWalk& walk = level.archiveWalk;
    arc::startWalk(walk);
    while (arc::nextMember(walk, input, level.member)) {
    }
    row.error = archiveDamage(w, walk.passedOver, walk.headerCut, walk.dataCut);
    row.status = row.error == nullptr ? Status::Ok : Status::Failed;
    arc::startWalk(walk);
}

// The container `input`, at the next level: its own Row, `finding` (what the container
// holding it found of its bytes, or nullptr) told first, then its members, inside its folder.
// The layer nests no deeper than ContainerDepthLimit, each level's walk in its own place of
// the workspace.
Status openContainer(Workspace& w, common::RandomAccessInput& input, Row& row, const char* finding,
                     const Options& options, OutputTarget& target, RowSink& sink) {
    ContainerLevel& level = w.levels[w.containerDepth];
    LibraryMembers library(w, level, input);
    ArchiveMembers archive(level, input);
    MemberWalk* walk = &library;
    if (row.format == Format::Library) {
        if (!startLibrary(w, level, input, row)) {
            if (finding != nullptr) {
                leadWith(w, finding, row);
            }
            sink.addRow(row);
            return row.status;
        }
    } else {
        startArchive(w, level, input, row);
        walk = &archive;
    }
    if (finding != nullptr) {
        leadWith(w, finding, row);
    }
    const bool chosen = choosesMembers(w, options);
    if (chosen && !anyMemberTaken(w, *walk, options)) {
        // As a file that is not there: said, after what the container's own walk found, and
        // nothing of it is expanded.
        followWith(w, NoMemberMatches, row);
        sink.addRow(row);
        return row.status;
    }
    deriveFolder(w, level.folder, row);
    if (options.mode == Mode::Expand) {
        row.membersFolder = w.containerDepth == 0 && w.nestedFolder == nullptr
                                ? target.placeFolder(row, level.folder)
                                : target.showFolder(level.folder);
    }
    sink.addRow(row);
    ++w.containerDepth;
    const Status members = expandMembers(w, *walk, row.path, options, target, sink, chosen);
    --w.containerDepth;
    return row.status == Status::Failed ? Status::Failed : members;
}

}  // namespace

Status expandContainer(Workspace& w, common::RandomAccessInput& input, Row& row,
                       const Options& options, OutputTarget& target, RowSink& sink) {
    return openContainer(w, input, row, nullptr, options, target, sink);
}

}  // namespace expansion
