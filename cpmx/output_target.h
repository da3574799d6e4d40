#pragma once

// Where cpmx puts its expansions. FileTarget writes files in the output place (the folder of
// -d, or the current one), in the folder that mirrors the input's below it, and never
// anywhere else. Each expansion is written to a new temporary file in its folder (one with no
// name at all where the system has them) and put at its real name only when it is done, so an
// interrupted run never leaves a partial file under a real name. An existing file is never
// replaced without -f, a link at the output name is never followed, the output never
// replaces the input itself nor, even with -f, another compressed input of the run, and no
// file this run has written is ever replaced by a later input; with -n an existing output is
// left alone and its input skipped. A folder that cannot be made or written into fails its
// first file with the cause and the others quietly. The first time a folder is written into,
// the temporary files that an ended run left there are removed. StreamTarget sends every
// expansion to standard output, one after another, and keeps that a write there failed.

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "cpmx/expansion.h"
#include "cpmx/inputs.h"
#include "cpmx/platform.h"

namespace cpmx {

// Told what a target finds and mends on its way, which fails nothing.
class TargetNotices {
  public:
    virtual ~TargetNotices() = default;
    virtual void notice(const std::string& subject, const char* what) = 0;
};

class FileTarget : public OutputTarget {
  public:
    // `place` is the output place ("" for the current folder), which exists already;
    // `inputs` the whole list of work of the run, none of which is ever replaced.
    // With `skipExisting` an existing output is left alone, and its input skipped. Each
    // folder written into is first rid of the temporary files that an earlier run, ended
    // before it could remove them, left there; `notices` is told of each.
    FileTarget(std::string place, bool force, bool skipExisting,
               const std::vector<InputItem>& inputs, TargetNotices& notices)
        : place_(std::move(place)),
          force_(force),
          skipExisting_(skipExisting),
          inputs_(inputs),
          notices_(notices) {}

    // The next input, open with `identity`, writes into `folder` below the output place.
    void beginInput(const std::string& folder, const FileIdentity& identity) {
        folder_ = &folder;
        input_ = identity;
    }

    std::FILE* openOutput(Row& row, const char*& refusal) override;
    bool finishOutput(Row& row, bool keep, const char*& failure) override;

  private:
    // Makes the folder of the current input, below the output place, into folderPath_.
    bool prepareFolder(Row& row, const char*& refusal);
    // True, with the refusal and row.causeShown set, when `folder` has failed already.
    bool folderFailed(const std::string& folder, Row& row, const char*& refusal);
    // Records that the folder `folder` cannot be had, as `path` cannot be made.
    const char* failFolder(const std::string& folder, const std::string& path, int error);
    const char* say(const char* before, const std::string& path, const char* after);
    // True when `existing`, at outputPath_, is one of the run's inputs and of a known format
    // by its first bytes. The inputs are looked up the first time -f would replace anything,
    // and only then.
    bool isCompressedInput(const FileIdentity& existing);
    // Removes from `folder`, the first time it is written into, every .cpmx-PROCESS-N.tmp
    // of a process that has ended.
    void sweep(const std::string& folder);

    std::string place_;
    bool force_;
    bool skipExisting_;
    const std::vector<InputItem>& inputs_;
    TargetNotices& notices_;
    std::unordered_set<std::string> sweptFolders_;
    bool inputsKnown_ = false;
    std::unordered_set<FileIdentity, FileIdentityHash> inputIdentities_;
    const std::string* folder_ = nullptr;
    FileIdentity input_;
    std::string folderPath_;
    std::string outputPath_;
    TemporaryFile temporary_;
    std::string message_;
    // Every file this run has put in place, and every folder it has made or checked.
    std::unordered_set<FileIdentity, FileIdentityHash> written_;
    std::unordered_set<std::string> preparedFolders_;
    // Every folder that cannot be made or written into, with the message that said so.
    std::unordered_map<std::string, std::string> failedFolders_;
};

class StreamTarget : public OutputTarget {
  public:
    std::FILE* openOutput(Row& row, const char*& refusal) override;
    bool finishOutput(Row& row, bool keep, const char*& failure) override;
    // A write to standard output has failed: nothing after it could be written either.
    bool failed() const { return failed_; }

  private:
    std::string message_;
    bool failed_ = false;
};

}  // namespace cpmx
