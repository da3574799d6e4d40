#pragma once

// What cpmx shows of a run. Each problem is one line on standard error, "cpmx: PATH: what
// happened". Standard output gets what the mode and options ask for: a listing line per file
// and per member entry with -l, between a heading and a line of totals, a JSON line per file
// with --json, a line per file with -v (on standard error when standard output carries data,
// JSON or a listing). Every line goes out whole and at once, so that a log of both streams
// keeps the order of events; a failed write to standard output is kept, for the run to end.
// Every name is shown escaped, so that a hostile one cannot reach the terminal. On a
// terminal, a run over more than one file shows one progress line on standard error, which
// counts the bytes of an expansion while it is written, fits the terminal's width, and is
// cleared at the end (and, through the platform, on an interrupt).

#include <chrono>
#include <cstdint>
#include <string>

#include "cpmx/inputs.h"
#include "cpmx/options.h"
#include "cpmx/output_target.h"
#include "expansion/expansion.h"

namespace cpmx {

class Reporter : public expansion::RowSink, public expansion::OutputWatch, public TargetNotices {
  public:
    // `files` is the number of files of the run, for the progress line; `progressAllowed`
    // says that standard error is a terminal.
    Reporter(const Settings& settings, std::size_t files, bool progressAllowed);

    // The next file is about to be taken.
    void beginFile(const std::string& path);
    // An item that fails or is skipped without being opened; `error` is the system's error
    // number or 0.
    void reportItem(const std::string& path, ItemKind kind, const char* reason, int error);
    // A problem of the run itself, not of one file.
    void reportProblem(const std::string& subject, const char* what);
    // Something found and mended on the way, which fails nothing.
    void notice(const std::string& subject, const char* what) override;
    void addRow(const expansion::Row& row) override;
    // The progress line's watch over each expansion, counting its bytes as they are written;
    // nullptr when no progress line is shown.
    expansion::OutputWatch* progressWatch() { return progress_ ? this : nullptr; }
    common::ByteSink* watch(common::ByteSink* sink) override;
    void endWatch(common::ByteSink* watched) override;
    // With several jobs: the bytes written so far by the expansions not yet reported, which
    // the progress line counts beside those of the files done; redrawn when it is due.
    void setBytesUnderWay(std::uint64_t bytes);
    // Clears the progress line, ends a listing with its totals, says so when no compressed
    // file was found at all, and but with -q sums the run up on standard error: how many
    // files came out clean, failed and were skipped.
    void finish();
    bool anyFailed() const { return anyFailed_; }
    // Writing to standard output has failed: nothing more can be shown there. `error` is the
    // system's error number, or 0.
    bool outputFailed() const { return outputFailed_; }
    int outputError() const { return outputError_; }

  private:
    void clearProgress();
    void drawProgress(bool force);
    static void bytesWritten(void* context, std::uint64_t written);
    void writeListing(const expansion::Row& row);
    void writeVerbose(const expansion::Row& row);
    void writeOut(const std::string& line);
    const char* skipReason(const expansion::Row& row) const;

    const Settings& settings_;
    std::FILE* verboseStream_;
    bool progress_;
    bool progressShown_ = false;
    bool drawnOnce_ = false;
    std::size_t files_;
    std::size_t filesDone_ = 0;
    std::uint64_t bytesExpanded_ = 0;
    std::uint64_t bytesInFile_ = 0;   // written so far of the expansion under way
    expansion::PassingSink passing_;  // the watch of the expansion under way
    std::string currentPath_;
    std::chrono::steady_clock::time_point lastDrawn_{};
    const char* skipReason_ = nullptr;  // why the next skipped row is skipped
    bool anyFailed_ = false;
    bool anyCompressed_ = false;  // a file of a known format was found
    bool listingBegun_ = false;   // the listing's heading is out
    std::size_t listedFiles_ = 0;
    std::uint64_t listedCompressed_ = 0;
    std::uint64_t listedExpanded_ = 0;
    bool listedExpandedKnown_ = true;
    bool outputFailed_ = false;
    int outputError_ = 0;
    // The summary: the files done so far by their outcome, and the outcome of the file whose
    // rows are coming in (Ok until one fails; a file is skipped when its own row is).
    void tallyFile();
    std::size_t filesClean_ = 0;
    std::size_t filesFailed_ = 0;
    std::size_t filesSkipped_ = 0;
    bool fileOpen_ = false;
    expansion::Status fileStatus_ = expansion::Status::Ok;
    std::string line_;
    std::string shown_;
    std::string message_;
};

}  // namespace cpmx
