#pragma once

// Where cpmx puts its expansions. FileTarget writes files in the output place (the folder of
// -d, or the current one), in the folder that mirrors the input's below it, and never
// anywhere else. Each expansion is written to a new temporary file in its folder (one with no
// name at all where the system has them) and put at its real name only when it is done, so an
// interrupted run never leaves a partial file under a real name. An existing file is never
// replaced without -f, a link at the output name is never followed, the output never
// replaces the input itself nor, even with -f, another compressed input of the run, and no
// file this run has written is ever replaced by a later input; with -n an existing output is
// left alone and its input skipped. An output takes the time its format records, else its
// input's modification time, and its input's permission bits less the umask. A folder that cannot
// be made or written into fails its first file with the cause and the others quietly. The first
// time a folder is written into, the temporary files that an ended run left there are removed.
// StreamTarget sends every expansion to standard output, one after another, and keeps that a write
// there failed.
//
// With several jobs, a StagingTarget stands for the FileTarget in each job: it stages the
// outputs whose outcome it can be sure of (a new file in a folder the FileTarget has written
// into already, or with -f one that may replace a file there) in temporary files, for the run's
// main thread to put in place through the FileTarget, input by input in the order of the run, once
// it has judged each one again. For anything else it marks its input to be run again, one at a
// time, with the FileTarget itself.

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/byte_stream.h"
#include "cpmx/inputs.h"
#include "cpmx/platform.h"
#include "cpmx/stream_buffers.h"
#include "expansion/expansion.h"

namespace cpmx {

// Told what a target finds and mends on its way, which fails nothing.
class TargetNotices {
  public:
    virtual ~TargetNotices() = default;
    virtual void notice(const std::string& subject, const char* what) = 0;
};

class FileTarget : public expansion::OutputTarget {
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

    // The next input, open with `identity`, writes into `folder` below the output place; an
    // output with no time of its own takes the input's `attributes`.
    void beginInput(const std::string& folder, const FileIdentity& identity,
                    const InputAttributes& attributes) {
        folder_ = &folder;
        input_ = identity;
        attributes_ = attributes;
    }

    common::ByteSink* openOutput(expansion::Row& row, const char*& refusal) override;
    bool finishOutput(expansion::Row& row, bool keep, const char*& failure) override;
    // The folder of a container's members, in the input's folder below the output place: the
    // name derived, or where another input of the run takes it already (a folder the walk
    // mirrors, another container's folder, a file written) or a file that is no folder lies
    // there, the first of NAME~2, NAME~3, ... that is free, case ignored. A container keeps the
    // folder it was given for the rest of the run, and a folder an earlier run left is taken
    // again. Asked in the order of the run.
    const char* placeFolder(const expansion::Row& row,
                            std::array<char, expansion::RecordedTextLimit + 1>& folder) override;
    const char* showFolder(
        const std::array<char, expansion::RecordedTextLimit + 1>& folder) override;

    // --rename: an output whose name is taken, by any entry there or by an earlier output of
    // the run (case ignored), is written under the first free NAME~2.EXT, NAME~3.EXT, ...
    // instead of failing; the row says so (numbered). Judged when the output is put in
    // place, in the order of the run.
    void numberTakenNames(bool number) { numberTaken_ = number; }

    // Rids the output place of what ended runs left, as the first output into it would, so
    // that the jobs may stage their outputs there from the first file on.
    void sweepPlace() { sweep(place_); }
    // The output place, as outputs are joined to it.
    const std::string& place() const { return place_; }
    // -f: an existing output may be replaced, as judged when it is put in place.
    bool force() const { return force_; }
    // True when `folder`, joined as openOutput joins it, has been prepared and swept for an
    // output of this run, so that openOutput would do nothing more to it. Safe to ask from
    // any thread.
    bool folderReady(const std::string& folder) const;
    // For a staged output of the input begun last: true when openOutput would now give `row`
    // (its outputName and folder as when it was staged) a file at `path`, and nothing else:
    // a new one, or with -f one that replaces what is there. The steps openOutput takes
    // before it decides are taken.
    bool wouldCreate(expansion::Row& row, const std::string& path);
    // How many times this run has replaced or removed a file: while it stays the same, every
    // path that named a file still names that file. Safe from any thread.
    std::uint64_t changes() const { return changes_.load(); }
    // Puts the closed staged file at the path wouldCreate judged, replacing only what it
    // judged might be replaced, and counts it as written by this run; false, the file
    // removed, when it cannot be.
    bool placeStaged(TemporaryFile& staged);
    // Removes a file that placeStaged put at `path`, whose input is to be run again.
    void withdrawStaged(const std::string& path, const FileIdentity& identity);

  private:
    // The part of openOutput before anything is created: the folders prepared and the name
    // judged into outputPath_, and `there`, what the name holds now. False, with `refusal`,
    // when no output is to be made.
    bool judgeOutput(expansion::Row& row, const char*& refusal, EntryKind& there);
    // Gives `row` the first numbered name that is free in folderPath_, into outputPath_.
    void numberName(expansion::Row& row);
    // Makes the folder of the current input, below the output place, into folderPath_.
    bool prepareFolder(expansion::Row& row, const char*& refusal);
    // True, with the refusal and row.causeShown set, when `folder` has failed already.
    bool folderFailed(const std::string& folder, expansion::Row& row, const char*& refusal);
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
    InputAttributes attributes_;
    std::string folderPath_;
    std::string outputPath_;
    bool stagedReplaces_ = false;  // the output wouldCreate judged replaces a file
    bool numberTaken_ = false;     // --rename
    TemporaryFile temporary_;
    common::StreamSink sink_;  // into temporary_
    std::string message_;
    // Every file this run has put in place, and every folder it has made or checked.
    std::unordered_set<FileIdentity, FileIdentityHash> written_;
    // The claims on names in the output place, each path with its case folded: the folders the
    // walk mirrors (found the first time a folder is placed), each container's folder with its
    // input, and each file this run has put in place.
    bool mirroredKnown_ = false;
    std::unordered_set<std::string> mirrored_;
    std::unordered_map<std::string, FileIdentity> folderClaims_;
    std::unordered_set<std::string> writtenPaths_;
    std::string placedFolder_;  // the path placeFolder gave last
    std::string shownFolder_;   // the path showFolder gave last
    // With -n: judgeOutput found the output there, and the sink given is nothing_.
    bool existingLeft_ = false;
    bool testingExisting_ = false;
    common::CountingSink nothing_;
    std::unordered_set<std::string> preparedFolders_;
    // Every folder that cannot be made or written into, with the message that said so.
    std::unordered_map<std::string, std::string> failedFolders_;
    // The swept folders again, for the jobs to read while the main thread adds to them.
    mutable std::mutex readyMutex_;
    std::unordered_set<std::string> readyFolders_;
    std::atomic<std::uint64_t> changes_{0};
};

// One output staged by a StagingTarget: its real path, what FileTarget::wouldCreate is asked
// again, and its closed temporary file.
struct StagedOutput {
    std::string path;
    std::array<char, expansion::RecordedTextLimit + 1> outputName{};
    bool inFolder = false;  // a member's: it goes into `folder`, named after its container
    std::string folder;
    TemporaryFile temporary;
};

// The most outputs one input stages; one with more is run one at a time.
constexpr std::size_t StagedOutputLimit = 32;

class StagingTarget : public expansion::OutputTarget {
  public:
    // `real` is the run's FileTarget, asked only folderReady and place here.
    explicit StagingTarget(const FileTarget& real);

    // The next input writes into `folder` below the output place, through the job's
    // `buffers`, its outputs with no time of their own taking its `attributes`; nothing is
    // staged yet.
    void beginInput(const std::string& folder, StreamBuffers& buffers,
                    const InputAttributes& attributes);
    common::ByteSink* openOutput(expansion::Row& row, const char*& refusal) override;
    bool finishOutput(expansion::Row& row, bool keep, const char*& failure) override;
    // A container's folder is named in the order of the run: its input is left to the
    // FileTarget.
    const char* placeFolder(const expansion::Row& row,
                            std::array<char, expansion::RecordedTextLimit + 1>& folder) override;
    const char* showFolder(
        const std::array<char, expansion::RecordedTextLimit + 1>& folder) override;

    // The input cannot be staged: its outcome is left to the FileTarget, one at a time.
    bool needsSerial() const { return needsSerial_; }
    // The outputs staged for the input, in the order written.
    std::vector<StagedOutput>& staged() { return staged_; }
    // Removes every staged output not yet put in place.
    void abandon();

  private:
    const char* refuse();

    const FileTarget& real_;
    StreamBuffers* buffers_ = nullptr;
    const std::string* folder_ = nullptr;
    InputAttributes attributes_;
    bool needsSerial_ = false;
    std::vector<StagedOutput> staged_;
    common::StreamSink sink_;  // into the last staged output
    std::string shownFolder_;  // the path showFolder gave last
};

class StreamTarget : public expansion::OutputTarget {
  public:
    common::ByteSink* openOutput(expansion::Row& row, const char*& refusal) override;
    bool finishOutput(expansion::Row& row, bool keep, const char*& failure) override;
    // A write to standard output has failed: nothing after it could be written either.
    bool failed() const { return failed_; }

  private:
    std::string message_;
    bool failed_ = false;
    common::StreamSink sink_{stdout};
};

}  // namespace cpmx
