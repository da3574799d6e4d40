#include "cpmx/options.h"

#include <getopt.h>

#include <cstring>

namespace cpmx {

const char* const UsageLine =
    "usage: cpmx [-x | -t | -l [-t]] [-d DIR] [-c] [-f | -n | --rename] [-r]\n"
    "            [-q | -v] [-j N] [--json] [--text] [--no-expand]\n"
    "            [--exclude PATTERN] [--member PATTERN] [--disk-format NAME]\n"
    "            [--diskdefs FILE] [--erased] [--salvage] [--] FILE...\n"
    "       cpmx -h | -V | --list-disk-formats [--diskdefs FILE]\n";

const char* const HelpText =
    "usage: cpmx [-x | -t | -l [-t]] [-d DIR] [-c] [-f | -n | --rename] [-r]\n"
    "            [-q | -v] [-j N] [--json] [--text] [--no-expand]\n"
    "            [--exclude PATTERN] [--member PATTERN] [--disk-format NAME]\n"
    "            [--diskdefs FILE] [--erased] [--salvage] [--] FILE...\n"
    "       cpmx -h | -V | --list-disk-formats [--diskdefs FILE]\n"
    "Expands the vimbled, LZH and squeezed files of CP/M systems, the members of\n"
    "LBR libraries and of ARC archives (stored, packed, squeezed, LZW), each known\n"
    "by its first bytes, and the files of CP/M disk images, known by their\n"
    "directory, raw or in a container (ImageDisk, DSK, TeleDisk plain or\n"
    "compressed, 2IMG, the Altair simulator's floppy). A FILE of - is standard\n"
    "input, as is a FIFO or a device.\n"
    "\n"
    "  -x  --extract      expand each FILE under the name it records (the default)\n"
    "  -t  --test         test: expand into nothing and verify every stored checksum\n"
    "  -l  --list         list what each header records, without decoding; with -t\n"
    "                     (-lt) decode too, for the expanded size and the checksum\n"
    "  -d DIR  --directory=DIR\n"
    "                     write into DIR, made if missing, not the current folder\n"
    "  -c  --stdout       write the expansions to standard output, no record fill\n"
    "  -f  --force        replace existing files\n"
    "  -n  --skip-existing  leave an existing output alone, its input still tested\n"
    "  -r  --recursive    walk folders, mirroring their trees (several folders: each\n"
    "                     under its own name); other files found there are skipped\n"
    "  -q  --quiet        show only the messages: no progress line, no summary\n"
    "  -v  --verbose      show a line for every file\n"
    "  -j N  --jobs=N     expand up to N files at once (1 to 256; the default is\n"
    "                     one per core); the outcome is that of -j 1\n"
    "  --json             one JSON object per file on standard output\n"
    "  --no-expand        keep compressed members and containers as they are\n"
    "  --exclude PATTERN  leave out what a walk finds whose name matches PATTERN\n"
    "                     (* and ? as DOS has them, any case; repeatable)\n"
    "  --member PATTERN   take only the members whose names match PATTERN out of a\n"
    "                     library, an archive or a disk image (N:PATTERN in user N\n"
    "                     of a disk; repeatable); a container taken is taken whole\n"
    "  --rename           write an output whose name is taken as NAME~2.EXT, ...\n"
    "  --text             write each text output with LF line ends, its ^Z fill\n"
    "                     dropped\n"
    "  --disk-format=NAME read every disk image in the format NAME, not the one its\n"
    "                     directory shows (an ambiguous image asks for this)\n"
    "  --diskdefs=FILE    disk definitions (diskdef NAME ... end) to try first\n"
    "  --list-disk-formats  list the disk formats known, and end\n"
    "  --erased           a disk's erased files too, into its folder's erased/\n"
    "  --salvage          write a disk's files on bad sectors too, as stored, the\n"
    "                     bytes lost filled with 0xE5 (such a file still fails)\n"
    "  -h  --help         show this text\n"
    "  -V  --version      show the version\n"
    "\n"
    "Long options may be shortened while unambiguous, as --rec for --recursive.\n"
    "Exit status: 0 when every file came out clean, 1 when any failed, 2 for a\n"
    "usage error.\n";

namespace {

constexpr int JsonOption = 256;
constexpr int NoExpandOption = 259;
constexpr int ExcludeOption = 260;
constexpr int DiskFormatOption = 261;
constexpr int DiskdefsOption = 262;
constexpr int ListDiskFormatsOption = 263;
constexpr int ErasedOption = 264;
constexpr int MemberOption = 265;
constexpr int RenameOption = 266;
constexpr int TextOption = 267;
constexpr int SalvageOption = 280;

constexpr option longOptions[] = {
    {"extract", no_argument, nullptr, 'x'},
    {"test", no_argument, nullptr, 't'},
    {"list", no_argument, nullptr, 'l'},
    {"directory", required_argument, nullptr, 'd'},
    {"stdout", no_argument, nullptr, 'c'},
    {"force", no_argument, nullptr, 'f'},
    {"skip-existing", no_argument, nullptr, 'n'},
    {"recursive", no_argument, nullptr, 'r'},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"jobs", required_argument, nullptr, 'j'},
    {"json", no_argument, nullptr, JsonOption},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"no-expand", no_argument, nullptr, NoExpandOption},
    {"exclude", required_argument, nullptr, ExcludeOption},
    {"disk-format", required_argument, nullptr, DiskFormatOption},
    {"diskdefs", required_argument, nullptr, DiskdefsOption},
    {"list-disk-formats", no_argument, nullptr, ListDiskFormatsOption},
    {"erased", no_argument, nullptr, ErasedOption},
    {"member", required_argument, nullptr, MemberOption},
    {"rename", no_argument, nullptr, RenameOption},
    {"text", no_argument, nullptr, TextOption},
    {"salvage", no_argument, nullptr, SalvageOption},
    {nullptr, 0, nullptr, 0},
};

// Leading ':' has getopt tell a missing argument apart; opterr 0 keeps its own messages out.
constexpr const char* ShortOptions = ":xtld:cfnrqvj:hV";

constexpr const char* JobsNeeded = "-j needs a number of jobs from 1 to 256";

// The number of jobs `text` gives: decimal digits alone, of a value from 1 to MaxJobs; 0 for
// anything else.
unsigned jobsOf(const char* text) {
    // Empty text never enters the loop and so gives 0, which the caller refuses like any other bad
    // number.
    unsigned jobs = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            return 0;
        }
        jobs = jobs * 10 + static_cast<unsigned>(*c - '0');
        // Testing after each digit keeps the sum from overflowing however long the text is: jobs
        // is at most 256 before the next digit, so it never exceeds 2569. "300" goes 3, 30, 300
        // and is refused there.
        if (jobs > MaxJobs) {
            return 0;
        }
    }
    return jobs;
}

// What is wrong with the long option `argument`: a shortening that more than one long
// option begins with, or one that none does (or given a value it does not take).
std::string longOptionProblem(const char* argument) {
    // Skips the "--", which the caller has checked is there.
    const char* name = argument + 2;
    // Only the part before a '=' is compared with the table: "--json=1" is looked up as "json".
    const std::size_t length = std::strcspn(name, "=");
    std::string candidates;
    int matches = 0;
    for (const option* o = longOptions; o->name != nullptr; ++o) {
        // A name given in full is no shortening and is not counted, so "--json=1" finds no match
        // and ends as an unknown option.
        if (std::strncmp(o->name, name, length) == 0 && std::strlen(o->name) != length) {
            // The list grows in table order, and its closing bracket is added on return: "--ve"
            // gives "ambiguous option --ve (--verbose, --version)".
            candidates += matches++ == 0 ? " (--" : ", --";
            candidates += o->name;
        }
    }
    if (matches > 1 && name[length] == '\0') {
        return std::string("ambiguous option ") + argument + candidates + ")";
    }
    return std::string("unknown option ") + argument;
}

}  // namespace

Request parseOptions(int argc, char** argv, Settings& settings, std::string& problem) {
    opterr = 0;
    optind = 1;
    bool expandGiven = false;
    bool testGiven = false;
    bool listGiven = false;
    bool help = false;
    bool version = false;
    bool listDiskFormats = false;
    for (;;) {
        const int option = getopt_long(argc, argv, ShortOptions, longOptions, nullptr);
        if (option == -1) {
            break;
        }
        switch (option) {
            case 'x':
                expandGiven = true;
                break;
            case 't':
                testGiven = true;
                break;
            case 'l':
                listGiven = true;
                break;
            case 'd':
                if (optarg[0] == '\0') {
                    problem = "-d needs the name of a folder";
                    return Request::UsageError;
                }
                settings.folder = optarg;
                break;
            case 'c':
                settings.toStandardOutput = true;
                break;
            case 'f':
                settings.force = true;
                break;
            case 'n':
                settings.skipExisting = true;
                break;
            case 'r':
                settings.recursive = true;
                break;
            case 'q':
                settings.quiet = true;
                break;
            case 'v':
                settings.verbose = true;
                break;
            case 'j':
                settings.jobs = jobsOf(optarg);
                if (settings.jobs == 0) {
                    problem = std::string("-j takes a number of jobs from 1 to 256, not \"") +
                              optarg + "\"";
                    return Request::UsageError;
                }
                break;
            case JsonOption:
                settings.json = true;
                break;
            case NoExpandOption:
                settings.noExpand = true;
                break;
            case ExcludeOption:
                settings.excludes.push_back(optarg);
                break;
            case DiskFormatOption:
                settings.diskFormat = optarg;
                break;
            case DiskdefsOption:
                settings.diskdefs = optarg;
                break;
            case ListDiskFormatsOption:
                listDiskFormats = true;
                break;
            case ErasedOption:
                settings.erased = true;
                break;
            case MemberOption: {
                expansion::MemberPattern pattern;
                if (!expansion::readMemberPattern(optarg, pattern)) {
                    const char* colon = std::strchr(optarg, ':');
                    if (optarg[0] == '\0') {
                        problem = "--member needs a pattern";
                    } else if (pattern.pattern[0] == '\0') {
                        problem = "--member needs a pattern after the user area";
                    } else {
                        problem = std::string("--member takes a user area from 0 to 31, not \"") +
                                  std::string(optarg, static_cast<std::size_t>(colon - optarg)) +
                                  "\"";
                    }
                    return Request::UsageError;
                }
                settings.members.push_back(pattern);
                break;
            }
            case RenameOption:
                settings.rename = true;
                break;
            case TextOption:
                settings.text = true;
                break;
            case SalvageOption:
                settings.salvage = true;
                break;
            case 'h':
                help = true;
                break;
            case 'V':
                version = true;
                break;
            case ':':
                // GNU getopt_long gives ':' only for an option that lacks its argument; the
                // BSD form (MinGW's) also for a long option given one it does not take, as
                // in "--json=1", which is an unknown option here as it is there.
                if (optopt == 'd') {
                    problem = "-d needs the name of a folder";
                    return Request::UsageError;
                }
                if (optopt == 'j') {
                    problem = JobsNeeded;
                    return Request::UsageError;
                }
                if (optopt == ExcludeOption) {
                    problem = "--exclude needs a pattern";
                    return Request::UsageError;
                }
                if (optopt == MemberOption) {
                    problem = "--member needs a pattern";
                    return Request::UsageError;
                }
                [[fallthrough]];
            default:
                // A long option is named by the argument that held it, a short one by its
                // letter.
                if (std::strncmp(argv[optind - 1], "--", 2) == 0) {
                    problem = longOptionProblem(argv[optind - 1]);
                } else {
                    problem = std::string("unknown option -") + static_cast<char>(optopt);
                }
                return Request::UsageError;
        }
    }
    // -l and -t together list what decoding finds; any other pair of modes is an error.
    if (static_cast<int>(expandGiven) + static_cast<int>(testGiven) + static_cast<int>(listGiven) >
            1 &&
        !(listGiven && testGiven && !expandGiven)) {
        problem = "-x, -t and -l exclude each other (but -l -t lists by decoding)";
        return Request::UsageError;
    }
    settings.mode = listGiven   ? expansion::Mode::List
                    : testGiven ? expansion::Mode::Test
                                : expansion::Mode::Expand;
    settings.listDecoded = listGiven && testGiven;
    if (help) {
        return Request::Help;
    }
    if (version) {
        return Request::Version;
    }
    if (listDiskFormats) {
        return Request::ListDiskFormats;
    }
    for (int i = optind; i < argc; ++i) {
        settings.files.push_back(argv[i]);
    }
    if (settings.force && settings.skipExisting) {
        problem = "-f and -n exclude each other";
    } else if (settings.rename && (settings.force || settings.skipExisting)) {
        problem = settings.force ? "--rename and -f exclude each other"
                                 : "--rename and -n exclude each other";
    } else if (settings.quiet && settings.verbose) {
        problem = "-q and -v exclude each other";
    } else if (settings.toStandardOutput && settings.mode != expansion::Mode::Expand) {
        problem = "-c goes with -x only";
    } else if (settings.toStandardOutput && settings.json) {
        problem = "-c and --json both write to standard output";
    } else if (settings.toStandardOutput && settings.folder != nullptr) {
        problem = "-c creates no file, so -d has nothing to do";
    } else if (settings.files.empty()) {
        problem = "no FILE given";
    } else {
        return Request::Run;
    }
    return Request::UsageError;
}

}  // namespace cpmx
