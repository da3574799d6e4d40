#include "cpmx/jobs.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "cpmx/platform.h"
#include "cpmx/stream_buffers.h"
#include "expansion/workspace.h"

namespace cpmx {

namespace {

// The most rows one file's job keeps for its turn; a file with more is run one at a time.
constexpr std::size_t RecordedRowLimit = 192;
// How often the main thread redraws the progress line while it waits for a job.
constexpr auto ProgressWait = std::chrono::milliseconds(100);

void reportOpenFailure(RunParts& run, const InputItem& item, int error) {
    const bool folder = error == EISDIR;
    const bool special = error == EINVAL;
    run.reporter.reportItem(
        item.path, ItemKind::Failure,
        folder    ? run.settings.recursive ? "is a folder" : "is a folder (-r walks it)"
        : special ? "not a regular file"
                  : "cannot open",
        folder || special ? 0 : error);
}

// A Row with its own copy of every text and record it points to (but its path, which is
// the item's and lives as long as the run).
struct RecordedRow {
    expansion::Row row;
    std::optional<std::string> member;
    std::optional<std::string> output;
    std::optional<std::string> error;
    std::optional<std::string> folder;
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

enum class SlotState : std::uint8_t { Free, Running, Done };

// One place of the window: the file a job works on, and what it found. The state and the
// job's number are the pool's, under its mutex; the rest is the job's while Running and the
// main thread's once Done.
struct JobSlot {
    explicit JobSlot(const FileTarget& fileTarget) : staging(fileTarget) {}

    SlotState state = SlotState::Free;
    std::size_t job = 0;  // the place of its file among the files of the run
    bool serial = false;  // to be run again, one at a time
    // What the item's path named when the job opened it.
    EntryKind kind = EntryKind::Missing;
    FileIdentity identity;
    int lookError = 0;
    std::uint64_t changesSeen = 0;  // the run's changes when the job looked at the path
    bool opened = false;
    int openError = 0;  // when not opened: the error expandItem would report
    StagingTarget staging;
    RecordingSink rows;
    JobWatch watch;
};

class JobPool {
  public:
    JobPool(const std::vector<InputItem>& items, unsigned jobs, RunParts& run)
        : items_(items),
          run_(run),
          options_(run.options),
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
        holdInterruptions(true);
        for (unsigned i = 0; i < jobs; ++i) {
            try {
                threads_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break;  // the system has no more threads to give: the run goes on with fewer
            }
        }
        holdInterruptions(false);
    }

    ~JobPool() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        workReady_.notify_all();
        for (std::thread& thread : threads_) {
            thread.join();
        }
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
                expandItem(item, run_);
            }
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                slot.state = SlotState::Free;
                slot.watch.reset();
                ++committed_;
            }
            workReady_.notify_one();  // one more file may be begun: one job is enough for it
            ++job;
        }
    }

  private:
    void work() {
        auto buffers = std::make_unique<StreamBuffers>();
        auto workspace = std::make_unique<expansion::Workspace>();
        expansion::Options options = options_;
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex_);
            workReady_.wait(lock, [this] {
                return stopping_ || next_ == files_.size() || next_ < committed_ + window_;
            });
            if (stopping_ || next_ == files_.size()) {
                return;
            }
            const std::size_t job = next_++;
            JobSlot& slot = *slots_[job % window_];
            slot.state = SlotState::Running;
            slot.job = job;
            lock.unlock();
            expandStaged(slot, items_[files_[job]], options, *buffers, *workspace);
            lock.lock();
            slot.state = SlotState::Done;
            lock.unlock();
            resultReady_.notify_one();
        }
    }

    // A job's work on the file `item`: what its path names, the file opened, and its
    // expansion staged.
    void expandStaged(JobSlot& slot, const InputItem& item, expansion::Options& options,
                      StreamBuffers& buffers, expansion::Workspace& workspace) {
        slot.serial = false;
        slot.opened = false;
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
        slot.opened = openInput(item.path.c_str(), input, slot.openError);
        if (!slot.opened) {
            return;
        }
        if (slot.kind != EntryKind::File || input.identity != slot.identity) {
            slot.serial = true;  // changed between the look and the opening
            std::fclose(input.stream);
            return;
        }
        bufferInput(input.stream,
                    input.startRead ? expansion::detectFormat(input.start.data(), input.startCount)
                                    : expansion::Format::None,
                    buffers);
        options.skipUnknown = !item.named;
        options.watch = options_.watch != nullptr ? &slot.watch : nullptr;
        slot.staging.beginInput(item.folder, buffers);
        common::StreamInput bytes(input.stream, input.size);
        if (input.startRead) {
            const expansion::InputStart start{input.start.data(), input.startCount};
            expansion::expandInput(workspace, bytes, item.path.c_str(), start, options,
                                   slot.staging, slot.rows);
        } else {
            expansion::expandInput(workspace, bytes, item.path.c_str(), options, slot.staging,
                                   slot.rows);
        }
        std::fclose(input.stream);
        if (slot.staging.needsSerial() || slot.rows.overflowed()) {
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
        std::unique_lock<std::mutex> lock(mutex_);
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
        run_.fileTarget.beginInput(item.folder, slot.identity);
        std::vector<StagedOutput>& staged = slot.staging.staged();
        std::size_t placed = 0;
        for (; placed < staged.size(); ++placed) {
            StagedOutput& output = staged[placed];
            expansion::Row row;
            row.outputName = output.outputName;
            row.folder = output.inFolder ? output.folder.c_str() : nullptr;
            if (!run_.fileTarget.wouldCreate(row, output.path) ||
                !run_.fileTarget.placeStaged(output.temporary)) {
                break;
            }
        }
        if (placed < staged.size()) {
            // What this file has put in place goes again, as it was made by this run.
            for (std::size_t i = 0; i < placed; ++i) {
                run_.fileTarget.withdrawStaged(staged[i].path, staged[i].temporary.identity);
            }
            return false;
        }
        staged.clear();
        slot.rows.replay(run_.reporter);
        return true;
    }

    const std::vector<InputItem>& items_;
    RunParts& run_;
    const expansion::Options options_;  // the run's, as the jobs start from them
    const std::size_t window_;
    std::vector<std::size_t> files_;  // the places of the File items among the items
    std::vector<std::unique_ptr<JobSlot>> slots_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable workReady_;
    std::condition_variable resultReady_;
    std::size_t next_ = 0;       // the next of files_ to hand to a job
    std::size_t committed_ = 0;  // the files whose outcome is taken
    bool stopping_ = false;
};

}  // namespace

void expandItem(const InputItem& item, RunParts& run) {
    run.reporter.beginFile(item.path);
    InputFile input;
    int error = 0;
    const bool opened = namesStandardInput(item.path.c_str())
                            ? openStandardInput(input, error)
                            : openInput(item.path.c_str(), input, error);
    if (!opened) {
        reportOpenFailure(run, item, error);
        return;
    }
    run.options.skipUnknown = !item.named;
    run.fileTarget.beginInput(item.folder, input.identity);
    bufferInput(input.stream, input.startRead
                                  ? expansion::detectFormat(input.start.data(), input.startCount)
                                  : expansion::Format::None);
    common::StreamInput bytes(input.stream, input.size);
    if (input.startRead) {
        const expansion::InputStart start{input.start.data(), input.startCount};
        expansion::expandInput(run.workspace, bytes, item.path.c_str(), start, run.options,
                               run.target, run.reporter);
    } else {
        expansion::expandInput(run.workspace, bytes, item.path.c_str(), run.options, run.target,
                               run.reporter);
    }
    std::fclose(input.stream);
}

void expandInJobs(const std::vector<InputItem>& items, unsigned jobs, RunParts& run) {
    JobPool pool(items, jobs, run);
    pool.run();
}

}  // namespace cpmx
