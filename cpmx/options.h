#pragma once

// The command line of cpmx:
//
//   cpmx [-x | -t | -l [-t]] [-d DIR] [-c] [-f | -n | --rename] [-r] [-q | -v] [-j N]
//        [--json] [--text] [--no-expand] [--exclude PATTERN]... [--member PATTERN]...
//        [--disk-format NAME] [--diskdefs FILE] [--erased] [--salvage] [--] FILE...
//   cpmx -h | -V | --list-disk-formats [--diskdefs FILE]
//
// read with getopt_long, options and names in any order, "--" ending the options; every
// option has a long form, and a long option may be shortened while it stays unambiguous.

#include <string>
#include <vector>

#include "expansion/expansion.h"

namespace cpmx {

struct Settings {
    expansion::Mode mode = expansion::Mode::Expand;  // -x, -t, -l
    bool listDecoded = false;                        // -l with -t: the listing decodes each file
    const char* folder = nullptr;                    // -d DIR; nullptr: the current folder
    bool toStandardOutput = false;                   // -c
    bool force = false;                              // -f
    bool skipExisting = false;                       // -n: an existing output is left alone
    bool recursive = false;                          // -r
    bool quiet = false;                              // -q
    bool verbose = false;                            // -v
    bool json = false;                               // --json
    bool noExpand = false;             // --no-expand: library members written as stored
    const char* diskFormat = nullptr;  // --disk-format NAME: every image read in that format
    const char* diskdefs = nullptr;    // --diskdefs FILE: disk definitions tried first
    bool erased = false;               // --erased: a disk's erased files too
    bool salvage = false;              // --salvage: a disk's files on bad sectors written too
    unsigned jobs = 0;                 // -j N, 1 to MaxJobs; 0: one per core the run may use
    std::vector<const char*> files;    // every FILE, in order
    // --exclude PATTERN: entries of a walked tree whose names match one are left out.
    std::vector<const char*> excludes;
    // --member PATTERN: only the members whose names match one are taken out of a container
    // named or found.
    std::vector<expansion::MemberPattern> members;
    // --rename: an output whose name is taken is written as NAME~2.EXT, NAME~3.EXT, ...
    bool rename = false;
    // --text: a text output is written with LF line ends and without its ^Z fill.
    bool text = false;
};

// The most files -j lets a run expand at once.
constexpr unsigned MaxJobs = 256;

enum class Request : std::uint8_t { Run, Help, Version, ListDiskFormats, UsageError };

// Reads the arguments after argv[0]. On UsageError, `problem` says what is wrong.
Request parseOptions(int argc, char** argv, Settings& settings, std::string& problem);

// The one line of usage, and the whole text of --help.
extern const char* const UsageLine;
extern const char* const HelpText;

}  // namespace cpmx
