#include "cpmx/report.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "common/calendar.h"
#include "cpmx/platform.h"
#include "expansion/disk_expansion.h"
#include "expansion/json.h"
#include "expansion/names.h"

namespace cpmx {

namespace {

constexpr const char* UnknownFormatSkipped =
    "not a vimbled, LZH or squeezed file, an LBR library, an ARC archive or a CP/M disk image";
constexpr const char* DeletedMemberSkipped = "deleted";
constexpr const char* EmptyFile = "empty file";
// How a member whose recorded name is empty is named in a line.
constexpr const char* NamelessMember = "(a member with no name)";
constexpr std::size_t DefaultColumns = 80;  // of a terminal that does not tell its width
constexpr auto ProgressInterval = std::chrono::milliseconds(100);

const char* checkWord(common::ChecksumState checksum) {
    switch (checksum) {
        case common::ChecksumState::Ok:
            return "ok";
        case common::ChecksumState::Bad:
            return "bad";
        case common::ChecksumState::Absent:
            return "absent";
        case common::ChecksumState::NotReached:
            return "-";
    }
    return "-";
}

// ": MEMBER" after a library's path, for a row of one of its members.
void appendMember(std::string& line, const expansion::Row& row) {
    if (row.member != nullptr) {
        line += ": ";
        expansion::appendShown(line, row.member[0] != '\0' ? row.member : NamelessMember);
    }
}

// An input with no byte at all, of no format: an empty file, said as such.
bool isEmptyInput(const expansion::Row& row) {
    return row.member == nullptr && row.format == expansion::Format::None && row.compressed == 0 &&
           (row.error == nullptr || std::strcmp(row.error, UnknownFormatSkipped) == 0);
}

// "YYYY-MM-DD hh:mm:ss" of a day read into `when` and the MS-DOS time recorded beside it
// (midnight when it records none, or one that is no time), or "-" when no day was read.
std::string dateText(bool dayRead, common::CalendarTime when, std::uint16_t time) {
    if (!dayRead) {
        return "-";
    }
    if (time == 0 || !common::readDosTime(time, when)) {
        when.hour = when.minute = when.second = 0;
    }
    char text[20];
    common::formatCalendarTime(when, text);
    return text;
}

// A library member's date and time as its entry records them: days since 31 December 1977.
std::string entryDate(std::uint16_t days, std::uint16_t time) {
    common::CalendarTime when;
    return dateText(common::readCpmDate(days, when), when, time);
}

// An archive member's date and time as its header records them: MS-DOS forms, 0 for none.
std::string archiveDate(std::uint16_t date, std::uint16_t time) {
    common::CalendarTime when;
    return dateText(date != 0 && common::readDosDate(date, when), when, time);
}

}  // namespace

Reporter::Reporter(const Settings& settings, std::size_t files, bool progressAllowed)
    : settings_(settings),
      // -v lines go to standard error when standard output carries data, JSON or a listing.
      verboseStream_(settings.json || settings.toStandardOutput ||
                             settings.mode == expansion::Mode::List
                         ? stderr
                         : stdout),
      progress_(progressAllowed && files > 1 && !settings.quiet && !settings.toStandardOutput &&
                !settings.json),
      files_(files) {}

void Reporter::clearProgress() {
    if (progressShown_) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        progressShown_ = false;
        setProgressShown(false);
    }
}

namespace {

// The columns `text` takes, reckoning each character beyond ASCII as two, so that a wide one
// never overflows the line; and the bytes of its longest start, and of its longest end, that
// take at most `columns`, cut only between characters.
bool startsCharacter(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

std::size_t columnsOf(char c) {
    return static_cast<unsigned char>(c) < 0x80 ? 1 : 2;
}

std::size_t widthOf(const std::string& text) {
    std::size_t width = 0;
    for (const char c : text) {
        width += startsCharacter(c) ? columnsOf(c) : 0;
    }
    return width;
}

std::size_t startFitting(const std::string& text, std::size_t columns) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (startsCharacter(text[i])) {
            width += columnsOf(text[i]);
            if (width > columns) {
                return i;
            }
        }
    }
    return text.size();
}

std::size_t endFitting(const std::string& text, std::size_t columns) {
    std::size_t width = 0;
    std::size_t start = text.size();
    for (std::size_t i = text.size(); i > 0; --i) {
        if (startsCharacter(text[i - 1])) {
            if (width + columnsOf(text[i - 1]) > columns) {
                break;
            }
            width += columnsOf(text[i - 1]);
            start = i - 1;
        }
    }
    return text.size() - start;
}

}  // namespace

namespace {

// A count of bytes as the progress line shows it: "N bytes" below 1 KiB, else in KiB, MiB or
// GiB with one decimal, cut rather than rounded, so that it never shows more than there is.
std::string sizeText(std::uint64_t bytes) {
    constexpr std::uint64_t Kibi = 1024;
    if (bytes < Kibi) {
        return std::to_string(bytes) + " bytes";
    }
    const char* unit = "KiB";
    std::uint64_t scale = Kibi;
    if (bytes >= Kibi * Kibi * Kibi) {
        unit = "GiB";
        scale = Kibi * Kibi * Kibi;
    } else if (bytes >= Kibi * Kibi) {
        unit = "MiB";
        scale = Kibi * Kibi;
    }
    const std::uint64_t tenths = bytes / scale * 10 + bytes % scale * 10 / scale;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + unit;
}

}  // namespace

void Reporter::drawProgress(bool force) {
    if (!progress_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!force && drawnOnce_ && now - lastDrawn_ < ProgressInterval) {
        return;
    }
    lastDrawn_ = now;
    drawnOnce_ = true;
    // The line stays within the terminal's width less one column, so that it never wraps
    // (a wrapped line would leave rows behind that the next redraw cannot clear).
    const std::size_t columns = terminalColumns(stderr);
    const std::size_t width = (columns != 0 ? columns : DefaultColumns) - 1;
    std::string counts = std::to_string(filesDone_);
    counts += '/';
    counts += std::to_string(files_);
    counts += " files, ";
    counts += sizeText(bytesExpanded_ + bytesInFile_);
    counts += "  ";
    shown_.clear();
    expansion::appendShown(shown_, currentPath_.c_str());
    line_.assign(1, '\r');
    if (counts.size() >= width) {
        line_.append(counts, 0, width);
    } else {
        line_ += counts;
        const std::size_t room = width - counts.size();
        if (widthOf(shown_) <= room) {
            line_ += shown_;
        } else if (room > 3) {
            // The name is cut in its middle, so that both its folder and its end stay in
            // sight.
            const std::size_t tail = (room - 3) / 2;
            const std::size_t head = room - 3 - tail;
            line_.append(shown_, 0, startFitting(shown_, head));
            line_ += "...";
            const std::size_t kept = endFitting(shown_, tail);
            line_.append(shown_, shown_.size() - kept, kept);
        }
    }
    line_ += "\033[K";
    std::fputs(line_.c_str(), stderr);
    std::fflush(stderr);
    progressShown_ = true;
    setProgressShown(true);
}

void Reporter::bytesWritten(void* context, std::uint64_t written) {
    auto* reporter = static_cast<Reporter*>(context);
    reporter->bytesInFile_ = written;
    reporter->drawProgress(false);
}

common::ByteSink* Reporter::watch(common::ByteSink* sink) {
    bytesInFile_ = 0;
    passing_.start(sink, bytesWritten, this);
    return &passing_;
}

void Reporter::endWatch(common::ByteSink* /*watched*/) {
    bytesInFile_ = 0;
}

void Reporter::setBytesUnderWay(std::uint64_t bytes) {
    bytesInFile_ = bytes;
    drawProgress(false);
}

void Reporter::beginFile(const std::string& path) {
    currentPath_ = path;
    drawProgress(false);
}

void Reporter::reportItem(const std::string& path, ItemKind kind, const char* reason, int error) {
    expansion::Row row;
    row.path = path.c_str();
    if (kind == ItemKind::Skip) {
        row.status = expansion::Status::Skipped;
        skipReason_ = reason;
    } else {
        message_ = reason;
        if (error != 0) {
            message_ += ": ";
            message_ += errorText(error);
        }
        row.error = message_.c_str();
    }
    addRow(row);
}

void Reporter::reportProblem(const std::string& subject, const char* what) {
    clearProgress();
    line_ = "cpmx: ";
    expansion::appendShown(line_, subject.c_str());
    line_ += ": ";
    line_ += what;
    line_ += '\n';
    std::fputs(line_.c_str(), stderr);
    anyFailed_ = true;
}

void Reporter::notice(const std::string& subject, const char* what) {
    clearProgress();
    line_ = "cpmx: ";
    expansion::appendShown(line_, subject.c_str());
    line_ += ": ";
    line_ += what;
    line_ += '\n';
    std::fputs(line_.c_str(), stderr);
}

void Reporter::writeListing(const expansion::Row& row) {
    char revision[8] = "-";
    if (row.revisionRead) {
        std::snprintf(revision, sizeof revision, "0x%02X", row.revision);
    }
    char expanded[24] = "-";
    if (row.expandedKnown) {
        std::snprintf(expanded, sizeof expanded, "%" PRIu64, row.expanded);
    }
    std::string name;
    if (row.nameRead) {
        expansion::appendShown(name, row.name.data());
        if (row.stamp[0] != '\0' && row.stamp[0] != '[') {
            name += ' ';  // a date stamp, not a bracketed one of the name field
        }
        expansion::appendShown(name, row.stamp.data());
    }
    if (name.empty()) {
        name.assign(1, '-');  // not read, or recorded empty: the column is never blank
    }
    line_.clear();
    expansion::appendShown(line_, row.path);
    if (row.entry != nullptr) {
        // A member: its name, sectors, CRC and dates, from its directory entry.
        appendMember(line_, row);
        line_ += "  " + std::to_string(row.entry->sectorCount) +
                 (row.entry->sectorCount == 1 ? " sector, crc " : " sectors, crc ");
        line_ += checkWord(row.memberCrc);
        line_ += ", changed " + entryDate(row.entry->changedDate, row.entry->changedTime);
        line_ += ", created " + entryDate(row.entry->createdDate, row.entry->createdTime);
        if (row.status == expansion::Status::Skipped) {
            line_ += ", deleted";
        }
    } else if (row.archived != nullptr) {
        // An archive member: its name, method and date, from its header.
        appendMember(line_, row);
        line_ += "  method " + std::to_string(row.archived->method) + ", dated " +
                 archiveDate(row.archived->date, row.archived->time);
        if (row.status == expansion::Status::Skipped) {
            line_ += ", not a file";
        }
    } else if (row.disk.file) {
        // A file on a disk image: its user, attributes, records and stamps, from the directory.
        appendMember(line_, row);
        line_ += row.disk.erased
                     ? "  erased, confidence " + std::to_string(row.disk.confidence) + "%, "
                     : "  user " + std::to_string(row.disk.user) + ", ";
        line_ += std::string() + std::to_string(row.disk.records) +
                 (row.disk.records == 1 ? " record" : " records");
        const std::string attributes = expansion::attributeWords(row.disk.attributes);
        if (!attributes.empty()) {
            line_ += ", " + attributes;
        }
        char text[20];
        if (expansion::stampText(row.disk.created, text)) {
            line_ += std::string(", created ") + text;
        }
        if (expansion::stampText(row.disk.updated, text)) {
            line_ += std::string(", updated ") + text;
        }
        if (expansion::stampText(row.disk.accessed, text)) {
            line_ += std::string(", accessed ") + text;
        }
    } else if (row.disk.image && row.disk.diskFormat[0] != '\0') {
        // A disk image: the format read, how sure, and its label.
        line_ += "  disk format ";
        line_ += row.disk.diskFormat.data();
        if (row.disk.rival[0] != '\0') {
            line_ += " or ";
            line_ += row.disk.rival.data();
        } else {
            line_ += ", confidence " + std::to_string(row.disk.confidence) + "%";
        }
        if (row.disk.label[0] != '\0') {
            line_ += ", label ";
            expansion::appendShown(line_, row.disk.label.data());
        }
    }
    if (!listingBegun_) {
        listingBegun_ = true;
        char heading[96];
        std::snprintf(heading, sizeof heading, "%-8s %-5s %10s %10s  %-7s %s  %s\n", "format",
                      "rev", "compressed", "expanded", "check", "name", "path");
        writeOut(heading);
    }
    // The totals: the bytes of the files themselves (a library's members lie inside it) and
    // of every expansion, known only when each one is.
    if (row.member == nullptr) {
        ++listedFiles_;
        listedCompressed_ += row.compressed;
    }
    if (!expansion::isContainer(row.format) && row.status != expansion::Status::Skipped) {
        listedExpanded_ += row.expanded;
        listedExpandedKnown_ = listedExpandedKnown_ && row.expandedKnown;
    }
    const char* format = expansion::formatName(row.format);
    char head[64];
    std::snprintf(head, sizeof head, "%-8s %-5s %10" PRIu64 " %10s  %-7s ",
                  format != nullptr ? format : "-", revision, row.compressed, expanded,
                  checkWord(row.checksum));
    std::string listing = head;
    listing += name;
    listing += "  ";
    listing += line_;
    listing += '\n';
    writeOut(listing);
}

void Reporter::writeVerbose(const expansion::Row& row) {
    line_.clear();
    expansion::appendShown(line_, row.path);
    appendMember(line_, row);
    switch (row.status) {
        case expansion::Status::Skipped:
            line_ += ": skipped, ";
            line_ += skipReason(row);
            break;
        case expansion::Status::Failed:
            if (settings_.mode == expansion::Mode::List) {
                return;  // the listing line and the message say it
            }
            line_ += ": failed";
            if (row.disk.salvaged) {
                line_ += ", salvaged: " + expansion::salvageWords(row.disk);
                if (row.output != nullptr) {
                    line_ += " -> ";
                    expansion::appendShown(line_, row.output);
                }
            }
            break;
        case expansion::Status::Ok:
            if (settings_.mode == expansion::Mode::List) {
                return;
            }
            if (expansion::isContainer(row.format)) {
                // Its members follow, each on a line of its own.
                line_ += row.format == expansion::Format::Library ? ": library"
                         : row.format == expansion::Format::Disk  ? ": disk image, format "
                                                                  : ": archive";
                if (row.format == expansion::Format::Disk) {
                    line_ += row.disk.diskFormat.data();
                    line_ += ", confidence " + std::to_string(row.disk.confidence) + "%";
                    if (row.disk.note != nullptr) {
                        line_ += std::string(" (") + row.disk.note + ")";
                    }
                }
                if (row.membersFolder != nullptr) {
                    line_ += " -> ";
                    expansion::appendShown(line_, row.membersFolder);
                    line_ += "/";
                }
            } else if (settings_.mode == expansion::Mode::Test) {
                line_ += ": ok";
            } else if (row.output == nullptr) {
                line_ += " -> standard output";
            } else {
                line_ += " -> ";
                expansion::appendShown(line_, row.output);
                if (row.renamed) {
                    line_ += " (renamed: the recorded name is refused)";
                }
                if (row.numbered) {
                    line_ += " (numbered: the name is taken)";
                }
            }
            if (row.text && !expansion::isContainer(row.format)) {
                line_ += " (text)";
            }
            break;
    }
    if (row.disk.deletedSectors > 0) {
        // Read as data, as it is; said, for whoever wonders what the mark meant.
        line_ += row.disk.deletedSectors == 1
                     ? std::string(" (a sector marked as deleted data, read as data: ")
                     : " (" + std::to_string(row.disk.deletedSectors) +
                           " sectors marked as deleted data, read as data; the first: ";
        line_ += row.disk.deletedPlace.data();
        line_ += ')';
    }
    line_ += '\n';
    if (verboseStream_ == stdout) {
        writeOut(line_);
    } else {
        std::fputs(line_.c_str(), verboseStream_);
    }
}

void Reporter::writeOut(const std::string& line) {
    // Each line goes out whole and at once, so that in a log that takes both streams the
    // lines of standard output and the messages of standard error keep the order of events.
    if (outputFailed_) {
        return;
    }
    errno = 0;
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() ||
        std::fflush(stdout) != 0) {
        outputFailed_ = true;
        outputError_ = errno;
    }
}

const char* Reporter::skipReason(const expansion::Row& row) const {
    return row.error != nullptr     ? row.error
           : row.member != nullptr  ? DeletedMemberSkipped
           : skipReason_ != nullptr ? skipReason_
                                    : UnknownFormatSkipped;
}

void Reporter::addRow(const expansion::Row& given) {
    expansion::Row empty;
    // (A skip that reportItem gives has its reason already: it was never read.)
    if (isEmptyInput(given) && given.status != expansion::Status::Ok && skipReason_ == nullptr) {
        empty = given;
        if (empty.status == expansion::Status::Failed) {
            empty.error = EmptyFile;
        } else {
            skipReason_ = EmptyFile;
        }
    }
    const expansion::Row& row = empty.path != nullptr ? empty : given;
    clearProgress();
    // A row of no member begins a file; its members' rows are part of it.
    if (row.member == nullptr) {
        tallyFile();
        fileOpen_ = true;
        fileStatus_ = row.status;
    } else if (row.status == expansion::Status::Failed) {
        fileStatus_ = expansion::Status::Failed;
    }
    if (row.status != expansion::Status::Skipped) {
        ++filesDone_;
    }
    if (row.expandedKnown) {
        bytesExpanded_ += row.expanded;
    }
    if (row.status == expansion::Status::Failed) {
        anyFailed_ = true;
    }
    if (row.format != expansion::Format::None || row.member != nullptr) {
        anyCompressed_ = true;
    }
    if (row.status == expansion::Status::Failed && !row.causeShown) {
        line_ = "cpmx: ";
        expansion::appendShown(line_, row.path);
        appendMember(line_, row);
        line_ += ": ";
        line_ += row.error != nullptr ? row.error : "failed";
        if (row.output != nullptr) {
            line_ += " (kept as ";
            expansion::appendShown(line_, row.output);
            line_ += ')';
        }
        line_ += '\n';
        std::fputs(line_.c_str(), stderr);
    } else if (row.error != nullptr && row.status == expansion::Status::Ok) {
        // A finding that fails nothing, such as a library's wrong directory CRC.
        line_ = "cpmx: ";
        expansion::appendShown(line_, row.path);
        line_ += ": warning: ";
        line_ += row.error;
        line_ += '\n';
        std::fputs(line_.c_str(), stderr);
    }
    if (settings_.json) {
        if (row.status == expansion::Status::Skipped) {
            // A skipped file says why, as its -v line does.
            expansion::Row skipped = row;
            skipped.error = skipReason(row);
            expansion::writeRowJson(line_, skipped);
        } else {
            expansion::writeRowJson(line_, row);
        }
        writeOut(line_);
    } else if (settings_.mode == expansion::Mode::List &&
               (row.format != expansion::Format::None || row.member != nullptr)) {
        writeListing(row);
    }
    if (settings_.verbose) {
        writeVerbose(row);
    }
    skipReason_ = nullptr;
}

void Reporter::tallyFile() {
    if (!fileOpen_) {
        return;
    }
    fileOpen_ = false;
    switch (fileStatus_) {
        case expansion::Status::Ok:
            ++filesClean_;
            break;
        case expansion::Status::Failed:
            ++filesFailed_;
            break;
        case expansion::Status::Skipped:
            ++filesSkipped_;
            break;
    }
}

void Reporter::finish() {
    clearProgress();
    tallyFile();
    if (listingBegun_) {
        char expanded[24] = "-";
        if (listedExpandedKnown_) {
            std::snprintf(expanded, sizeof expanded, "%" PRIu64, listedExpanded_);
        }
        char totals[128];
        std::snprintf(totals, sizeof totals, "%-8s %-5s %10" PRIu64 " %10s  %-7s %zu %s\n", "total",
                      "", listedCompressed_, expanded, "", listedFiles_,
                      listedFiles_ == 1 ? "file" : "files");
        writeOut(totals);
    }
    if (!anyCompressed_ && !anyFailed_) {
        std::fputs("cpmx: no compressed file found\n", stderr);
        return;  // which sums the run up
    }
    // The run summed up, in every run but a quiet one, whatever standard error is: a script
    // reads it as a person does.
    if (!settings_.quiet && filesClean_ + filesFailed_ + filesSkipped_ > 0) {
        const char* done = settings_.mode == expansion::Mode::Expand ? "expanded"
                           : settings_.mode == expansion::Mode::Test ? "tested"
                                                                     : "listed";
        const std::size_t files = filesClean_ + filesFailed_ + filesSkipped_;
        char summary[160];
        std::snprintf(summary, sizeof summary, "cpmx: %zu %s: %zu %s, %zu failed, %zu skipped\n",
                      files, files == 1 ? "file" : "files", filesClean_, done, filesFailed_,
                      filesSkipped_);
        std::fputs(summary, stderr);
    }
}

}  // namespace cpmx
