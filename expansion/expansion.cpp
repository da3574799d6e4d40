#include "expansion/expansion.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "common/byte_stream.h"
#include "common/calendar.h"
#include "common/file_steps.h"
#include "expansion/disk_expansion.h"
#include "expansion/names.h"
#include "expansion/workspace.h"
#include "formats/arc/member_expansion.h"
#include "formats/lzh/file_expansion.h"
#include "formats/squeezed/file_expansion.h"
#include "formats/vimbled/file_expansion.h"

namespace expansion {

namespace {

// The words of every failure this layer finds itself.
constexpr const char* UnknownFormat =
    "not a vimbled, LZH or squeezed file, an LBR library or an ARC archive";
constexpr const char* CannotRead = "cannot read the input";
constexpr const char* BadNameField = "the name field is too long or cut short";
constexpr const char* NotSqueezed = "not a squeezed file";
constexpr const char* HeaderCut = "the input ends inside the header";
constexpr const char* UnexpectedEnd = "unexpected end of input";
constexpr const char* InvalidCodeStream = "invalid code stream";
constexpr const char* ChecksumError = "checksum error";
constexpr const char* WriteError = "error writing the output";
constexpr const char* InvalidNodeCount = "invalid node count";
constexpr const char* InvalidNodeTable = "invalid node table";
constexpr const char* DirectoryCut = "the directory runs past the end of the file";
constexpr const char* DirectoryCrcError = "directory CRC error";
constexpr const char* MemberOutside = "the member runs past the end of the library";
constexpr const char* MemberCrcError = "member CRC error";
constexpr const char* CopyBlockError = "cannot read the member";
constexpr const char* ArchiveMemberOutside = "the member runs past the end of the archive";
constexpr const char* ArchiveHeaderCut = "the archive ends inside a member's header";
constexpr const char* ArchiveDataCut = "the archive ends inside a member's data";
constexpr const char* InformationItem = "an information item of the archive, not a file";

const char* revisionRefusal(Workspace& w, std::uint8_t revision) {
    static constexpr char HexDigits[] = "0123456789ABCDEF";
    w.message = "unsupported payload revision 0x";
    w.message += HexDigits[revision >> 4];
    w.message += HexDigits[revision & 0x0F];
    return w.message.c_str();
}

const char* nameRefusal(Workspace& w, const char* outputName) {
    w.message = "refused output name \"";
    appendShown(w.message, outputName);
    w.message += '"';
    return w.message.c_str();
}

void copyText(std::array<char, RecordedTextLimit + 1>& to, const char* from, std::size_t length) {
    const std::size_t kept = length < RecordedTextLimit ? length : RecordedTextLimit;
    std::memcpy(to.data(), from, kept);
    to[kept] = '\0';
}

// The part every format shares once a decoder has derived its output name: the name made
// safe and checked, then a sink from the target (or one that keeps nothing when nothing is
// written), seen by the watch when there is one. The same step gives the sink to the decoder
// through FileSteps.
class OutputStep : public common::FileSteps {
  public:
    OutputStep(Workspace& workspace, Row& row, const Options& options, OutputTarget& target)
        : workspace_(workspace), row_(row), options_(options), target_(target) {}

    common::ByteSink* createOutput(const char* derivedName) override {
        opened_ = open(derivedName);
        return opened_;
    }

    // The sink open(), or createOutput, gave; nullptr when none was.
    common::ByteSink* opened() const { return opened_; }

    common::ByteSink* open(const char* derivedName) {
        copyText(row_.outputName, derivedName, std::strlen(derivedName));
        makeNameSafe(row_.outputName.data());
        if (options_.mode == Mode::List && options_.headersOnly) {
            headerOnly_ = true;  // the header is read; the decoder stops before its payload
            return nullptr;
        }
        if (options_.mode != Mode::Expand) {
            return watched(&workspace_.nothing);
        }
        if (options_.namesFiles && refusesOutputName(row_.outputName.data())) {
            row_.error = nameRefusal(workspace_, row_.outputName.data());
            return nullptr;
        }
        if (options_.namesFiles) {
            makeNameVisible(row_.outputName.data());
        }
        const char* refusal = nullptr;
        output_ = target_.openOutput(row_, refusal);
        if (output_ == nullptr) {
            row_.error = refusal;
        }
        return watched(output_);
    }

    // Ends the output once decoding is over: kept when `damage` is all that went wrong,
    // removed when the write itself failed. Gives the row its status and message.
    void finish(const char* damage) {
        if (opened_ != nullptr && opened_ != underWatch_) {
            options_.watch->endWatch(opened_);  // the watch's own sink, passing bytes on
        }
        bool writeFailed = underWatch_ != nullptr && underWatch_->failed();
        if (output_ != nullptr) {
            const char* failure = nullptr;
            if (!target_.finishOutput(row_, !writeFailed, failure)) {
                writeFailed = true;
                row_.error = failure;
            }
            if (writeFailed) {
                row_.output = nullptr;
            }
        }
        if (writeFailed) {
            if (row_.error == nullptr) {
                row_.error = WriteError;
            }
        } else if (damage != nullptr) {
            row_.error = damage;
        }
        row_.status = row_.error == nullptr ? Status::Ok : Status::Failed;
    }

    // The header alone was read, as a listing of headers asks.
    bool stoppedAtHeader() const { return headerOnly_; }

  private:
    common::ByteSink* watched(common::ByteSink* sink) {
        underWatch_ = sink;
        opened_ = sink != nullptr && options_.watch != nullptr ? options_.watch->watch(sink) : sink;
        return opened_;
    }

    Workspace& workspace_;
    Row& row_;
    const Options& options_;
    OutputTarget& target_;
    common::ByteSink* output_ = nullptr;      // the target's sink, once it gave one
    common::ByteSink* underWatch_ = nullptr;  // the sink given to the watch (or the one used)
    common::ByteSink* opened_ = nullptr;      // the sink the expansion is written to
    bool headerOnly_ = false;
};

// The status of a file that got no sink: clean when only its header was to be read, left
// alone when the target says so, else failed.
Status noStreamStatus(const Row& row, const OutputStep& output) {
    if (output.stoppedAtHeader()) {
        return row.error == nullptr ? Status::Ok : Status::Failed;
    }
    return row.status == Status::Skipped ? Status::Skipped : Status::Failed;
}

// The end of every format's expansion: a file that never got a sink has failed with the
// row's message; one that did has its count and is finished as `damage` says.
void finishExpansion(std::uint64_t expanded, const char* damage, Row& row, OutputStep& output) {
    if (output.opened() == nullptr) {
        row.status = noStreamStatus(row, output);
        return;
    }
    row.expandedKnown = true;
    row.expanded = expanded;
    output.finish(damage);
}

void expandVimbled(Workspace& w, common::ByteSource& input, Row& row, OutputStep& output) {
    const common::FileResult result = vimbled::expandVimbledFile(w.vimbled, input, output);
    if (result.nameRead) {
        copyText(row.name, result.recordedName.data(), std::strlen(result.recordedName.data()));
        copyText(row.stamp, result.stamp.data(), std::strlen(result.stamp.data()));
        row.nameRead = true;
    }
    row.revisionRead = result.revisionRead;
    row.revision = result.significantRevision;
    row.checksum = result.checksum;
    const char* damage = nullptr;
    switch (result.outcome) {
        case common::Outcome::NotRecognised:
            row.error = BadNameField;
            break;
        case common::Outcome::UnsupportedRevision:
            row.error = revisionRefusal(w, row.revision);
            break;
        case common::Outcome::CannotCreate:
            break;  // the output step has said why
        // Decoding stopped short of the trailer: the two bytes read in its place say nothing.
        case common::Outcome::UnexpectedEof:
            damage = UnexpectedEnd;
            row.checksum = common::ChecksumState::NotReached;
            break;
        case common::Outcome::InvalidCodeStream:
            damage = InvalidCodeStream;
            row.checksum = common::ChecksumState::NotReached;
            break;
        case common::Outcome::Expanded:
            if (result.checksum == common::ChecksumState::Bad) {
                damage = ChecksumError;
            }
            break;
        // Not a vimbled file's outcomes.
        case common::Outcome::UnusableName:
        case common::Outcome::InvalidNodeCount:
        case common::Outcome::InvalidNodeTable:
        case common::Outcome::WriteError:
            break;
    }
    finishExpansion(result.expanded, damage, row, output);
}

void expandLzh(Workspace& w, common::ByteSource& input, Row& row, const Options& options,
               OutputStep& output) {
    w.lzh.recordFill = options.mode == Mode::Expand && options.recordFill;
    const common::FileResult result = lzh::expandLzhFile(w.lzh, input, output);
    if (result.nameRead) {
        copyText(row.name, result.recordedName.data(), std::strlen(result.recordedName.data()));
        copyText(row.stamp, result.stamp.data(), std::strlen(result.stamp.data()));
        row.nameRead = true;
    }
    // A refused revision is known, though the header's last bytes were not read.
    row.revisionRead = result.revisionRead;
    row.revision = result.significantRevision;
    row.checksum = result.checksum;
    const char* damage = nullptr;
    switch (result.outcome) {
        case common::Outcome::NotRecognised:  // detection has seen the signature: not reached
        case common::Outcome::UnexpectedEof:
            if (output.opened() == nullptr) {
                row.error = HeaderCut;
            } else {
                damage = UnexpectedEnd;
            }
            break;
        case common::Outcome::UnsupportedRevision:
            row.error = revisionRefusal(w, row.revision);
            break;
        case common::Outcome::Expanded:
            if (result.checksum == common::ChecksumState::Bad) {
                damage = ChecksumError;
            }
            break;
        default:
            break;  // CannotCreate: the output step has said why; WriteError: the sink
                    // tells the output step
    }
    finishExpansion(result.expanded, damage, row, output);
}

// A calendar time as the layer's modification time, read as local time as CP/M and MS-DOS
// kept it.
void setModificationTime(Row& row, const common::CalendarTime& when) {
    const std::optional<std::time_t> seconds = common::localTimeOf(when);
    if (seconds) {
        row.modificationTimeKnown = true;
        row.modificationTime = static_cast<std::int64_t>(*seconds);
    }
}

void expandSqueezed(Workspace& w, common::ByteSource& input, Row& row, OutputStep& output) {
    const common::FileResult result = squeezed::expandSqueezedFile(w.squeezed, input, output);
    if (result.nameRead) {
        copyText(row.name, result.recordedName.data(), std::strlen(result.recordedName.data()));
        row.nameRead = true;
    }
    row.checksum = result.checksum;
    common::CalendarTime when;
    if (result.dateRead && common::readDosDate(result.date, when) &&
        common::readDosTime(result.time, when)) {
        char text[20];
        common::formatCalendarTime(when, text);
        copyText(row.stamp, text, std::strlen(text));
        setModificationTime(row, when);
    }
    const char* damage = nullptr;
    switch (result.outcome) {
        case common::Outcome::NotRecognised:
            row.error = NotSqueezed;  // its name field is too long or has no NUL
            break;
        case common::Outcome::UnexpectedEof:
            if (output.opened() == nullptr) {
                row.error = HeaderCut;
            } else {
                damage = UnexpectedEnd;
            }
            break;
        case common::Outcome::InvalidNodeCount:
            row.error = InvalidNodeCount;
            break;
        case common::Outcome::InvalidNodeTable:
            row.error = InvalidNodeTable;
            break;
        case common::Outcome::InvalidCodeStream:
            damage = InvalidCodeStream;
            break;
        case common::Outcome::UnusableName:
            copyText(row.outputName, result.outputName.data(),
                     std::strlen(result.outputName.data()));
            makeNameSafe(row.outputName.data());
            row.error = nameRefusal(w, row.outputName.data());
            break;
        case common::Outcome::CannotCreate:
            break;  // the output step has said why
        case common::Outcome::Expanded:
            if (result.checksum == common::ChecksumState::Bad) {
                damage = ChecksumError;
            }
            break;
        case common::Outcome::UnsupportedRevision:  // not a squeezed file's
        case common::Outcome::WriteError:
            break;
    }
    finishExpansion(result.expanded, damage, row, output);
}

// A member written as it is stored: its `length` bytes from `offset` of `input`, copied in
// blocks.
void copyStored(Workspace& w, common::RandomAccessInput& input, std::uint64_t offset,
                std::uint64_t length, Row& row, OutputStep& output) {
    common::ByteSink* sink = output.open(row.member);
    if (sink == nullptr) {
        if (output.stoppedAtHeader()) {
            row.expandedKnown = true;  // a stored member's size is its extent's
            row.expanded = length;
        }
        row.status = noStreamStatus(row, output);
        return;
    }
    const char* damage = nullptr;
    std::uint64_t done = 0;
    while (done < length) {
        const auto wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(length - done, StoredCopyBlockSize));
        if (input.readAt(offset + done, w.copyBlock.data(), wanted) != wanted) {
            damage = CopyBlockError;
            break;
        }
        sink->write(w.copyBlock.data(), wanted);
        done += wanted;
    }
    row.expandedKnown = true;
    row.expanded = done;
    output.finish(damage);
}

// The folder a library's members go into: the library's file name without its extension
// (the whole name when that leaves nothing), made safe as an output name is.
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
        path = "stdin";  // a library read from standard input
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

// One active member: its CRC, its extent, and its bytes expanded by their own format or
// written as stored.
Status expandMember(Workspace& w, common::RandomAccessInput& library, const char* path,
                    const Options& options, OutputTarget& target, RowSink& sink) {
    const LibraryEntry& entry = w.entry;
    Row row;
    row.path = path;
    row.member = entry.name.data();
    row.folder = w.folder.data();
    row.entry = &entry;
    const lbr::MemberExtent extent = lbr::memberExtent(entry, library.size());
    row.compressed = extent.length;
    row.memberCrc = lbr::testMemberCrc(w.library, library, entry);

    // The directory's change date, else its creation date, with the time recorded beside it.
    common::CalendarTime when;
    const bool changed = entry.changedDate != 0;
    if (common::readCpmDate(changed ? entry.changedDate : entry.createdDate, when)) {
        const std::uint16_t time = changed ? entry.changedTime : entry.createdTime;
        if (time == 0 || !common::readDosTime(time, when)) {
            when.hour = when.minute = when.second = 0;
        }
        setModificationTime(row, when);
    }
    const bool dated = row.modificationTimeKnown;
    const std::int64_t directoryTime = row.modificationTime;

    if (extent.length > 0 && extent.inside == 0) {
        // Not a byte of it lies inside the file: there is nothing to detect or keep.
        row.error = MemberOutside;
        row.status = Status::Failed;
        sink.addRow(row);
        return row.status;
    }

    std::array<std::uint8_t, DetectionSize> start{};
    const std::size_t count = library.readAt(
        extent.offset, start.data(),
        static_cast<std::size_t>(std::min<std::uint64_t>(extent.inside, DetectionSize)));
    row.format = options.expandMembers ? detectFormat(start.data(), count) : Format::Stored;
    if (row.format == Format::None || isContainer(row.format)) {
        row.format = Format::Stored;  // a library or archive inside a library is kept as it is
    }

    // Read in place: the member's bytes, and nothing of the library after them.
    OutputStep output(w, row, options, target);
    common::StretchSource member(library, extent.offset, extent.inside);
    switch (row.format) {
        case Format::Squeezed:
            expandSqueezed(w, member, row, output);
            break;
        case Format::Vimbled:
            expandVimbled(w, member, row, output);
            break;
        case Format::Lzh:
            expandLzh(w, member, row, options, output);
            break;
        default:
            copyStored(w, library, extent.offset, extent.inside, row, output);
            row.checksum = row.memberCrc;  // a stored member's only check is its CRC
            break;
    }
    if (dated) {
        row.modificationTimeKnown = true;
        row.modificationTime = directoryTime;
    }
    // The library's own findings come first: a member cut short, then a wrong CRC.
    const char* finding = extent.inside < extent.length                 ? MemberOutside
                          : row.memberCrc == common::ChecksumState::Bad ? MemberCrcError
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

Status expandLibrary(Workspace& w, common::RandomAccessInput& input, Row& row,
                     const Options& options, OutputTarget& target, RowSink& sink) {
    lbr::LibraryDirectory directory;
    if (!lbr::readDirectory(w.library, input, directory)) {
        row.error = CannotRead;
        sink.addRow(row);
        return row.status;
    }
    row.checksum = directory.crc;
    row.status = Status::Ok;
    if (directory.cut) {
        row.error = DirectoryCut;
        row.status = Status::Failed;
    } else if (directory.crc == common::ChecksumState::Bad) {
        row.error = DirectoryCrcError;  // a warning: each member carries its own CRC
    }
    sink.addRow(row);
    Status status = row.status;
    deriveFolder(w, row.path);
    for (std::uint32_t index = 1; index < directory.entryCount; ++index) {
        LibraryEntry& entry = w.entry;
        if (!lbr::readEntry(input, index, entry) || entry.status == lbr::EntryStatus::Unused) {
            continue;
        }
        if (entry.status == lbr::EntryStatus::Deleted) {
            Row skipped;
            skipped.path = row.path;
            skipped.member = entry.name.data();
            skipped.entry = &entry;
            skipped.status = Status::Skipped;
            sink.addRow(skipped);
            continue;
        }
        if (expandMember(w, input, row.path, options, target, sink) == Status::Failed) {
            status = Status::Failed;
        }
    }
    return status;
}

// --- ARC archives. ---

// One member found by the walk: where its header begins, and the header.
struct ArchiveMember {
    std::uint64_t offset;
    arc::MemberHeader header;
};

// What a walk over an archive's headers found besides its members. Where a header should begin
// and no plausible one does, the walk searches on for the next plausible header and counts the
// bytes it passes over.
struct ArchiveWalk {
    std::uint64_t passedOver = 0;
    bool headerCut = false;
    bool dataCut = false;  // the last member's data runs past the end of the file
};

// A name field holds a NUL, and no byte below 0x20 before it.
bool plausibleName(const arc::MemberHeader& header) {
    const std::size_t length = std::strlen(header.name.data());
    return length < arc::NameFieldSize &&
           std::all_of(header.name.begin(), header.name.begin() + static_cast<long>(length),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x20; });
}

// Walks the members of an archive from their headers alone, handing each to `visit` in order.
// The walk reads nothing but headers, so it can be made twice: once to know the archive's
// damage before its own row is given, once to expand; nothing is kept of the members between.
template <typename Visit>
ArchiveWalk walkArchive(common::RandomAccessInput& input, Visit&& visit) {
    const std::uint64_t size = input.size();
    ArchiveWalk walk;
    std::uint64_t offset = 0;
    while (offset < size) {
        arc::MemberHeader header;
        const arc::HeaderRead read = arc::readHeaderAt(input, offset, header);
        if (read == arc::HeaderRead::End) {
            break;
        }
        if (read == arc::HeaderRead::Cut) {
            walk.headerCut = true;
            break;
        }
        // A header whose name field is not a name is damage as well.
        if (read != arc::HeaderRead::Member || !plausibleName(header)) {
            const std::uint64_t next = arc::findNextHeader(input, offset);
            walk.passedOver += next - offset;
            offset = next;
            continue;
        }
        visit(ArchiveMember{offset, header});
        offset += header.headerSize + std::uint64_t{header.storedSize};
        walk.dataCut = offset > size;
    }
    return walk;
}

const char* archiveDamage(Workspace& w, const ArchiveWalk& walk) {
    std::string& message = w.archiveMessage;
    message.clear();
    if (walk.passedOver > 0) {
        message = std::to_string(walk.passedOver) + (walk.passedOver == 1 ? " byte" : " bytes") +
                  " of damage passed over to reach the next member";
    }
    if (walk.headerCut || walk.dataCut) {
        message += message.empty() ? "" : "; ";
        message += walk.headerCut ? ArchiveHeaderCut : ArchiveDataCut;
    }
    return message.empty() ? nullptr : message.c_str();
}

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

const char* unsupportedMethod(Workspace& w, std::uint8_t method) {
    w.message = "unsupported method " + std::to_string(method);
    return w.message.c_str();
}

// One member of an archive, its header read by the walk.
Status expandArchiveMember(Workspace& w, common::RandomAccessInput& input, const char* path,
                           const ArchiveMember& found, const Options& options, OutputTarget& target,
                           RowSink& sink) {
    const std::uint64_t size = input.size();
    arc::MemberHeader& header = w.archived;
    header = found.header;
    std::array<char, arc::NameFieldSize + 1>& name = w.archivedName;
    for (std::size_t k = 0; k < name.size(); ++k) {
        name[k] = static_cast<char>(header.name[k] & 0x7F);
    }
    Row row;
    row.path = path;
    row.member = name.data();
    row.folder = w.folder.data();
    row.archived = &header;
    row.compressed = header.storedSize;
    if (header.method >= arc::FirstInformationMethod) {
        row.status = Status::Skipped;
        row.error = InformationItem;
        sink.addRow(row);
        return row.status;
    }
    common::CalendarTime when;
    if (header.date != 0 && common::readDosDate(header.date, when)) {
        if (!common::readDosTime(header.time, when)) {
            when.hour = when.minute = when.second = 0;
        }
        setModificationTime(row, when);
    }
    row.format = options.expandMembers ? formatOfMethod(header.method) : Format::Stored;
    if (row.format == Format::None) {
        row.error = unsupportedMethod(w, header.method);
        row.status = Status::Failed;
        sink.addRow(row);
        return row.status;
    }
    const std::uint64_t dataOffset = found.offset + header.headerSize;
    const std::uint64_t available =
        std::min<std::uint64_t>(header.storedSize, dataOffset < size ? size - dataOffset : 0);
    if (header.storedSize > 0 && available == 0) {
        row.error = ArchiveMemberOutside;  // not a byte of it lies inside the file
        row.status = Status::Failed;
        sink.addRow(row);
        return row.status;
    }
    if (row.format == Format::Lzw12) {
        std::uint8_t width = 0;
        if (input.readAt(dataOffset, &width, 1) == 1 && width != 12) {
            w.message = "unsupported code width " + std::to_string(width);
            row.error = w.message.c_str();
            row.status = Status::Failed;
            sink.addRow(row);
            return row.status;
        }
    }

    OutputStep output(w, row, options, target);
    common::ByteSink* out = output.open(name.data());
    if (out == nullptr) {
        if (output.stoppedAtHeader()) {
            row.expandedKnown = true;  // the header records it
            row.expanded = options.expandMembers ? header.originalSize : header.storedSize;
        }
        row.status = noStreamStatus(row, output);
        sink.addRow(row);
        return row.status;
    }
    // Written as the data stands, with no stage undone: a copy, whose CRC says nothing.
    arc::MemberHeader asStored = header;
    if (!options.expandMembers) {
        asStored.method = arc::Stored;
    }
    common::StretchSource data(input, dataOffset, available);
    const arc::MemberResult result = arc::expandMember(w.archive, data, asStored, *out);
    row.checksum = options.expandMembers ? result.crc : common::ChecksumState::NotReached;
    const char* damage = nullptr;
    switch (result.outcome) {
        case arc::MemberOutcome::Expanded:
            if (result.crc == common::ChecksumState::Bad && options.expandMembers) {
                damage = MemberCrcError;
            }
            break;
        case arc::MemberOutcome::UnexpectedEof:
            damage = available < header.storedSize ? ArchiveMemberOutside : UnexpectedEnd;
            break;
        case arc::MemberOutcome::InvalidData:
            damage = InvalidCodeStream;
            break;
        case arc::MemberOutcome::UnsupportedMethod:
        case arc::MemberOutcome::UnsupportedWidth:
            damage = unsupportedMethod(w, header.method);  // not reached: refused above
            break;
        case arc::MemberOutcome::WriteFailed:
            break;  // the sink tells the output step
    }
    const bool dated = row.modificationTimeKnown;
    const std::int64_t recorded = row.modificationTime;
    finishExpansion(result.expanded, damage, row, output);
    row.modificationTimeKnown = dated;
    row.modificationTime = recorded;
    sink.addRow(row);
    return row.status;
}

Status expandArchive(Workspace& w, common::RandomAccessInput& input, Row& row,
                     const Options& options, OutputTarget& target, RowSink& sink) {
    const ArchiveWalk walk = walkArchive(input, [](const ArchiveMember&) {});
    row.error = archiveDamage(w, walk);
    row.status = row.error == nullptr ? Status::Ok : Status::Failed;
    sink.addRow(row);
    Status status = row.status;
    deriveFolder(w, row.path);
    walkArchive(input, [&](const ArchiveMember& member) {
        if (expandArchiveMember(w, input, row.path, member, options, target, sink) ==
            Status::Failed) {
            status = Status::Failed;
        }
    });
    return status;
}

}  // namespace

Status expandInput(Workspace& workspace, common::RandomAccessInput& input, const char* path,
                   const Options& options, OutputTarget& target, RowSink& sink) {
    std::array<std::uint8_t, DetectionSize> start{};
    const std::size_t count = input.readAt(0, start.data(), start.size());
    if (input.failed()) {
        Row row;
        row.path = path;
        row.compressed = input.size();
        row.error = CannotRead;
        sink.addRow(row);
        return row.status;
    }
    return expandInput(workspace, input, path, InputStart{start.data(), count}, options, target,
                       sink);
}

Status expandInput(Workspace& workspace, common::RandomAccessInput& input, const char* path,
                   const InputStart& start, const Options& options, OutputTarget& target,
                   RowSink& sink) {
    Workspace& w = workspace;
    Row row;
    row.path = path;
    row.compressed = input.size();
    row.format = detectFormat(start.bytes, start.count);

    OutputStep output(w, row, options, target);
    common::StretchSource whole(input, 0, input.size());
    switch (row.format) {
        case Format::Vimbled:
            expandVimbled(w, whole, row, output);
            break;
        case Format::Lzh:
            expandLzh(w, whole, row, options, output);
            break;
        case Format::Squeezed:
            expandSqueezed(w, whole, row, output);
            break;
        case Format::Library:
            return expandLibrary(w, input, row, options, target, sink);
        case Format::Archive:
            return expandArchive(w, input, row, options, target, sink);
        default:
            if (options.diskImages || options.diskFormat != nullptr) {
                Status status = Status::Failed;
                if (expandDiskImage(w, input, row, options, target, sink, status)) {
                    return status;
                }
            }
            if (options.skipUnknown) {
                row.status = Status::Skipped;
            } else {
                row.error = UnknownFormat;
            }
            break;
    }
    sink.addRow(row);
    return row.status;
}

Status expandContained(Workspace& workspace, common::RandomAccessInput& file, Row& row,
                       const Options& options, OutputTarget& target, RowSink& sink) {
    Workspace& w = workspace;
    std::array<std::uint8_t, DetectionSize> start{};
    const std::size_t count = file.readAt(0, start.data(), start.size());
    row.format = options.expandMembers ? detectFormat(start.data(), count) : Format::Stored;
    if (row.format == Format::Library || row.format == Format::Archive) {
        // Walked in place, into a folder of its own inside the disk's.
        w.nestedFolder = row.folder;
        w.nestedName = row.member;
        const Status status = row.format == Format::Library
                                  ? expandLibrary(w, file, row, options, target, sink)
                                  : expandArchive(w, file, row, options, target, sink);
        w.nestedFolder = nullptr;
        w.nestedName = nullptr;
        return status;
    }
    OutputStep output(w, row, options, target);
    common::StretchSource whole(file, 0, file.size());
    const bool dated = row.modificationTimeKnown;
    const std::int64_t recorded = row.modificationTime;
    switch (row.format) {
        case Format::Vimbled:
            expandVimbled(w, whole, row, output);
            break;
        case Format::Lzh:
            expandLzh(w, whole, row, options, output);
            break;
        case Format::Squeezed:
            expandSqueezed(w, whole, row, output);
            break;
        default:
            row.format = Format::Stored;
            copyStored(w, file, 0, file.size(), row, output);
            break;
    }
    if (dated && !row.modificationTimeKnown) {
        row.modificationTimeKnown = true;  // the disk's stamp, when the file records none
        row.modificationTime = recorded;
    }
    sink.addRow(row);
    return row.status;
}

}  // namespace expansion
