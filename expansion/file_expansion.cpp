#include "expansion/file_expansion.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "expansion/names.h"
#include "expansion/outcome_words.h"
#include "expansion/workspace.h"
#include "formats/arc/member_expansion.h"
#include "formats/lzh/file_expansion.h"
#include "formats/squeezed/file_expansion.h"
#include "formats/vimbled/file_expansion.h"

namespace expansion {

namespace {

// The name and stamp the file records.
void copyRecordedName(const common::FileResult& result, Row& row) {
    if (result.nameRead) {
        copyText(row.name, result.recordedName.data(), std::strlen(result.recordedName.data()));
        copyText(row.stamp, result.stamp.data(), std::strlen(result.stamp.data()));
        row.nameRead = true;
    }
}

// The end of a decoder's file: the outcome's words as a refusal, when no output was opened,
// or as damage to what was.
void finishFile(Workspace& w, Decoder decoder, const common::FileResult& result, Row& row,
                OutputStep& output) {
    const bool opened = output.opened() != nullptr;
    const char* words = outcomeWords(w, decoder, result, row, opened);
    if (!opened && words != nullptr) {
        row.error = words;
    }
    finishExpansion(result.expanded, opened ? words : nullptr, row, output);
}

void expandVimbled(Workspace& w, common::ByteSource& input, Row& row, OutputStep& output) {
    const common::FileResult result = vimbled::expandVimbledFile(w.vimbled, input, output);
    copyRecordedName(result, row);
    row.revisionRead = result.revisionRead;
    row.revision = result.significantRevision;
    row.checksum = result.checksum;
    // Decoding stopped short of the trailer: the two bytes read in its place say nothing.
    if (result.outcome == common::Outcome::UnexpectedEof ||
        result.outcome == common::Outcome::InvalidCodeStream) {
        row.checksum = common::ChecksumState::NotReached;
    }
    finishFile(w, Decoder::Vimbled, result, row, output);
}

void expandLzh(Workspace& w, common::ByteSource& input, Row& row, const Options& options,
               OutputStep& output) {
    w.lzh.recordFill = options.mode == Mode::Expand && options.recordFill;
    const common::FileResult result = lzh::expandLzhFile(w.lzh, input, output);
    copyRecordedName(result, row);
    // A refused revision is known, though the header's last bytes were not read.
    row.revisionRead = result.revisionRead;
    row.revision = result.significantRevision;
    row.checksum = result.checksum;
    finishFile(w, Decoder::Lzh, result, row, output);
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
    finishFile(w, Decoder::Squeezed, result, row, output);
}

}  // namespace

void setModificationTime(Row& row, const common::CalendarTime& when) {
    const std::optional<std::time_t> seconds = common::localTimeOf(when);
    if (seconds) {
        row.modificationTimeKnown = true;
        row.modificationTime = static_cast<std::int64_t>(*seconds);
    }
}

void expandFile(Workspace& w, Format format, common::ByteSource& bytes, Row& row,
                const Options& options, OutputStep& output) {
    switch (format) {
        case Format::Vimbled:
            expandVimbled(w, bytes, row, output);
            break;
        case Format::Lzh:
            expandLzh(w, bytes, row, options, output);
            break;
        case Format::Squeezed:
            expandSqueezed(w, bytes, row, output);
            break;
        default:
            break;  // no decoder of a file of its own
    }
}

void expandArchived(Workspace& w, common::ByteSource& bytes, const arc::MemberHeader& header,
                    bool asStored, bool cut, Row& row, OutputStep& output) {
    // Written as the data stands: the member as a stored one, whose expansion is its data.
    arc::MemberHeader& decoded = w.archived;
    decoded = header;
    if (asStored) {
        decoded.method = arc::Stored;
        decoded.originalSize = decoded.storedSize;
    }
    common::FileResult result = arc::expandMember(w.archive, bytes, decoded, output);
    if (asStored) {
        result.checksum = common::ChecksumState::NotReached;  // a copy's CRC says nothing
    }
    row.checksum = result.checksum;
    if (output.stoppedAtHeader() && result.outcome == common::Outcome::CannotCreate) {
        row.expandedKnown = true;  // the header records it
        row.expanded = decoded.originalSize;
    }
    if (cut && result.outcome == common::Outcome::UnexpectedEof) {
        finishExpansion(result.expanded, ArchiveMemberOutside, row, output);
        return;
    }
    finishFile(w, Decoder::Archive, result, row, output);
}

namespace {

// Steps that give every expansion to one sink.
class SinkSteps : public common::FileSteps {
  public:
    explicit SinkSteps(common::ByteSink& sink) : sink_(sink) {}
    common::ByteSink* createOutput(const char*) override { return &sink_; }

  private:
    common::ByteSink& sink_;
};

}  // namespace

common::FileResult decodeArchived(Workspace& w, common::ByteSource& bytes,
                                  const arc::MemberHeader& header, common::ByteSink& sink) {
    SinkSteps steps(sink);
    return arc::expandMember(w.archive, bytes, header, steps);
}

bool expandsToText(Workspace& w, Format format, common::RandomAccessInput& bytes,
                   const Options& options) {
    if (!options.text || options.mode != Mode::Expand) {
        return false;
    }
    TextJudge& judge = w.textJudge;
    judge.start(w.outputLeft);
    SinkSteps steps(judge);
    common::StretchSource whole(bytes, 0, bytes.size());
    switch (format) {
        case Format::Vimbled:
            vimbled::expandVimbledFile(w.vimbled, whole, steps);
            break;
        case Format::Lzh:
            // With the record fill it is written with, which is fill to drop.
            w.lzh.recordFill = options.recordFill;
            lzh::expandLzhFile(w.lzh, whole, steps);
            break;
        case Format::Squeezed:
            squeezed::expandSqueezedFile(w.squeezed, whole, steps);
            break;
        case Format::Stored: {
            std::uint64_t done = 0;
            while (done < bytes.size()) {
                const auto wanted = static_cast<std::size_t>(
                    std::min<std::uint64_t>(bytes.size() - done, StoredCopyBlockSize));
                if (bytes.readAt(done, w.copyBlock.data(), wanted) != wanted ||
                    !judge.write(w.copyBlock.data(), wanted)) {
                    return false;
                }
                done += wanted;
            }
            break;
        }
        default:
            return false;
    }
    return judge.isText();
}

bool decodesToText(Workspace& w, common::RandomAccessInput& bytes, const arc::MemberHeader& header,
                   const Options& options) {
    if (!options.text || options.mode != Mode::Expand) {
        return false;
    }
    w.textJudge.start(w.outputLeft);
    common::StretchSource data(bytes, 0, bytes.size());
    decodeArchived(w, data, header, w.textJudge);
    return w.textJudge.isText();
}

void copyStored(Workspace& w, common::RandomAccessInput& bytes, Row& row, OutputStep& output,
                const char* damage) {
    const std::uint64_t length = bytes.size();
    common::ByteSink* sink = output.open(row.member);
    if (sink == nullptr) {
        if (output.stoppedAtHeader()) {
            row.expandedKnown = true;  // a stored member's size is its extent's
            row.expanded = length;
        }
        row.status = noStreamStatus(row, output);
        return;
    }
    std::uint64_t done = 0;
    while (done < length) {
        const auto wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(length - done, StoredCopyBlockSize));
        if (bytes.readAt(done, w.copyBlock.data(), wanted) != wanted) {
            damage = CopyBlockError;
            break;
        }
        if (!sink->write(w.copyBlock.data(), wanted)) {
            done += sink->takenOfShortWrite();  // the output step tells why
            break;
        }
        done += wanted;
    }
    row.expandedKnown = true;
    row.expanded = done;
    output.finish(damage);
}

}  // namespace expansion
