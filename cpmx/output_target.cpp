#include "cpmx/output_target.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "common/file_identity.h"
#include "cpmx/inputs.h"
#include "cpmx/stream_buffers.h"
#include "expansion/detection.h"
#include "expansion/names.h"

namespace cpmx {

namespace {

// Gives a complete output the time its row records, else its input's, and its input's
// permission bits.
void giveAttributes(std::FILE* stream, const expansion::Row& row,
                    const InputAttributes& attributes) {
    if (row.modificationTimeKnown) {
        setModificationTime(stream, row.modificationTime);
    } else if (attributes.timeKnown) {
        setModificationTime(stream, attributes.modificationTime);
    }
    if (attributes.permissionsKnown) {
        setPermissions(stream, attributes.permissions);
    }
}

}  // namespace

const char* FileTarget::say(const char* before, const std::string& path, const char* after) {
    message_ = before;
    expansion::appendShown(message_, path.c_str());
    message_ += after;
    return message_.c_str();
}

bool FileTarget::isCompressedInput(const FileIdentity& existing) {
    if (!inputsKnown_) {
        inputsKnown_ = true;
        for (const InputItem& item : inputs_) {
            FileIdentity identity;
            int error = 0;
            if (item.kind == ItemKind::File &&
                lookUpPath(item.path.c_str(), identity, error) == EntryKind::File) {
                inputIdentities_.insert(identity);
            }
        }
    }
    if (inputIdentities_.count(existing) == 0) {
        return false;
    }
    std::FILE* stream = common::openForReading(outputPath_.c_str());
    if (stream == nullptr) {
        return true;  // an input that cannot be looked at is kept, to be safe
    }
    std::array<std::uint8_t, expansion::DetectionSize> start{};
    const std::size_t count = std::fread(start.data(), 1, start.size(), stream);
    std::fclose(stream);
    return expansion::detectFormat(start.data(), count) != expansion::Format::None;
}

namespace {

using expansion::foldedCase;

// A folder of a container's members: one name, or (on a disk image) a few joined by '/',
// each held to the rules of an output name.
bool refusesFolder(const char* folder) {
    std::string name;
    for (const char* c = folder;; ++c) {
        if (*c == '/' || *c == '\0') {
            if (expansion::refusesOutputName(name.c_str())) {
                return true;
            }
            if (*c == '\0') {
                return false;
            }
            name.clear();
        } else {
            name += *c;
        }
    }
}

}  // namespace

const char* FileTarget::placeFolder(const expansion::Row&,
                                    std::array<char, expansion::RecordedTextLimit + 1>& folder) {
    if (!mirroredKnown_) {
        mirroredKnown_ = true;
        for (const InputItem& item : inputs_) {
            // The item's folder and each folder above it, below the output place.
            std::size_t end = 0;
            while (!item.folder.empty() && end != std::string::npos) {
                end = item.folder.find('/', end + 1);
                mirrored_.insert(foldedCase(joinPath(place_, item.folder.substr(0, end))));
            }
        }
    }
    const std::string base =
        folder_ == nullptr || folder_->empty() ? place_ : joinPath(place_, *folder_);
    const std::string name = folder.data();
    for (unsigned number = 1;; ++number) {
        const std::string candidate = expansion::numberedName(name, number, false);
        const std::string path = joinPath(base, candidate);
        const std::string key = foldedCase(path);
        const auto claim = folderClaims_.find(key);
        if (claim != folderClaims_.end()) {
            if (!(claim->second == input_)) {
                continue;
            }
        } else {
            FileIdentity existing;
            const EntryKind there = lookUpOutput(path.c_str(), existing);
            if (mirrored_.count(key) != 0 || writtenPaths_.count(key) != 0 ||
                (there != EntryKind::Missing && there != EntryKind::Directory)) {
                continue;
            }
            folderClaims_.emplace(key, input_);
        }
        if (candidate.size() > expansion::RecordedTextLimit) {
            return nullptr;  // a name this long is refused as it stands
        }
        std::snprintf(folder.data(), folder.size(), "%s", candidate.c_str());
        placedFolder_ = path;
        return placedFolder_.c_str();
    }
}

const char* FileTarget::showFolder(
    const std::array<char, expansion::RecordedTextLimit + 1>& folder) {
    const std::string base =
        folder_ == nullptr || folder_->empty() ? place_ : joinPath(place_, *folder_);
    shownFolder_ = joinPath(base, folder.data());
    return shownFolder_.c_str();
}

bool FileTarget::folderFailed(const std::string& folder, expansion::Row& row,
                              const char*& refusal) {
    const auto failed = failedFolders_.find(folder);
    if (failed == failedFolders_.end()) {
        return false;
    }
    // The folder's failure has been told once, with its cause; its other files fail quietly.
    row.causeShown = true;
    refusal = failed->second.c_str();
    return true;
}

const char* FileTarget::failFolder(const std::string& folder, const std::string& path, int error) {
    message_ = "cannot make the folder ";
    expansion::appendShown(message_, path.c_str());
    message_ += ": ";
    FileIdentity identity;
    if (error == ENOTDIR && lookUpOutput(path.c_str(), identity) == EntryKind::Link) {
        expansion::appendShown(message_, path.c_str());
        message_ += " is a symbolic link, not followed";
    } else {
        message_ += errorText(error);
    }
    failedFolders_[folder] = message_;
    return message_.c_str();
}

bool FileTarget::prepareFolder(expansion::Row& row, const char*& refusal) {
    if (folder_ == nullptr || folder_->empty()) {
        folderPath_ = place_;
        return !folderFailed(folderPath_, row, refusal);
    }
    folderPath_ = joinPath(place_, *folder_);
    if (folderFailed(folderPath_, row, refusal)) {
        return false;
    }
    if (preparedFolders_.count(folderPath_) != 0) {
        return true;
    }
    // Each folder below the output place is made, or found to be a folder itself and not a
    // link to one elsewhere, before anything is written into it.
    std::string prefix = place_;
    std::size_t start = 0;
    while (start <= folder_->size()) {
        std::size_t end = folder_->find('/', start);
        if (end == std::string::npos) {
            end = folder_->size();
        }
        prefix = joinPath(prefix, folder_->substr(start, end - start));
        start = end + 1;
        if (preparedFolders_.count(prefix) != 0) {
            continue;
        }
        if (folderFailed(prefix, row, refusal)) {
            failedFolders_[folderPath_] = refusal;
            return false;
        }
        int error = 0;
        if (!makeFolder(prefix.c_str(), error)) {
            refusal = failFolder(prefix, prefix, error);
            failedFolders_[folderPath_] = message_;
            return false;
        }
        preparedFolders_.insert(prefix);
    }
    return true;
}

namespace {

// The process number in a temporary file name of cpmx, .cpmx-PROCESS-COUNT.tmp; 0 for any
// other name.
long temporaryProcess(const std::string& name) {
    constexpr const char* Prefix = ".cpmx-";
    constexpr const char* Suffix = ".tmp";
    if (name.rfind(Prefix, 0) != 0 || name.size() < 12 ||
        name.compare(name.size() - 4, 4, Suffix) != 0) {
        return 0;
    }
    long process = 0;
    std::size_t i = 6;
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
        if (process > 100000000) {
            return 0;
        }
        process = process * 10 + (name[i] - '0');
    }
    if (i == 6 || i >= name.size() || name[i] != '-') {
        return 0;
    }
    std::size_t j = i + 1;
    for (; j < name.size() - 4 && name[j] >= '0' && name[j] <= '9'; ++j) {
    }
    return j == i + 1 || j != name.size() - 4 ? 0 : process;
}

}  // namespace

void FileTarget::sweep(const std::string& folder) {
    if (!sweptFolders_.insert(folder).second) {
        return;
    }
    {
        // Only now is the folder ready for a staged output: made, checked and swept.
        const std::lock_guard<std::mutex> lock(readyMutex_);
        readyFolders_.insert(folder);
    }
    std::vector<DirectoryEntry> entries;
    int error = 0;
    if (!listDirectory(folder.empty() ? "." : folder, entries, error)) {
        return;  // writing into it will tell what is wrong
    }
    for (const DirectoryEntry& entry : entries) {
        const long process = temporaryProcess(entry.name);
        if (entry.kind != EntryKind::File || process == 0 || process == currentProcess() ||
            !processIsGone(process)) {
            continue;
        }
        const std::string path = joinPath(folder, entry.name);
        if (removeFile(path.c_str(), error)) {
            changes_.fetch_add(1);
            notices_.notice(path, "removed, a temporary file that an ended run left");
        }
    }
}

bool FileTarget::judgeOutput(expansion::Row& row, const char*& refusal, EntryKind& there) {
    if (!prepareFolder(row, refusal)) {
        return false;
    }
    if (row.folder != nullptr) {
        // A library member goes into the folder named after its library, which is held to
        // the rules of an output name itself; a file on a disk image may go a name or two
        // deeper (its user's folder, a library's on the disk), each name made in turn.
        if (refusesFolder(row.folder)) {
            refusal = say("refused folder name \"", row.folder, "\"");
            return false;
        }
        const std::string folder = row.folder;
        std::size_t start = 0;
        while (start <= folder.size()) {
            std::size_t end = folder.find('/', start);
            if (end == std::string::npos) {
                end = folder.size();
            }
            folderPath_ = joinPath(folderPath_, folder.substr(start, end - start));
            start = end + 1;
            int error = 0;
            if (folderFailed(folderPath_, row, refusal)) {
                return false;
            }
            if (preparedFolders_.count(folderPath_) == 0) {
                if (!makeFolder(folderPath_.c_str(), error)) {
                    refusal = failFolder(folderPath_, folderPath_, error);
                    return false;
                }
                preparedFolders_.insert(folderPath_);
            }
        }
    }
    sweep(folderPath_);
    outputPath_ = joinPath(folderPath_, row.outputName.data());
    FileIdentity existing;
    there = lookUpOutput(outputPath_.c_str(), existing);
    if (numberTaken_ &&
        (there != EntryKind::Missing || writtenPaths_.count(foldedCase(outputPath_)) != 0)) {
        numberName(row);
        there = EntryKind::Missing;
    }
    switch (there) {
        case EntryKind::Missing:
            return true;
        case EntryKind::Directory:
            refusal = say("", outputPath_, " is a folder");
            return false;
        default:
            // Whatever is there, a link included, is judged as the entry itself.
            if (written_.count(existing) != 0) {
                refusal = say("", outputPath_, " was written by this run already");
                return false;
            }
            if (existing == input_) {
                refusal = say("", outputPath_, " is the input itself");
                return false;
            }
            if (skipExisting_) {
                // The row names the output that stands there, which a resumed run keeps.
                existingLeft_ = true;
                row.status = expansion::Status::Skipped;
                row.output = outputPath_.c_str();
                refusal = say("", outputPath_, " exists, left alone");
                return false;
            }
            if (!force_) {
                refusal = say("", outputPath_, " exists (-f replaces it)");
                return false;
            }
            // Not even -f replaces a compressed file that this run reads, before or after.
            if (isCompressedInput(existing)) {
                refusal = say("", outputPath_, " is a compressed input of this run");
                return false;
            }
            return true;
    }
}

void FileTarget::numberName(expansion::Row& row) {
    const std::string name = row.outputName.data();
    for (unsigned number = 2;; ++number) {
        const std::string candidate = expansion::numberedName(name, number, true);
        const std::string path = joinPath(folderPath_, candidate);
        FileIdentity existing;
        if (candidate.size() <= expansion::RecordedTextLimit &&
            lookUpOutput(path.c_str(), existing) == EntryKind::Missing &&
            writtenPaths_.count(foldedCase(path)) == 0) {
            std::snprintf(row.outputName.data(), row.outputName.size(), "%s", candidate.c_str());
            outputPath_ = path;
            row.numbered = true;
            return;
        }
    }
}

common::ByteSink* FileTarget::openOutput(expansion::Row& row, const char*& refusal) {
    EntryKind there = EntryKind::Missing;
    existingLeft_ = false;
    if (!judgeOutput(row, refusal, there)) {
        if (existingLeft_) {
            // Left alone, but tested: a damaged input fails as it did when it was written.
            existingLeft_ = false;
            testingExisting_ = true;
            row.existingKept = true;
            return &nothing_;
        }
        return nullptr;
    }
    // A new output needs no name of its own until it is complete; one that replaces an
    // existing file is renamed over it.
    int error = 0;
    if (!createTemporary(folderPath_, there == EntryKind::Missing, temporary_, error)) {
        if (error == EACCES || error == EPERM || error == EROFS || error == ENOENT ||
            error == ENOTDIR) {
            // Nothing can be written into the folder: said for this file, and for each other
            // file of the folder only in its row.
            std::string& quiet = failedFolders_[folderPath_];
            quiet = "cannot write into the folder ";
            expansion::appendShown(quiet, folderPath_.empty() ? "." : folderPath_.c_str());
            quiet += ": ";
            quiet += errorText(error);
        }
        message_ = "cannot create ";
        expansion::appendShown(message_, outputPath_.c_str());
        message_ += ": ";
        message_ += errorText(error);
        refusal = message_.c_str();
        return nullptr;
    }
    bufferOutput(temporary_.stream, row.format);
    row.output = outputPath_.c_str();
    sink_.attach(temporary_.stream);
    return &sink_;
}

bool FileTarget::finishOutput(expansion::Row& row, bool keep, const char*& failure) {
    if (testingExisting_) {
        testingExisting_ = false;  // nothing was written
        return true;
    }
    std::FILE* const stream = temporary_.stream;
    // A write that failed while decoding has left its reason in errno: nothing since has
    // called the system but to read the input, which sets errno only when it fails too.
    int error = keep ? 0 : errno;
    // A failed write shows at the latest when the buffer is flushed; the flush is asked for
    // on its own, since some C libraries report a failed last flush only there.
    bool flushed = false;
    if (keep) {
        errno = 0;
        flushed = std::fflush(stream) == 0 && std::ferror(stream) == 0;
        error = errno;
    }
    if (flushed) {
        giveAttributes(stream, row, attributes_);
    }
    const Commit commit = flushed ? commitTemporary(temporary_, outputPath_.c_str(), force_, error)
                                  : Commit::WriteFailed;
    if (!flushed) {
        abandonTemporary(temporary_);
    }
    switch (commit) {
        case Commit::Done:
            written_.insert(temporary_.identity);  // the file itself, now under its real name
            writtenPaths_.insert(foldedCase(outputPath_));
            if (force_) {
                changes_.fetch_add(1);  // it may have replaced a file
            }
            return true;
        case Commit::NameExists:
            failure = say("", outputPath_, " exists (-f replaces it)");
            return false;
        case Commit::WriteFailed:
            message_ = "error writing ";
            break;
        case Commit::Failed:
            message_ = "cannot create ";
            break;
    }
    expansion::appendShown(message_, outputPath_.c_str());
    if (error != 0) {
        message_ += ": ";
        message_ += errorText(error);
    }
    failure = message_.c_str();
    return false;
}

bool FileTarget::folderReady(const std::string& folder) const {
    const std::lock_guard<std::mutex> lock(readyMutex_);
    return readyFolders_.count(folder) != 0;
}

bool FileTarget::wouldCreate(expansion::Row& row, const std::string& path) {
    // A member staged before its folder was made: the folder is made now, as openOutput
    // would make it, when nothing stands at its name yet. Anything there (a folder with what
    // an ended run may have left, or something else) is left to the file's own run.
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
    const bool toBeMade = !folderReady(folder);
    if (toBeMade) {
        FileIdentity identity;
        int error = 0;
        if (row.folder == nullptr || failedFolders_.count(folder) != 0 ||
            lookUpPath(folder.c_str(), identity, error) != EntryKind::Missing) {
            return false;
        }
    }
    const char* refusal = nullptr;
    EntryKind there = EntryKind::Missing;
    if (judgeOutput(row, refusal, there) && outputPath_ == path &&
        (there == EntryKind::Missing || force_)) {
        stagedReplaces_ = there != EntryKind::Missing;  // judged as -f replaces
        return true;
    }
    // A folder that could not be made is not recorded as failed: the file is run again at
    // its turn, and its own judgement says why, as the first file to meet the failure. (A
    // folder made already fails no judgement of its own.)
    if (toBeMade) {
        failedFolders_.erase(folder);
    }
    return false;
}

bool FileTarget::placeStaged(TemporaryFile& staged) {
    int error = 0;
    const bool placed =
        commitTemporary(staged, outputPath_.c_str(), stagedReplaces_, error) == Commit::Done;
    staged.path.clear();  // in place, or removed
    if (placed) {
        written_.insert(staged.identity);
        writtenPaths_.insert(foldedCase(outputPath_));
        if (stagedReplaces_) {
            changes_.fetch_add(1);
        }
    }
    return placed;
}

void FileTarget::withdrawStaged(const std::string& path, const FileIdentity& identity) {
    int error = 0;
    removeFile(path.c_str(), error);
    changes_.fetch_add(1);
    written_.erase(identity);
}

StagingTarget::StagingTarget(const FileTarget& real) : real_(real) {
    // Never moved while a row points at one's path.
    staged_.reserve(StagedOutputLimit);
}

void StagingTarget::beginInput(const std::string& folder, StreamBuffers& buffers,
                               const InputAttributes& attributes) {
    folder_ = &folder;
    buffers_ = &buffers;
    attributes_ = attributes;
    needsSerial_ = false;
    staged_.clear();
}

const char* StagingTarget::placeFolder(const expansion::Row&,
                                       std::array<char, expansion::RecordedTextLimit + 1>&) {
    needsSerial_ = true;
    return nullptr;
}

const char* StagingTarget::showFolder(
    const std::array<char, expansion::RecordedTextLimit + 1>& folder) {
    const std::string base = folder_->empty() ? real_.place() : joinPath(real_.place(), *folder_);
    shownFolder_ = joinPath(base, folder.data());
    return shownFolder_.c_str();
}

const char* StagingTarget::refuse() {
    needsSerial_ = true;
    return "to be run one at a time";
}

common::ByteSink* StagingTarget::openOutput(expansion::Row& row, const char*& refusal) {
    // The outputs that openOutput of the FileTarget would give a new file, in a folder it
    // has made, checked and swept already, are the ones staged; each of its other outcomes
    // is left to the FileTarget itself. A member of a library or an archive is staged in its
    // container's folder while its own folder is not yet made: the FileTarget makes that one
    // when the member's turn comes, and the staged file is put in place inside it.
    if (needsSerial_ || staged_.size() == StagedOutputLimit) {
        refusal = refuse();
        return nullptr;
    }
    std::string folderPath = folder_->empty() ? real_.place() : joinPath(real_.place(), *folder_);
    std::string stageIn = folderPath;
    if (row.folder != nullptr) {
        if (refusesFolder(row.folder)) {
            refusal = refuse();
            return nullptr;
        }
        folderPath = joinPath(folderPath, row.folder);
    }
    std::string path = joinPath(folderPath, row.outputName.data());
    FileIdentity existing;
    bool again = false;
    for (const StagedOutput& output : staged_) {
        again = again || output.path == path;
    }
    if (real_.folderReady(folderPath)) {
        stageIn = folderPath;
    } else if (row.folder == nullptr || !real_.folderReady(stageIn)) {
        again = true;  // no folder ready to stage it in
    }
    // With -f an existing file or link is staged too: whether it may be replaced is judged
    // when the output is put in place, as for a new name. A folder there is left to the
    // FileTarget, which says so.
    const EntryKind there = lookUpOutput(path.c_str(), existing);
    if (again ||
        (there != EntryKind::Missing && (!real_.force() || there == EntryKind::Directory))) {
        refusal = refuse();
        return nullptr;
    }
    StagedOutput& output = staged_.emplace_back();
    output.path = std::move(path);
    output.outputName = row.outputName;
    output.inFolder = row.folder != nullptr;
    if (output.inFolder) {
        output.folder = row.folder;
    }
    int error = 0;
    if (!createStagedTemporary(stageIn, output.temporary, error)) {
        staged_.pop_back();
        refusal = refuse();
        return nullptr;
    }
    bufferOutput(output.temporary.stream, row.format, *buffers_);
    row.output = output.path.c_str();
    sink_.attach(output.temporary.stream);
    return &sink_;
}

bool StagingTarget::finishOutput(expansion::Row& row, bool keep, const char*& failure) {
    StagedOutput& output = staged_.back();
    std::FILE* const stream = output.temporary.stream;
    int error = 0;
    const bool flushed = keep && std::fflush(stream) == 0 && std::ferror(stream) == 0;
    if (flushed) {
        giveAttributes(stream, row, attributes_);
    }
    if (!flushed) {
        abandonTemporary(output.temporary);
        staged_.pop_back();
        failure = refuse();
        return false;
    }
    if (!closeStagedTemporary(output.temporary, error)) {
        staged_.pop_back();
        failure = refuse();
        return false;
    }
    return true;
}

void StagingTarget::abandon() {
    for (StagedOutput& output : staged_) {
        abandonTemporary(output.temporary);
    }
    staged_.clear();
}

common::ByteSink* StreamTarget::openOutput(expansion::Row& /*row*/, const char*& /*refusal*/) {
    sink_.attach(stdout);
    return &sink_;
}

bool StreamTarget::finishOutput(expansion::Row& /*row*/, bool keep, const char*& failure) {
    // A write that failed while decoding has left its reason in errno, as for a file.
    int error = keep ? 0 : errno;
    if (keep) {
        errno = 0;
        if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) {
            return true;
        }
        error = errno;
    }
    failed_ = true;
    message_ = "error writing standard output";
    if (error != 0) {
        message_ += ": ";
        message_ += errorText(error);
    }
    failure = message_.c_str();
    return false;
}

}  // namespace cpmx
