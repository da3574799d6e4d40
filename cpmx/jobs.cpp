#include "cpmx/jobs.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "cpmx/platform.h"
#include "cpmx/stream_buffers.h"
#include "expansion/disk_expansion.h"
#include "expansion/workspace.h"

namespace cpmx {

namespace {

// The most rows one file's job keeps for its turn; a file with more is run one at a time.
constexpr std::size_t RecordedRowLimit = 192;
// How often the main thread redraws the progress line while it waits for a job.
constexpr auto ProgressWait = std::chrono::milliseconds(100);
// A job shorter than this, on the average of the run so far, costs less than waking a thread
// for it: sleeping jobs are then woken only once half the window is free, so that one job
// takes many files in a row instead of one thread being woken for each.
constexpr std::int64_t ShortJobNanoseconds = 200000;
// The main thread starts every job once it has waited this long for one file.
constexpr auto StartWait = std::chrono::milliseconds(10);
// While the jobs are short, the second job is started no sooner than this many files in.
constexpr std::size_t RampFiles = 8;
// How long the main thread looks again for a file's job to end before it sleeps.
constexpr auto SpinWait = std::chrono::microseconds(50);

// A file read where it is asked for, at an offset, neither moving its stream nor filling the
// stream's buffer: several jobs read one disk image so, sharing no place in it, and a file of no
// format by its first bytes is read so too, since a disk image's detection reads small stretches
// all over it, for each of which a buffered stream would seek and fill its buffer.
class PlacedInput : public common::RandomAccessInput {
  public:
    // `start`: the file's first `startCount` bytes, read already, which are not read again.
    PlacedInput(std::FILE* stream, std::uint64_t size, const std::uint8_t* start = nullptr,
                std::size_t startCount = 0)
        : stream_(stream), size_(size), start_(start), startCount_(startCount) {}
    std::uint64_t size() const override { return size_; }
    std::size_t readAt(std::uint64_t offset, std::uint8_t* into, std::size_t room) override {
        if (offset >= size_) {
            return 0;
        }
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(room, size_ - offset));
        if (offset + wanted <= startCount_) {
            std::memcpy(into, start_ + offset, wanted);  // a container's signature, say
            return wanted;
        }
        const long long got = readFileAt(stream_, offset, into, wanted);
        if (got < 0 || static_cast<std::size_t>(got) < wanted) {
            failed_ = true;  // the file is shorter than it was, or cannot be read
            return got < 0 ? 0 : static_cast<std::size_t>(got);
        }
        return wanted;
    }
    bool failed() const override { return failed_; }

  private:
    std::FILE* stream_;
    std::uint64_t size_;
    const std::uint8_t* start_;
    std::size_t startCount_;
    bool failed_ = false;
};

// A file that may be tried as a disk image is read whole when it is small, in one read: the
// detection reads all of it anyway, and then takes it from memory, as do the decoders of a
// compressed file. A file that is tried as none is read no further than its format tells.
void lendWholeRoom(InputFile& input, const expansion::Options& options, StreamBuffers& buffers) {
    if (options.diskImages || options.diskFormat != nullptr) {
        input.wholeRoom = buffers.whole.data();
        input.wholeRoomSize = buffers.whole.size();
    }
}

expansion::Format formatOfStart(const InputFile& input) {
    return input.startRead
               ? expansion::detectFormat(input.startBytes(),
                                         std::min(input.startCount, expansion::DetectionSize))
               : expansion::Format::None;
}

// Whether the input is read where it is asked for, from its first bytes as far as they go: a
// file of no format by its first bytes (see PlacedInput), and one read whole already. Otherwise
// through its stream.
bool readsPlaced(const InputFile& input, expansion::Format format) {
    return input.startRead && (format == expansion::Format::None || input.readWhole());
}

// expandItem, taking the disk format a job found in the file of identity `foundIn`, when given.
void expandOpened(const InputItem& item, RunParts& run, const expansion::FoundDisk* found,
                  const FileIdentity& foundIn);

void reportOpenFailure(RunParts& run, const InputItem& item, int error) {
    const bool folder = error == EISDIR;
    const bool special = error == EINVAL;
    FileIdentity identity;
    const bool dangling =
        error == ENOENT && lookUpOutput(item.path.c_str(), identity) == EntryKind::Link;
    run.reporter.reportItem(
        item.path, ItemKind::Failure,
        folder     ? run.settings.recursive ? "is a folder" : "is a folder (-r walks it)"
        : special  ? "not a regular file"
        : dangling ? "a dangling symbolic link"
                   : "cannot open",
        folder || special || dangling ? 0 : error);
}

// A Row with its own copy of every text and record it points to (but its path, which is
// the item's and lives as long as the run).
struct RecordedRow {
    expansion::Row row;
    std::optional<std::string> member;
    std::optional<std::string> output;
    std::optional<std::string> error;
    std::optional<std::string> folder;
    std::optional<std::string> membersFolder;
    std::optional<expansion::LibraryEntry> entry;
    std::optional<arc::MemberHeader> archived;
};

std::optional<std::string> copied(const char* text) {
    return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
}

const char* pointed(const std::optional<std::string>& text) {
    return text ? text->c_str() : nullptr;
}

class RecordingSink : public expansion::RowSink {
  public:
    void begin() {
        rows_.clear();
        overflowed_ = false;
    }

    void addRow(const expansion::Row& row) override {
        if (rows_.size() == RecordedRowLimit) {
            overflowed_ = true;
            return;
        }
        RecordedRow& recorded = rows_.emplace_back();
        recorded.row = row;
        recorded.member = copied(row.member);
        recorded.output = copied(row.output);
        recorded.error = copied(row.error);
        recorded.folder = copied(row.folder);
        recorded.membersFolder = copied(row.membersFolder);
        if (row.entry != nullptr) {
            recorded.entry = *row.entry;
        }
        if (row.archived != nullptr) {
            recorded.archived = *row.archived;
        }
    }

    bool overflowed() const { return overflowed_; }

    void replay(expansion::RowSink& sink) {
        for (RecordedRow& recorded : rows_) {
            expansion::Row& row = recorded.row;
            row.member = pointed(recorded.member);
            row.output = pointed(recorded.output);
            row.error = pointed(recorded.error);
            row.folder = pointed(recorded.folder);
            row.membersFolder = pointed(recorded.membersFolder);
            row.entry = recorded.entry ? &*recorded.entry : nullptr;
            row.archived = recorded.archived ? &*recorded.archived : nullptr;
            sink.addRow(row);
        }
        rows_.clear();
    }

  private:
    std::vector<RecordedRow> rows_;
    bool overflowed_ = false;
};

// Counts the bytes of one job's expansions for the progress line, which the main thread
// draws: the job writes the counts, the main thread reads them.
class JobWatch : public expansion::OutputWatch {
  public:
    void reset() {
        done_.store(0, std::memory_order_relaxed);
        current_.store(0, std::memory_order_relaxed);
    }

    common::ByteSink* watch(common::ByteSink* sink) override {
        current_.store(0, std::memory_order_relaxed);
        passing_.start(sink, written, this);
        return &passing_;
    }

    void endWatch(common::ByteSink* /*watched*/) override {
        done_.fetch_add(current_.exchange(0, std::memory_order_relaxed), std::memory_order_relaxed);
    }

    std::uint64_t bytes() const {
        return done_.load(std::memory_order_relaxed) + current_.load(std::memory_order_relaxed);
    }

  private:
    static void written(void* context, std::uint64_t count) {
        static_cast<JobWatch*>(context)->current_.store(count, std::memory_order_relaxed);
    }

    std::atomic<std::uint64_t> done_{0};
    std::atomic<std::uint64_t> current_{0};
    expansion::PassingSink passing_;
};

// A file of a disk shorter than this, on the average, costs less than waking a job for it.
constexpr std::int64_t ShortDiskFileNanoseconds = 20000;
// The files of a disk are spread over jobs only when its first SampledDiskFiles, expanded on
// the main thread, take this long each on the average: a shorter file (one tested or listed,
// and not compressed) is over before a job could be handed it and its outcome taken back.
constexpr std::uint32_t SampledDiskFiles = 8;
constexpr std::int64_t SpreadDiskFileNanoseconds = 20000;
// A disk image of fewer files than this is walked one file after another by whoever expands
// it: handing out so few costs more than it gains.
constexpr std::uint32_t SpreadFiles = 8;

// Whether the files of the disk of `walk` are worth spreading over jobs, as the run's
// `options` expand them.
bool worthSpreading(const cpmfs::DiskWalk& walk, const expansion::SharedDisk& disk,
                    const expansion::Options& options) {
    return options.mode != expansion::Mode::List && expansion::diskShareable(disk) &&
           walk.summary.files + walk.summary.erasedEntries >= SpreadFiles;
}

// In a job of the run's pool: a disk image that the job could not finish itself (its folder is
// named at its turn, or its files have more rows than the job keeps) and whose files are worth
// spreading is left, once found, to the main thread, which spreads its files over DiskJobs at
// its turn. The format it found is kept for the main thread, which need not look again.
class DeferredDisk : public expansion::DiskFileJobs {
  public:
    explicit DeferredDisk(expansion::FoundDisk& found) : found_(found) {}

    bool expandFiles(expansion::Workspace&, cpmfs::DiskWalk& walk,
                     const expansion::SharedDisk& disk, const expansion::Options& options,
                     expansion::OutputTarget&, expansion::RowSink&,
                     expansion::Status& status) override {
        const bool unfinished = options.mode == expansion::Mode::Expand ||
                                walk.summary.files + walk.summary.erasedEntries >= RecordedRowLimit;
        if (!unfinished || !worthSpreading(walk, disk, options)) {
            return false;
        }
        deferred = true;
        found_.layout = walk.layout;
        found_.confidence = disk.confidence;
        found_.container = disk.container->kind;
        found_.held = disk.held;
        status = expansion::Status::Failed;
        return true;
    }

    bool deferred = false;

  private:
    expansion::FoundDisk& found_;
};

enum class SlotState : std::uint8_t { Free, Running, Done };

// One place of the window: the file a job works on, and what it found. The state and the
// job's number are the pool's, under its mutex; the rest is the job's while Running and the
// main thread's once Done.
// Judges each staged output of one file again as a run of one job would, and puts it in place;
// when one may not be, those already put in place go again, as this run made them, and
// nothing of the file stays.
bool placeAll(FileTarget& target, std::vector<StagedOutput>& staged) {
    std::size_t placed = 0;
    for (; placed < staged.size(); ++placed) {
        StagedOutput& output = staged[placed];
        expansion::Row row;
        row.outputName = output.outputName;
        row.folder = output.inFolder ? output.folder.c_str() : nullptr;
        if (!target.wouldCreate(row, output.path) || !target.placeStaged(output.temporary)) {
            break;
        }
    }
    if (placed < staged.size()) {
        for (std::size_t i = 0; i < placed; ++i) {
            target.withdrawStaged(staged[i].path, staged[i].temporary.identity);
        }
        return false;
    }
    staged.clear();
    return true;
}

// The threads of a pool of jobs and what they share with the main thread: the mutex, the
// wake-ups both ways, the file the main thread waits for, and how long a file takes a job.
// The job pool of a run's files and the spread of a disk's files are both built on it.
class JobCrew {
  protected:
    JobCrew() = default;
    ~JobCrew() = default;

    // Starts threads running `work` until `count` run, or the system gives no more.
    template <class Work>
    void growThreads(std::size_t count, Work work) {
        holdInterruptions(true);
        while (threads_.size() < count && !threadsRefused_) {
            try {
                threads_.emplace_back(work);
            } catch (const std::system_error&) {
                threadsRefused_ = true;  // no more threads: the run goes on with fewer
            }
        }
        holdInterruptions(false);
    }

    // Tells every thread to stop, and waits for them.
    void stopThreads() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        workReady_.notify_all();
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }

    // Counts a job that began at `began` into the running average over the last few jobs: a
    // change of the files' sizes shows soon, one odd file little.
    void noteJobTime(std::chrono::steady_clock::time_point began) {
        const std::int64_t took = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      std::chrono::steady_clock::now() - began)
                                      .count();
        const std::int64_t average = averageJob_.load(std::memory_order_relaxed);
        averageJob_.store(average == 0 ? took : average + (took - average) / 8,
                          std::memory_order_relaxed);
    }

    // A short job is waited for by looking again, awake, for SpinWait at most: putting the
    // main thread to sleep and waking it again costs more than such a job.
    template <class Slot>
    static void spinFor(const Slot& slot, std::size_t job) {
        const auto spinEnd = std::chrono::steady_clock::now() + SpinWait;
        while (slot.finished.load(std::memory_order_acquire) != job + 1 &&
               std::chrono::steady_clock::now() < spinEnd) {
        }
    }

    // Marks the job's `slot` Done, and wakes the main thread when it waits for this very job.
    template <class Slot>
    void markDone(Slot& slot, std::size_t job) {
        std::unique_lock<std::mutex> lock(mutex_);
        slot.state = SlotState::Done;
        slot.finished.store(job + 1, std::memory_order_release);
        const bool awaited = awaited_ == job;
        lock.unlock();
        if (awaited) {
            resultReady_.notify_one();
        }
    }

    std::vector<std::thread> threads_;
    bool threadsRefused_ = false;  // the system gave no more threads
    std::mutex mutex_;
    std::condition_variable workReady_;
    std::condition_variable resultReady_;
    bool stopping_ = false;
    std::size_t sleeping_ = 0;  // jobs waiting for a file to begin
    static constexpr std::size_t NoneAwaited = SIZE_MAX;
    std::size_t awaited_ = NoneAwaited;  // the file the main thread waits for, if any
    // How long a file takes a job, on a running average, in nanoseconds.
    std::atomic<std::int64_t> averageJob_{0};
};

struct JobSlot {
    explicit JobSlot(const FileTarget& fileTarget) : staging(fileTarget) {}

    SlotState state = SlotState::Free;
    std::size_t job = 0;  // the place of its file among the files of the run
    bool serial = false;  // to be run again, one at a time
    // What the item's path named when the job opened it.
    EntryKind kind = EntryKind::Missing;
    FileIdentity identity;
    InputAttributes attributes;  // of the file the job opened
    int lookError = 0;
    std::uint64_t changesSeen = 0;  // the run's changes when the job looked at the path
    bool opened = false;
    int openError = 0;  // when not opened: the error expandItem would report
    StagingTarget staging;
    RecordingSink rows;
    JobWatch watch;
    bool diskFound = false;  // a disk image left to the main thread, its format in `found`
    expansion::FoundDisk found;
    // The job's number plus one once its file is Done, for the main thread to look at
    // without the pool's mutex; 0 before.
    std::atomic<std::size_t> finished{0};
};

class JobPool : JobCrew {
  public:
    JobPool(const std::vector<InputItem>& items, unsigned jobs, RunParts& run)
        : items_(items),
          run_(run),
          options_(run.options),
          jobs_(jobs),
          window_(2 * static_cast<std::size_t>(jobs)) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].kind == ItemKind::File) {
                files_.push_back(i);
            }
        }
        for (std::size_t i = 0; i < window_; ++i) {
            slots_.push_back(std::make_unique<JobSlot>(run.fileTarget));
        }
        // An interrupt is taken by the main thread alone, and removes every staged file.
        if (run.options.mode == expansion::Mode::Expand) {
            watchInterruptions();
        }
        // One job begins; more while the main thread waits for them, and all of them once
        // the jobs prove long enough to share (see startAll), so that a short run pays for no
        // thread it cannot use.
        startJobs(1);
    }

    ~JobPool() {
        stopThreads();
        // The files of a run that ended early are never put in place.
        for (const auto& slot : slots_) {
            slot->staging.abandon();
        }
    }

    JobPool(const JobPool&) = delete;
    JobPool& operator=(const JobPool&) = delete;

    void run() {
        std::size_t job = 0;
        for (const InputItem& item : items_) {
            if (run_.reporter.outputFailed()) {
                break;
            }
            if (item.kind != ItemKind::File) {
                run_.reporter.reportItem(item.path, item.kind, item.reason, item.error);
                continue;
            }
            if (threads_.empty()) {
                expandItem(item, run_);  // not even one job could be started
                continue;
            }
            JobSlot& slot = waitFor(item, job);
            if (!commit(slot, item)) {
                slot.staging.abandon();
                expandOpened(item, run_, slot.diskFound ? &slot.found : nullptr, slot.identity);
            }
            bool wake = false;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                slot.state = SlotState::Free;
                slot.watch.reset();
                ++committed_;
                // One more file may be begun, by a job that is still at work or by one woken
                // for it; while jobs are short, a sleeping one is woken only for many.
                const std::size_t free = committed_ + window_ - next_;
                wake = sleeping_ > 0 && next_ < files_.size() &&
                       (averageJob_.load(std::memory_order_relaxed) >= ShortJobNanoseconds ||
                        free >= window_ / 2);
            }
            if (wake) {
                workReady_.notify_one();
            }
            if (averageJob_.load(std::memory_order_relaxed) >= ShortJobNanoseconds) {
                startAll();
            }
            ++job;
        }
    }

  private:
    // Starts jobs until `count` run, or the system gives no more threads.
    void startJobs(unsigned count) {
        growThreads(count, [this] { work(); });
    }

    // Every job runs from now on, when a file takes longer than waking a thread does.
    void startAll() {
        if (threads_.size() < jobs_ && !threadsRefused_) {
            startJobs(jobs_);
        }
    }

    void work() {
        // Default-initialised, not zeroed: each decoder sets what it reads, and a page of
        // them that no input needs is never touched, as in the main thread's static one.
        const std::unique_ptr<StreamBuffers> buffers(new StreamBuffers);
        const std::unique_ptr<expansion::Workspace> workspace(new expansion::Workspace);
        expansion::Options options = options_;
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex_);
            ++sleeping_;
            workReady_.wait(lock, [this] {
                return stopping_ || next_ == files_.size() || next_ < committed_ + window_;
            });
            --sleeping_;
            if (stopping_ || next_ == files_.size()) {
                return;
            }
            const std::size_t job = next_++;
            JobSlot& slot = *slots_[job % window_];
            slot.state = SlotState::Running;
            slot.job = job;
            lock.unlock();
            const auto began = std::chrono::steady_clock::now();
            expandStaged(slot, items_[files_[job]], options, *buffers, *workspace);
            noteJobTime(began);
            markDone(slot, job);
        }
    }

    // A job's work on the file `item`: what its path names, the file opened, and its
    // expansion staged.
    void expandStaged(JobSlot& slot, const InputItem& item, expansion::Options& options,
                      StreamBuffers& buffers, expansion::Workspace& workspace) {
        slot.serial = false;
        slot.opened = false;
        slot.diskFound = false;
        slot.rows.begin();
        slot.watch.reset();
        if (namesStandardInput(item.path.c_str())) {
            slot.serial = true;  // read once, and at its turn
            return;
        }
        slot.lookError = 0;
        slot.changesSeen = run_.fileTarget.changes();  // before the look, so none is missed
        slot.kind = lookUpPath(item.path.c_str(), slot.identity, slot.lookError);
        InputFile input;
        lendWholeRoom(input, options, buffers);
        slot.opened = openInput(item.path.c_str(), input, slot.openError);
        if (!slot.opened) {
            // A FIFO or a device named is read once, at its turn, as standard input is.
            slot.serial = slot.openError == EINVAL && item.named;
            return;
        }
        if (slot.kind != EntryKind::File || input.identity != slot.identity) {
            slot.serial = true;  // changed between the look and the opening
            std::fclose(input.stream);
            return;
        }
        const expansion::Format format = formatOfStart(input);
        bufferInput(input.stream, format, buffers);
        options.skipUnknown = !item.named;
        options.watch = options_.watch != nullptr ? &slot.watch : nullptr;
        DeferredDisk deferredDisk(slot.found);
        options.diskFileJobs = options_.diskFileJobs != nullptr ? &deferredDisk : nullptr;
        slot.attributes = input.attributes;
        slot.staging.beginInput(item.folder, buffers, input.attributes);
        common::StreamInput streamed(input.stream, input.size);
        PlacedInput placed(input.stream, input.size, input.startBytes(), input.startCount);
        common::RandomAccessInput& bytes = readsPlaced(input, format)
                                               ? static_cast<common::RandomAccessInput&>(placed)
                                               : static_cast<common::RandomAccessInput&>(streamed);
        if (input.startRead) {
            const expansion::InputStart start{input.startBytes(), input.startCount};
            expansion::expandInput(workspace, bytes, item.path.c_str(), start, options,
                                   slot.staging, slot.rows);
        } else {
            expansion::expandInput(workspace, bytes, item.path.c_str(), options, slot.staging,
                                   slot.rows);
        }
        std::fclose(input.stream);
        options.diskFileJobs = nullptr;
        slot.diskFound = deferredDisk.deferred;
        if (slot.staging.needsSerial() || slot.rows.overflowed() || deferredDisk.deferred) {
            slot.staging.abandon();
            slot.rows.begin();
            slot.serial = true;
        }
    }

    // Waits for the job of the file `item`, the job-th of the run, and draws the progress
    // line meanwhile.
    JobSlot& waitFor(const InputItem& item, std::size_t job) {
        run_.reporter.beginFile(item.path);
        JobSlot& slot = *slots_[job % window_];
        // The main thread has to wait: the jobs fall behind, and one more is worth its start,
        // though only once the run has gone twice as far as when the last was started, so
        // that short jobs, which contend for the pool more than they gain, stay few.
        if (slot.finished.load(std::memory_order_acquire) != job + 1 && threads_.size() < jobs_ &&
            !threadsRefused_ && job >= 2 * lastStarted_ + RampFiles) {
            lastStarted_ = job;
            startJobs(static_cast<unsigned>(threads_.size()) + 1);
        }
        spinFor(slot, job);
        std::unique_lock<std::mutex> lock(mutex_);
        if (slot.state == SlotState::Done && slot.job == job) {
            return slot;
        }
        if (next_ <= job && sleeping_ > 0) {
            workReady_.notify_one();  // not even begun: a job is woken for it now
        }
        awaited_ = job;
        while (slot.state != SlotState::Done || slot.job != job) {
            // A file that keeps its job for longer than StartWait is worth the other jobs.
            const bool starting = threads_.size() < jobs_ && !threadsRefused_;
            if (resultReady_.wait_for(lock, starting ? StartWait : ProgressWait) ==
                std::cv_status::no_timeout) {
                continue;
            }
            if (starting) {
                lock.unlock();
                startAll();
                lock.lock();
            }
            std::uint64_t underWay = 0;
            for (const auto& other : slots_) {
                underWay += other->state != SlotState::Free ? other->watch.bytes() : 0;
            }
            lock.unlock();
            run_.reporter.setBytesUnderWay(underWay);
            lock.lock();
        }
        awaited_ = NoneAwaited;
        return slot;
    }

    // Puts the job's outcome for `item` in place, when it is the outcome one at a time gives
    // now: false when the file is to be run again.
    bool commit(JobSlot& slot, const InputItem& item) {
        if (slot.serial) {
            return false;
        }
        // The path still names what the job opened (an earlier file of the run may have
        // written or replaced it since). A file the job opened is still the one it names when
        // the run has replaced and removed nothing since: only a missing one is looked for
        // again then, as an earlier file of the run may have made it.
        if (!slot.opened || slot.kind != EntryKind::File ||
            run_.fileTarget.changes() != slot.changesSeen) {
            FileIdentity identity;
            int error = 0;
            const EntryKind kind = lookUpPath(item.path.c_str(), identity, error);
            if (kind != slot.kind || (kind == EntryKind::Missing ? error != slot.lookError
                                                                 : identity != slot.identity)) {
                return false;
            }
        }
        if (!slot.opened) {
            reportOpenFailure(run_, item, slot.openError);
            return true;
        }
        run_.fileTarget.beginInput(item.folder, slot.identity, slot.attributes);
        if (!placeAll(run_.fileTarget, slot.staging.staged())) {
            return false;
        }
        slot.rows.replay(run_.reporter);
        return true;
    }

    const std::vector<InputItem>& items_;
    RunParts& run_;
    const expansion::Options options_;  // the run's, as the jobs start from them
    const unsigned jobs_;               // the most jobs the run may have
    std::size_t lastStarted_ = 0;       // the file at which a job was last started
    const std::size_t window_;
    std::vector<std::size_t> files_;  // the places of the File items among the items
    std::vector<std::unique_ptr<JobSlot>> slots_;
    std::size_t next_ = 0;       // the next of files_ to hand to a job
    std::size_t committed_ = 0;  // the files whose outcome is taken
};

// One place of a disk's window: the file a job expands, and what it found. The state is the
// pool's, under its mutex; the file is the main thread's while Free, the rest the job's while
// Running and the main thread's once Done.
struct DiskSlot {
    explicit DiskSlot(const FileTarget& fileTarget) : staging(fileTarget) {}

    SlotState state = SlotState::Free;
    std::size_t job = 0;  // the file's place in the walk
    cpmfs::DiskFile file;
    bool serial = false;  // to be expanded again on the main thread
    expansion::Status status = expansion::Status::Ok;
    // What the file took of the input's bounds, from a job's full ones (workspace.h).
    std::uint64_t outputUsed = 0;
    bool walkEnded = false;
    std::uint32_t nestedMembers = 0;
    StagingTarget staging;
    RecordingSink rows;
    JobWatch watch;
    std::atomic<std::size_t> finished{0};  // as JobSlot's
};

class DiskSpread : public DiskJobs, public expansion::DiskFileJobs, JobCrew {
  public:
    DiskSpread(unsigned jobs, RunParts& run)
        : run_(run), jobs_(jobs), window_(2 * static_cast<std::size_t>(jobs)) {}

    ~DiskSpread() override {
        stopThreads();
        for (const auto& slot : slots_) {
            slot->staging.abandon();
        }
    }

    DiskSpread(const DiskSpread&) = delete;
    DiskSpread& operator=(const DiskSpread&) = delete;

    void beginInput(const InputItem& item, const InputFile* input) override {
        item_ = &item;
        input_ = input;
    }

    expansion::DiskFileJobs& fileJobs() override { return *this; }

    bool expandFiles(expansion::Workspace& w, cpmfs::DiskWalk& walk,
                     const expansion::SharedDisk& disk, const expansion::Options& options,
                     expansion::OutputTarget& target, expansion::RowSink& sink,
                     expansion::Status& status) override {
        std::uint8_t first = 0;
        if (input_ == nullptr || &target != &run_.target || &target != &run_.fileTarget ||
            !worthSpreading(walk, disk, options) || readFileAt(input_->stream, 0, &first, 1) < 0) {
            return false;
        }
        makeSlots();
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            disk_ = disk;
            options_ = options;
            options_.diskFileJobs = nullptr;
            next_ = 0;
            produced_ = 0;
            walked_ = false;
        }
        // The first files are expanded here, as one at a time expands them, and timed: the
        // rest are spread only when a file takes long enough to be worth a job's while.
        status = expansion::Status::Ok;
        // Up to `count` files of the walk, here, one after another; false after the last.
        const auto expandHere = [&](std::uint32_t count) {
            cpmfs::DiskFile file;
            for (std::uint32_t i = 0; i < count; ++i) {
                if (!cpmfs::nextFile(walk, file)) {
                    return false;
                }
                if (expansion::expandDiskFile(w, disk, *walk.sectors, file, options, target,
                                              sink) == expansion::Status::Failed) {
                    status = expansion::Status::Failed;
                }
            }
            return true;
        };
        const auto began = std::chrono::steady_clock::now();
        if (!expandHere(SampledDiskFiles)) {
            return true;
        }
        const std::int64_t took = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      std::chrono::steady_clock::now() - began)
                                      .count();
        if (took < SampledDiskFiles * SpreadDiskFileNanoseconds) {
            expandHere(UINT32_MAX);
            return true;
        }
        if (!startJobs(1)) {
            expandHere(UINT32_MAX);
            return true;
        }
        for (std::size_t i = 0; i < window_; ++i) {
            handOut(walk, *slots_[i]);
        }
        workReady_.notify_all();
        for (std::size_t job = 0; job < produced_; ++job) {
            DiskSlot& slot = waitFor(job);
            expansion::Status outcome = slot.status;
            if (taken(w, slot)) {
                slot.rows.replay(sink);
                w.outputLeft -= slot.outputUsed;
                w.nestedMembers += slot.nestedMembers;
            } else {
                // As one at a time: on the main thread, with the input's bounds as they stand.
                slot.staging.abandon();
                slot.rows.begin();
                outcome = expansion::expandDiskFile(w, disk, *walk.sectors, slot.file, options,
                                                    target, sink);
            }
            if (outcome == expansion::Status::Failed) {
                status = expansion::Status::Failed;
            }
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                slot.state = SlotState::Free;
                slot.watch.reset();
            }
            handOut(walk, slot);
        }
        return true;
    }

  private:
    // Starts jobs until `count` run, or the system gives no more threads; false when it gives
    // none at all. A job more is started only when the main thread finds the file it takes
    // next not yet done: while the main thread's part of each file is the longer, a few jobs
    // keep up with it, and more would only contend for the pool.
    bool startJobs(std::size_t count) {
        if (run_.options.mode == expansion::Mode::Expand) {
            watchInterruptions();
        }
        count = std::min<std::size_t>(count, jobs_);
        if (threads_.size() >= count || threadsRefused_) {
            return !threads_.empty();
        }
        growThreads(count, [this] { work(); });
        return !threads_.empty();
    }

    void makeSlots() {
        if (slots_.empty()) {
            for (std::size_t i = 0; i < window_; ++i) {
                slots_.push_back(std::make_unique<DiskSlot>(run_.fileTarget));
            }
        }
    }

    // The walk's next file, into the Free `slot`, for a job to take.
    void handOut(cpmfs::DiskWalk& walk, DiskSlot& slot) {
        if (walked_) {
            return;
        }
        cpmfs::DiskFile file;
        if (!cpmfs::nextFile(walk, file)) {
            walked_ = true;
            return;
        }
        bool wake = false;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            slot.file = file;
            slot.job = produced_;
            ++produced_;
            // While the jobs keep up, a sleeping one is woken only once half the window waits
            // for it, to take those files in a row: waking one for each costs the main thread
            // more than a short file.
            wake = sleeping_ > 0 &&
                   (averageJob_.load(std::memory_order_relaxed) >= ShortDiskFileNanoseconds ||
                    produced_ - next_ >= window_ / 2);
        }
        if (wake) {
            workReady_.notify_one();
        }
    }

    void work() {
        const std::unique_ptr<StreamBuffers> buffers(new StreamBuffers);
        const std::unique_ptr<expansion::Workspace> workspace(new expansion::Workspace);
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex_);
            ++sleeping_;
            workReady_.wait(lock, [this] { return stopping_ || next_ < produced_; });
            --sleeping_;
            if (stopping_) {
                return;
            }
            const std::size_t job = next_++;
            DiskSlot& slot = *slots_[job % window_];
            slot.state = SlotState::Running;
            expansion::Options options = options_;
            const expansion::SharedDisk disk = disk_;
            const InputItem& item = *item_;
            const InputFile& input = *input_;
            lock.unlock();
            options.watch = options.watch != nullptr ? &slot.watch : nullptr;
            const auto began = std::chrono::steady_clock::now();
            expandFile(slot, item, input, disk, options, *buffers, *workspace);
            noteJobTime(began);
            markDone(slot, job);
        }
    }

    // A job's work on the file of `slot`: its expansion staged, with the input's bounds whole.
    static void expandFile(DiskSlot& slot, const InputItem& item, const InputFile& input,
                           const expansion::SharedDisk& disk, const expansion::Options& options,
                           StreamBuffers& buffers, expansion::Workspace& w) {
        slot.serial = false;
        slot.rows.begin();
        slot.watch.reset();
        w.outputLeft = options.outputBound;
        w.walkEnded = false;
        w.nestedMembers = 0;
        w.containerDepth = 0;
        slot.staging.beginInput(item.folder, buffers, input.attributes);
        PlacedInput image(input.stream, input.size);
        slot.status = expansion::expandSharedDiskFile(w, disk, image, slot.file, options,
                                                      slot.staging, slot.rows);
        slot.outputUsed = options.outputBound - w.outputLeft;
        slot.walkEnded = w.walkEnded;
        slot.nestedMembers = w.nestedMembers;
        if (slot.staging.needsSerial() || slot.rows.overflowed()) {
            slot.staging.abandon();
            slot.rows.begin();
            slot.serial = true;
        }
    }

    DiskSlot& waitFor(std::size_t job) {
        DiskSlot& slot = *slots_[job % window_];
        if (slot.finished.load(std::memory_order_acquire) != job + 1) {
            startJobs(threads_.size() + 1);  // the jobs fall behind
        }
        spinFor(slot, job);
        std::unique_lock<std::mutex> lock(mutex_);
        if (slot.state == SlotState::Done && slot.job == job) {
            return slot;
        }
        if (next_ <= job && sleeping_ > 0) {
            workReady_.notify_one();  // not even begun: a job is woken for it now
        }
        awaited_ = job;
        while (slot.state != SlotState::Done || slot.job != job) {
            if (resultReady_.wait_for(lock, ProgressWait) == std::cv_status::no_timeout) {
                continue;
            }
            std::uint64_t underWay = 0;
            for (const auto& other : slots_) {
                underWay += other->state != SlotState::Free ? other->watch.bytes() : 0;
            }
            lock.unlock();
            run_.reporter.setBytesUnderWay(underWay);
            lock.lock();
        }
        awaited_ = NoneAwaited;
        return slot;
    }

    // Whether the job's outcome is the one the main thread gives the file now, and in place:
    // the input's bounds as they stand leave it whole, and every staged output is judged again
    // and put in place.
    bool taken(const expansion::Workspace& w, DiskSlot& slot) {
        if (slot.serial || slot.walkEnded || w.walkEnded || slot.outputUsed > w.outputLeft ||
            w.nestedMembers + slot.nestedMembers > expansion::NestedMemberBound) {
            return false;
        }
        return placeAll(run_.fileTarget, slot.staging.staged());
    }

    RunParts& run_;
    const unsigned jobs_;
    const std::size_t window_;
    std::vector<std::unique_ptr<DiskSlot>> slots_;
    // The input the main thread expands: the jobs read them only while a disk of it is spread.
    const InputItem* item_ = nullptr;
    const InputFile* input_ = nullptr;
    // The disk being spread, and the options its files are expanded with.
    expansion::SharedDisk disk_;
    expansion::Options options_;
    std::size_t next_ = 0;      // the next file of the walk to hand to a job
    std::size_t produced_ = 0;  // the files of the walk put in the window so far
    bool walked_ = false;       // the walk has given its last file
};

}  // namespace

void expandItem(const InputItem& item, RunParts& run) {
    expandOpened(item, run, nullptr, FileIdentity{});
}

namespace {

void expandOpened(const InputItem& item, RunParts& run, const expansion::FoundDisk* found,
                  const FileIdentity& foundIn) {
    run.reporter.beginFile(item.path);
    InputFile input;
    lendWholeRoom(input, run.options, mainStreamBuffers());
    int error = 0;
    bool opened = namesStandardInput(item.path.c_str())
                      ? openStandardInput(input, error)
                      : openInput(item.path.c_str(), input, error);
    if (!opened && error == EINVAL && item.named) {
        // A FIFO or a device named on the command line is read as standard input is.
        opened = openStreamInput(item.path.c_str(), input, error);
    }
    if (!opened) {
        reportOpenFailure(run, item, error);
        return;
    }
    run.options.skipUnknown = !item.named;
    run.fileTarget.beginInput(item.folder, input.identity, input.attributes);
    if (run.diskJobs != nullptr) {
        run.diskJobs->beginInput(item, &input);
    }
    // A job found the file a disk image, and its format: the file is still the one it read.
    run.options.foundDisk = found != nullptr && input.identity == foundIn ? found : nullptr;
    const expansion::Format format = formatOfStart(input);
    bufferInput(input.stream, format);
    common::StreamInput streamed(input.stream, input.size);
    PlacedInput placed(input.stream, input.size, input.startBytes(), input.startCount);
    common::RandomAccessInput& bytes = readsPlaced(input, format)
                                           ? static_cast<common::RandomAccessInput&>(placed)
                                           : static_cast<common::RandomAccessInput&>(streamed);
    if (input.startRead) {
        const expansion::InputStart start{input.startBytes(), input.startCount};
        expansion::expandInput(run.workspace, bytes, item.path.c_str(), start, run.options,
                               run.target, run.reporter);
    } else {
        expansion::expandInput(run.workspace, bytes, item.path.c_str(), run.options, run.target,
                               run.reporter);
    }
    if (run.diskJobs != nullptr) {
        run.diskJobs->beginInput(item, nullptr);
    }
    run.options.foundDisk = nullptr;
    std::fclose(input.stream);
}

}  // namespace

std::unique_ptr<DiskJobs> makeDiskJobs(unsigned jobs, RunParts& run) {
    return std::make_unique<DiskSpread>(jobs, run);
}

void expandInJobs(const std::vector<InputItem>& items, unsigned jobs, RunParts& run) {
    JobPool pool(items, jobs, run);
    pool.run();
}

}  // namespace cpmx
