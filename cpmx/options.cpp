#include "cpmx/options.h"

#include <getopt.h>

namespace cpmx {

const char* const UsageLine =
    "usage: cpmx [-x | -t | -l] [-d DIR] [-c] [-f] [-r] [-q | -v] [--json] [--] FILE...\n";

const char* const HelpText =
    "usage: cpmx [-x | -t | -l] [-d DIR] [-c] [-f] [-r] [-q | -v] [--json] [--] FILE...\n"
    "Expands the vimbled, LZH and squeezed files of CP/M systems and the members of LBR\n"
    "libraries, each known by its first bytes.\n"
    "\n"
    "  -x         expand each FILE under the name it records (the default)\n"
    "  -t         test: expand into nothing and verify every stored checksum\n"
    "  -l         list the format, recorded name, stamp, revision, sizes and check of each\n"
    "  -d DIR     write into DIR, created if missing, instead of the current folder\n"
    "  -c         write the expansions to standard output, without record fill\n"
    "  -f         replace existing files\n"
    "  -r         walk folders, mirroring their trees; other files found there are skipped\n"
    "  -q         show only the messages\n"
    "  -v         show a line for every file\n"
    "  --json     one JSON object per file on standard output\n"
    "  --no-expand  write the members of libraries as they are stored\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "\n"
    "Exit status: 0 when every file came out clean, 1 when any failed, 2 for a usage error.\n";

namespace {

constexpr int JsonOption = 256;
constexpr int HelpOption = 257;
constexpr int VersionOption = 258;
constexpr int NoExpandOption = 259;

constexpr option longOptions[] = {
    {"json", no_argument, nullptr, JsonOption},
    {"help", no_argument, nullptr, HelpOption},
    {"version", no_argument, nullptr, VersionOption},
    {"no-expand", no_argument, nullptr, NoExpandOption},
    {nullptr, 0, nullptr, 0},
};

// Leading ':' has getopt tell a missing argument apart; opterr 0 keeps its own messages out.
constexpr const char* ShortOptions = ":xtld:cfrqv";

}  // namespace

Request parseOptions(int argc, char** argv, Settings& settings, std::string& problem) {
    opterr = 0;
    optind = 1;
    bool modeGiven = false;
    bool help = false;
    bool version = false;
    for (;;) {
        const int option = getopt_long(argc, argv, ShortOptions, longOptions, nullptr);
        if (option == -1) {
            break;
        }
        Mode mode = settings.mode;
        switch (option) {
            case 'x':
                mode = Mode::Expand;
                break;
            case 't':
                mode = Mode::Test;
                break;
            case 'l':
                mode = Mode::List;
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
            case 'r':
                settings.recursive = true;
                break;
            case 'q':
                settings.quiet = true;
                break;
            case 'v':
                settings.verbose = true;
                break;
            case JsonOption:
                settings.json = true;
                break;
            case NoExpandOption:
                settings.noExpand = true;
                break;
            case HelpOption:
                help = true;
                break;
            case VersionOption:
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
                [[fallthrough]];
            default:
                // A short option is named by its letter; a long one (optopt is not a
                // letter then) by the argument that held it.
                if (optopt > ' ' && optopt < 0x7F) {
                    problem = std::string("unknown option -") + static_cast<char>(optopt);
                } else {
                    problem = std::string("unknown option ") + argv[optind - 1];
                }
                return Request::UsageError;
        }
        if (option == 'x' || option == 't' || option == 'l') {
            if (modeGiven && mode != settings.mode) {
                problem = "-x, -t and -l exclude each other";
                return Request::UsageError;
            }
            modeGiven = true;
            settings.mode = mode;
        }
    }
    if (help) {
        return Request::Help;
    }
    if (version) {
        return Request::Version;
    }
    for (int i = optind; i < argc; ++i) {
        settings.files.push_back(argv[i]);
    }
    if (settings.quiet && settings.verbose) {
        problem = "-q and -v exclude each other";
    } else if (settings.toStandardOutput && settings.mode != Mode::Expand) {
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
