#pragma once

// The files of a run, one at a time or several at once, with one outcome either way. The
// main thread hands the files, in the order of the run, to a pool of jobs through a window of
// twice as many files as there are jobs, and takes the results back strictly in that order:
// so at most that many files are under way, and their records bounded, however long the run.
//
// A job opens its file, reads its first bytes and expands it into a StagingTarget, its rows
// recorded with their texts. When its file's turn comes, the main thread looks again that
// the file is the one the job opened, judges every staged output again through the
// FileTarget as openOutput would judge it now, puts them in place, and only then shows the
// recorded rows. Whatever the job could not be sure of (a name that exists, but with -f, a
// folder not yet written into, a name given twice, standard input, more rows or outputs than a
// job keeps),
// and every judgement that comes out otherwise now, sends the file back to be run again on
// the main thread, one at a time, after every file before it: that gives exactly what a run
// of one job gives, since everything before it is done. Files that are not opened (skips,
// failures of the walk) are reported at their turn, as one at a time.
//
// Starting and waking a thread costs more than a job on a tiny file. One job starts; while
// the jobs are short, another is started only when the main thread has to wait for them,
// and no sooner than at twice as many files as the last; once the jobs take longer than waking
// a thread, every one is started. A job that finds the window full sleeps, and while the jobs
// are short it is woken only once half the window is free, so that one thread takes many
// files in a row; the main thread, waiting for a file, looks again for a few microseconds
// before it sleeps, and is woken only for the file it waits for.

#include <memory>
#include <vector>

#include "cpmx/inputs.h"
#include "cpmx/options.h"
#include "cpmx/output_target.h"
#include "cpmx/report.h"
#include "expansion/expansion.h"

namespace cpmx {

class DiskJobs;

// What every file of a run is expanded with.
struct RunParts {
    const Settings& settings;
    expansion::Options& options;
    FileTarget& fileTarget;
    expansion::OutputTarget& target;  // the FileTarget, or with -c the stream target
    Reporter& reporter;
    expansion::Workspace& workspace;  // the main thread's, for the files it expands itself
    // The jobs of the files of the disk images the main thread expands, when the run has any.
    DiskJobs* diskJobs;
};

// The files of a disk image, spread over a pool of jobs of their own. The main thread
// detects the image and reads its directory, at the image's turn in the run, gives its own
// Row and names its folder; the image's files (each expanded as a file of its own would be)
// are then handed out to the jobs in the order of the walk, through a window of twice as many
// files as jobs, and taken back in that order, each judged again and put in place, or run
// again on the main thread, as the files of the run are (see expandInJobs below). Each job
// reads the image through a view of its own, at an offset, and only reads the walk that the
// main thread has made; the directory is not touched until every file of the image is taken.
// A disk of few files, one whose sectors are decoded by its container's one decoder, and a
// listing, are walked as one at a time.
class DiskJobs {
  public:
    virtual ~DiskJobs() = default;
    // The main thread begins the file `item`, open as `input` (nullptr: it has ended).
    virtual void beginInput(const InputItem& item, const InputFile* input) = 0;
    // What the main thread's expansions are to be given, as Options::diskFileJobs.
    virtual expansion::DiskFileJobs& fileJobs() = 0;
};

// DiskJobs of up to `jobs` jobs (2 or more), which start when the first image is spread.
std::unique_ptr<DiskJobs> makeDiskJobs(unsigned jobs, RunParts& run);

// Opens the file `item` and expands it into run.target, its rows to the reporter: one file
// at a time, on the calling thread.
void expandItem(const InputItem& item, RunParts& run);

// Every item of `items`, in `jobs` jobs at once (2 or more), with the outcome that
// expandItem gives them one after another. Ends early, as one at a time does, once writing to
// standard output has failed. Not for -c, whose outputs are one stream.
void expandInJobs(const std::vector<InputItem>& items, unsigned jobs, RunParts& run);

}  // namespace cpmx
