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
// recorded rows. Whatever the job could not be sure of (a name that exists, a folder not yet
// written into, a name given twice, standard input, more rows or outputs than a job keeps),
// and every judgement that comes out otherwise now, sends the file back to be run again on
// the main thread, one at a time, after every file before it: that gives exactly what a run
// of one job gives, since everything before it is done. Files that are not opened (skips,
// failures of the walk) are reported at their turn, as one at a time.

#include <vector>

#include "cpmx/inputs.h"
#include "cpmx/options.h"
#include "cpmx/output_target.h"
#include "cpmx/report.h"
#include "expansion/expansion.h"

namespace cpmx {

// What every file of a run is expanded with.
struct RunParts {
    const Settings& settings;
    expansion::Options& options;
    FileTarget& fileTarget;
    expansion::OutputTarget& target;  // the FileTarget, or with -c the stream target
    Reporter& reporter;
    expansion::Workspace& workspace;  // the main thread's, for the files it expands itself
};

// Opens the file `item` and expands it into run.target, its rows to the reporter: one file
// at a time, on the calling thread.
void expandItem(const InputItem& item, RunParts& run);

// Every item of `items`, in `jobs` jobs at once (2 or more), with the outcome that
// expandItem gives them one after another. Ends early, as one at a time does, once writing to
// standard output has failed. Not for -c, whose outputs are one stream.
void expandInJobs(const std::vector<InputItem>& items, unsigned jobs, RunParts& run);

}  // namespace cpmx
