#include "cpmx/expansion.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "common/byte_stream.h"
#include "common/calendar.h"
#include "common/file_steps.h"
#include "cpmx/names.h"
#include "formats/arc/member_expansion.h"
#include "formats/lzh/file_expansion.h"
#include "formats/squeezed/file_expansion.h"
#include "formats/vimbled/file_expansion.h"

namespace cpmx {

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
constexpr const char* NoNullDevice = "cannot open the null device";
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

#ifdef _WIN32
constexpr const char* NullDeviceName = "NUL";
#else
constexpr const char* NullDeviceName = "/dev/null";
#endif
// A buffer of our own: the C library takes the size of a buffer it allocates itself as no more
// than a hint.
constexpr std::size_t NullSinkBufferSize = common::blockSize(65536, 79);

// What the layer keeps between inputs: the null device that tests and listings expand into,
// opened once for the run, and the text of the last message that names something.
struct ExpansionState {
    std::FILE* nullSink = nullptr;
    std::string message;
    std::string memberMessage;  // a member's own message, beside the library's
    std::array<char, RecordedTextLimit + 1> folder{};  // the folder of a library's members
    LibraryEntry entry;                                // the member being expanded
    // One per job once the jobs come
    arc::MemberState archiveState;                            // a member of an archive, expanded
    arc::MemberHeader archived;                               // its header
    std::array<char, arc::NameFieldSize + 1> archivedName{};  // its name, bit 7 cleared
    std::string archiveMessage;
    std::array<std::uint8_t, StoredCopyBlockSize> copyBlock{};
    std::array<char, NullSinkBufferSize> nullSinkBuffer{};
    lbr::LibraryReader libraryReader{};
};

ExpansionState expansionState;

std::FILE* nullSink() {
    if (expansionState.nullSink == nullptr) {
        expansionState.nullSink = std::fopen(NullDeviceName, "wb");
        if (expansionState.nullSink != nullptr) {
            std::setvbuf(expansionState.nullSink, expansionState.nullSinkBuffer.data(), _IOFBF,
                         expansionState.nullSinkBuffer.size());
        }
    }
    return expansionState.nullSink;
}

const char* revisionRefusal(std::uint8_t revision) {
    static constexpr char HexDigits[] = "0123456789ABCDEF";
    expansionState.message = "unsupported payload revision 0x";
    expansionState.message += HexDigits[revision >> 4];
    expansionState.message += HexDigits[revision & 0x0F];
    return expansionState.message.c_str();
}

const char* nameRefusal(const char* outputName) {
    expansionState.message = "refused output name \"";
    appendShown(expansionState.message, outputName);
    expansionState.message += '"';
    return expansionState.message.c_str();
}

void copyText(std::array<char, RecordedTextLimit + 1>& to, const char* from, std::size_t length) {
    const std::size_t kept = length < RecordedTextLimit ? length : RecordedTextLimit;
    std::memcpy(to.data(), from, kept);
    to[kept] = '\0';
}

// The part both formats share once a decoder has derived its output name: the name made safe
// and checked, then a stream from the target (or the null sink when nothing is written).
class OutputStep {
  public:
    OutputStep(Row& row, const Options& options, OutputTarget& target)
        : row_(row), options_(options), target_(target) {}

    std::FILE* open(const char* derivedName) {
        copyText(row_.outputName, derivedName, std::strlen(derivedName));
        makeNameSafe(row_.outputName.data());
        if (options_.mode == Mode::List && options_.headersOnly) {
            headerOnly_ = true;  // the header is read; the decoder stops before its payload
            return nullptr;
        }
        if (options_.mode != Mode::Expand) {
            std::FILE* sink = nullSink();
            if (sink == nullptr) {
                row_.error = NoNullDevice;
            }
            return watched(sink);
        }
        if (options_.namesFiles && refusesOutputName(row_.outputName.data())) {
            row_.error = nameRefusal(row_.outputName.data());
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
    void finish(std::FILE* stream, const char* damage) {
        bool writeFailed = false;
        if (stream != nullptr && stream != underWatch_) {
            // The watch's own stream: its bytes are passed on, then the stream it was given
            // is finished as any other.
            writeFailed = std::ferror(stream) != 0;
            writeFailed = !options_.watch->endWatch(stream) || writeFailed;
            stream = underWatch_;
        }
        writeFailed = (stream != nullptr && std::ferror(stream) != 0) || writeFailed;
        if (output_ != nullptr) {
            const char* failure = nullptr;
            if (!target_.finishOutput(row_, !writeFailed, failure)) {
                writeFailed = true;
                row_.error = failure;
            }
            if (writeFailed) {
                row_.output = nullptr;
            }
        } else if (stream != nullptr) {
            std::clearerr(stream);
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
    std::FILE* watched(std::FILE* stream) {
        underWatch_ = stream;
        return stream != nullptr && options_.watch != nullptr ? options_.watch->watch(stream)
                                                              : stream;
    }

    Row& row_;
    const Options& options_;
    OutputTarget& target_;
    std::FILE* output_ = nullptr;      // the target's stream, once it gave one
    std::FILE* underWatch_ = nullptr;  // the stream given to the watch (or the one used)
    bool headerOnly_ = false;
};

// The status of a file that got no stream: clean when only its header was to be read, left
// alone when the target says so, else failed.
Status noStreamStatus(const Row& row, const OutputStep& output) {
    if (output.stoppedAtHeader()) {
        return row.error == nullptr ? Status::Ok : Status::Failed;
    }
    return row.status == Status::Skipped ? Status::Skipped : Status::Failed;
}

// The end of every format's expansion: a file that never got a stream has failed with the
// row's message; one that did has its count and is finished as `damage` says.
void finishExpansion(std::FILE* stream, std::uint64_t expanded, const char* damage, Row& row,
                     OutputStep& output) {
    if (stream == nullptr) {
        row.status = noStreamStatus(row, output);
        return;
    }
    row.expandedKnown = true;
    row.expanded = expanded;
    output.finish(stream, damage);
}

class VimbledSteps : public common::FileSteps {
  public:
    explicit VimbledSteps(OutputStep& output) : output_(output) {}
    common::ByteSink* createOutput(const char* outputName) override {
        stream_ = output_.open(outputName);
        if (stream_ == nullptr) {
            return nullptr;
        }
        sink_.emplace(stream_);
        return &*sink_;
    }
    std::FILE* stream() const { return stream_; }

  private:
    OutputStep& output_;
    std::FILE* stream_ = nullptr;
    std::optional<common::StreamSink> sink_;
};

// One per job once the jobs come
constinit devim::CodecState codecState{};

void expandVimbled(common::ByteSource& input, Row& row, OutputStep& output) {
    VimbledSteps steps(output);
    const common::FileResult result = devim::expandVimbledFile(codecState, input, steps);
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
            row.error = revisionRefusal(row.revision);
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
    finishExpansion(steps.stream(), result.expanded, damage, row, output);
}

// One per job once the jobs come
constinit torvex::LzhState lzhState{};

class LzhSteps : public common::FileSteps {
  public:
    explicit LzhSteps(OutputStep& output) : output_(output) {}
    common::ByteSink* createOutput(const char* outputName) override {
        stream_ = output_.open(outputName);
        if (stream_ == nullptr) {
            return nullptr;
        }
        sink_.emplace(stream_);
        return &*sink_;
    }
    std::FILE* stream() const { return stream_; }

  private:
    OutputStep& output_;
    std::FILE* stream_ = nullptr;
    std::optional<common::StreamSink> sink_;
};

// The LZH file that `input` holds from where it stands, at most `limit` bytes of it.
void expandLzh(std::FILE* input, std::uint64_t limit, Row& row, const Options& options,
               OutputStep& output) {
    LzhSteps steps(output);
    lzhState.recordFill = options.mode == Mode::Expand && options.recordFill;
    common::StreamSource source(input, limit);
    const common::FileResult result = torvex::expandLzhFile(lzhState, source, steps);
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
            if (steps.stream() == nullptr) {
                row.error = HeaderCut;
            } else {
                damage = UnexpectedEnd;
            }
            break;
        case common::Outcome::UnsupportedRevision:
            row.error = revisionRefusal(row.revision);
            break;
        case common::Outcome::Expanded:
            if (result.checksum == common::ChecksumState::Bad) {
                damage = ChecksumError;
            }
            break;
        default:
            break;  // CannotCreate: the output step has said why; WriteError: the stream's
                    // error indicator tells the output step
    }
    finishExpansion(steps.stream(), result.expanded, damage, row, output);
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

class SqueezedSteps : public common::FileSteps {
  public:
    explicit SqueezedSteps(OutputStep& output) : output_(output) {}
    common::ByteSink* createOutput(const char* outputName) override {
        stream_ = output_.open(outputName);
        if (stream_ == nullptr) {
            return nullptr;
        }
        sink_.emplace(stream_);
        return &*sink_;
    }
    std::FILE* stream() const { return stream_; }

  private:
    OutputStep& output_;
    std::FILE* stream_ = nullptr;
    std::optional<common::StreamSink> sink_;
};

// One per job once the jobs come
squeeze::SqueezedState squeezedState;

void expandSqueezed(std::FILE* input, std::uint64_t limit, Row& row, OutputStep& output) {
    SqueezedSteps steps(output);
    common::StreamSource source(input, limit);
    const common::FileResult result = squeeze::expandSqueezedFile(squeezedState, source, steps);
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
            if (steps.stream() == nullptr) {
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
            row.error = nameRefusal(row.outputName.data());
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
    finishExpansion(steps.stream(), result.expanded, damage, row, output);
}

// A member written as it is stored: its bytes copied in blocks.
void copyStored(std::FILE* library, const lbr::MemberExtent& extent, Row& row, OutputStep& output) {
    std::FILE* stream = output.open(row.member);
    if (stream == nullptr) {
        if (output.stoppedAtHeader()) {
            row.expandedKnown = true;  // a stored member's size is its extent's
            row.expanded = extent.inside;
        }
        row.status = noStreamStatus(row, output);
        return;
    }
    const char* damage = nullptr;
    std::uint64_t done = 0;
    if (std::fseek(library, static_cast<long>(extent.offset), SEEK_SET) != 0) {
        damage = CopyBlockError;
    }
    while (damage == nullptr && done < extent.inside) {
        const auto wanted = static_cast<std::size_t>(
            std::min<std::uint64_t>(extent.inside - done, StoredCopyBlockSize));
        if (std::fread(expansionState.copyBlock.data(), 1, wanted, library) != wanted) {
            damage = CopyBlockError;
            break;
        }
        std::fwrite(expansionState.copyBlock.data(), 1, wanted, stream);
        done += wanted;
    }
    row.expandedKnown = true;
    row.expanded = done;
    output.finish(stream, damage);
}

// The folder a library's members go into: the library's file name without its extension
// (the whole name when that leaves nothing), made safe as an output name is.
void deriveFolder(const char* path) {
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
    copyText(expansionState.folder, name, length);
    makeNameSafe(expansionState.folder.data());
    makeNameVisible(expansionState.folder.data());
}

// One active member: its CRC, its extent, and its bytes expanded by their own format or
// written as stored.
Status expandMember(std::FILE* library, common::RandomAccessInput& libraryInput, std::uint64_t size,
                    const char* path, const Options& options, OutputTarget& target, RowSink& sink) {
    const LibraryEntry& entry = expansionState.entry;
    Row row;
    row.path = path;
    row.member = entry.name.data();
    row.folder = expansionState.folder.data();
    row.entry = &entry;
    const lbr::MemberExtent extent = lbr::memberExtent(entry, size);
    row.compressed = extent.length;
    row.memberCrc = lbr::testMemberCrc(expansionState.libraryReader, libraryInput, entry);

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
    std::size_t count = 0;
    if (std::fseek(library, static_cast<long>(extent.offset), SEEK_SET) == 0) {
        count = std::fread(
            start.data(), 1,
            static_cast<std::size_t>(std::min<std::uint64_t>(extent.inside, DetectionSize)),
            library);
    }
    row.format = options.expandMembers ? detectFormat(start.data(), count) : Format::Stored;
    if (row.format == Format::None || isContainer(row.format)) {
        row.format = Format::Stored;  // a library or archive inside a library is kept as it is
    }

    OutputStep output(row, options, target);
    switch (row.format) {
        case Format::Squeezed:
            if (std::fseek(library, static_cast<long>(extent.offset), SEEK_SET) == 0) {
                expandSqueezed(library, extent.inside, row, output);
            } else {
                row.error = CopyBlockError;
            }
            break;
        case Format::Vimbled:
            if (std::fseek(library, static_cast<long>(extent.offset), SEEK_SET) == 0) {
                common::StreamSource member(library, extent.inside);
                expandVimbled(member, row, output);
            } else {
                row.error = CopyBlockError;
            }
            break;
        case Format::Lzh:
            // Read in place: the member's bytes, and nothing of the library after them.
            if (std::fseek(library, static_cast<long>(extent.offset), SEEK_SET) == 0) {
                expandLzh(library, extent.inside, row, options, output);
            } else {
                row.error = CopyBlockError;
            }
            break;
        default:
            copyStored(library, extent, row, output);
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
            expansionState.memberMessage = finding;
            expansionState.memberMessage += "; ";
            expansionState.memberMessage += row.error;
            row.error = expansionState.memberMessage.c_str();
        } else {
            row.error = finding;
        }
        row.status = Status::Failed;
    }
    sink.addRow(row);
    return row.status;
}

Status expandLibrary(std::FILE* input, Row& row, const Options& options, OutputTarget& target,
                     RowSink& sink) {
    common::StreamInput libraryInput(input, row.compressed);
    lbr::LibraryDirectory directory;
    if (!lbr::readDirectory(expansionState.libraryReader, libraryInput, directory)) {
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
    deriveFolder(row.path);
    for (std::uint32_t index = 1; index < directory.entryCount; ++index) {
        LibraryEntry& entry = expansionState.entry;
        if (!lbr::readEntry(libraryInput, index, entry) ||
            entry.status == lbr::EntryStatus::Unused) {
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
        if (expandMember(input, libraryInput, row.compressed, row.path, options, target, sink) ==
            Status::Failed) {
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
ArchiveWalk walkArchive(std::FILE* input, std::uint64_t size, Visit&& visit) {
    ArchiveWalk walk;
    std::uint64_t offset = 0;
    while (offset < size) {
        arc::MemberHeader header;
        const arc::HeaderRead read = arc::readHeaderAt(input, offset, size, header);
        if (read == arc::HeaderRead::End) {
            break;
        }
        if (read == arc::HeaderRead::Cut) {
            walk.headerCut = true;
            break;
        }
        // A header whose name field is not a name is damage as well.
        if (read != arc::HeaderRead::Member || !plausibleName(header)) {
            const std::uint64_t next = arc::findNextHeader(input, offset, size);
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

const char* archiveDamage(const ArchiveWalk& walk) {
    std::string& message = expansionState.archiveMessage;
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

const char* unsupportedMethod(std::uint8_t method) {
    expansionState.message = "unsupported method " + std::to_string(method);
    return expansionState.message.c_str();
}

// One member of an archive, its header read by the walk.
Status expandArchiveMember(std::FILE* input, std::uint64_t size, const char* path,
                           const ArchiveMember& found, const Options& options, OutputTarget& target,
                           RowSink& sink) {
    arc::MemberHeader& header = expansionState.archived;
    header = found.header;
    std::array<char, arc::NameFieldSize + 1>& name = expansionState.archivedName;
    for (std::size_t k = 0; k < name.size(); ++k) {
        name[k] = static_cast<char>(header.name[k] & 0x7F);
    }
    Row row;
    row.path = path;
    row.member = name.data();
    row.folder = expansionState.folder.data();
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
        row.error = unsupportedMethod(header.method);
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
    if (std::fseek(input, static_cast<long>(dataOffset), SEEK_SET) != 0) {
        row.error = CopyBlockError;
        row.status = Status::Failed;
        sink.addRow(row);
        return row.status;
    }
    if (row.format == Format::Lzw12) {
        const int width = std::fgetc(input);
        if (width != EOF && width != 12) {
            expansionState.message = "unsupported code width " + std::to_string(width);
            row.error = expansionState.message.c_str();
            row.status = Status::Failed;
            sink.addRow(row);
            return row.status;
        }
        std::fseek(input, static_cast<long>(dataOffset), SEEK_SET);
    }

    OutputStep output(row, options, target);
    std::FILE* stream = output.open(name.data());
    if (stream == nullptr) {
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
    common::StreamSink out(stream);
    common::StreamSource data(input, available);
    const arc::MemberResult result =
        arc::expandMember(expansionState.archiveState, data, asStored, out);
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
            damage = unsupportedMethod(header.method);  // not reached: refused above
            break;
        case arc::MemberOutcome::WriteFailed:
            break;  // the stream's error indicator tells the output step
    }
    const bool dated = row.modificationTimeKnown;
    const std::int64_t recorded = row.modificationTime;
    finishExpansion(stream, result.expanded, damage, row, output);
    row.modificationTimeKnown = dated;
    row.modificationTime = recorded;
    sink.addRow(row);
    return row.status;
}

Status expandArchive(std::FILE* input, Row& row, const Options& options, OutputTarget& target,
                     RowSink& sink) {
    const ArchiveWalk walk = walkArchive(input, row.compressed, [](const ArchiveMember&) {});
    row.error = archiveDamage(walk);
    row.status = row.error == nullptr ? Status::Ok : Status::Failed;
    sink.addRow(row);
    Status status = row.status;
    deriveFolder(row.path);
    walkArchive(input, row.compressed, [&](const ArchiveMember& member) {
        if (expandArchiveMember(input, row.compressed, row.path, member, options, target, sink) ==
            Status::Failed) {
            status = Status::Failed;
        }
    });
    return status;
}

}  // namespace

Status expandInput(std::FILE* input, std::uint64_t compressed, const char* path,
                   const Options& options, OutputTarget& target, RowSink& sink) {
    std::array<std::uint8_t, DetectionSize> start{};
    const std::size_t count = std::fread(start.data(), 1, start.size(), input);
    if (std::ferror(input) != 0 || std::fseek(input, 0, SEEK_SET) != 0) {
        Row row;
        row.path = path;
        row.compressed = compressed;
        row.error = CannotRead;
        sink.addRow(row);
        return row.status;
    }
    return expandInput(input, compressed, path, InputStart{start.data(), count}, options, target,
                       sink);
}

Status expandInput(std::FILE* input, std::uint64_t compressed, const char* path,
                   const InputStart& start, const Options& options, OutputTarget& target,
                   RowSink& sink) {
    Row row;
    row.path = path;
    row.compressed = compressed;
    row.format = detectFormat(start.bytes, start.count);

    OutputStep output(row, options, target);
    switch (row.format) {
        case Format::Vimbled: {
            common::StreamSource source(input, common::UnknownLength);
            expandVimbled(source, row, output);
            break;
        }
        case Format::Lzh:
            expandLzh(input, common::UnknownLength, row, options, output);
            break;
        case Format::Squeezed:
            expandSqueezed(input, common::UnknownLength, row, output);
            break;
        case Format::Library:
            return expandLibrary(input, row, options, target, sink);
        case Format::Archive:
            return expandArchive(input, row, options, target, sink);
        default:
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

}  // namespace cpmx
