#include "cpmx/program.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cpmx/inputs.h"
#include "cpmx/jobs.h"
#include "cpmx/options.h"
#include "cpmx/output_target.h"
#include "cpmx/platform.h"
#include "cpmx/report.h"
#include "expansion/expansion.h"
#include "expansion/names.h"
#include "expansion/workspace.h"
#include "formats/cpmfs/detection.h"
#include "formats/cpmfs/diskdefs.h"

#ifndef CPMX_VERSION
#define CPMX_VERSION "0"
#endif

namespace cpmx {

namespace {

constexpr int ExitClean = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

// The output place as it is joined to names: the folder of -d without trailing slashes (the
// root stays "/"), or "" for the current folder.
std::string outputPlace(const Settings& settings) {
    if (settings.folder == nullptr) {
        return "";
    }
    std::string place = settings.folder;
    while (place.size() > 1 && place.back() == '/') {
        place.pop_back();
    }
    return place;
}

// Makes the output place and every missing folder above it; a folder named on the command
// line may be reached through a link. On a failure, `failed` is the folder that failed.
bool makePlace(const std::string& place, int& error, std::string& failed) {
    FileIdentity identity;
    for (std::size_t end = place.find('/', 1);; end = place.find('/', end + 1)) {
        const std::string prefix = place.substr(0, end);
        failed = prefix;
        const EntryKind kind = lookUpPath(prefix.c_str(), identity, error);
        if (kind != EntryKind::Directory) {
            if (kind != EntryKind::Missing || !makeFolder(prefix.c_str(), error)) {
                if (kind != EntryKind::Missing) {
                    error = ENOTDIR;
                }
                return false;
            }
        }
        if (end == std::string::npos) {
            return true;
        }
    }
}

// The room of what the main thread expands its files in: static storage, zero before the run
// starts. The workspace is built in it once the run needs it, by default initialisation, which
// writes only the members that have start values (the messages, the counters); the blocks and
// tables stay untouched pages until an input uses them, so a run costs the memory its inputs
// use, not the whole workspace. Built in an initialised static instead, the workspace would lie
// in the program's data and be read in whole as the program starts.
alignas(expansion::Workspace) std::array<std::byte, sizeof(expansion::Workspace)> mainWorkspaceRoom;

// The disk definitions of --diskdefs, and the format of --disk-format, for the whole run.
std::vector<cpmfs::DiskFormat> diskDefinitions;

// Reads the definitions of --diskdefs into diskDefinitions; false with a message when the
// file cannot be read or holds an error.
bool readDefinitions(const Settings& settings) {
    if (settings.diskdefs == nullptr) {
        return true;
    }
    std::string text;
    std::FILE* stream = std::fopen(settings.diskdefs, "rb");
    std::string line = "cpmx: ";
    expansion::appendShown(line, settings.diskdefs);
    if (stream == nullptr) {
        std::fprintf(stderr, "%s: %s\n", line.c_str(), errorText(errno));
        return false;
    }
    char block[4096];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, stream)) > 0) {
        text.append(block, got);
    }
    const bool readFailed = std::ferror(stream) != 0;
    std::fclose(stream);
    cpmfs::DiskdefsError error;
    if (readFailed) {
        std::fprintf(stderr, "%s: cannot read\n", line.c_str());
        return false;
    }
    if (!cpmfs::readDiskdefs(text.data(), text.size(), diskDefinitions, error)) {
        std::fprintf(stderr, "%s: line %u: %s\n", line.c_str(), static_cast<unsigned>(error.line),
                     error.message);
        return false;
    }
    return true;
}

// The format --disk-format names: a definition's first, then the table's.
const cpmfs::DiskFormat* namedDiskFormat(const char* name) {
    for (const cpmfs::DiskFormat& format : diskDefinitions) {
        if (std::strcmp(format.name.data(), name) == 0) {
            return &format;
        }
    }
    return cpmfs::findBuiltInFormat(name);
}

void listFormat(const cpmfs::DiskFormat& format, const char* source) {
    cpmfs::DiskLayout layout;
    cpmfs::layoutOf(format, layout);
    std::printf("%-16s %4u x %3u x %4u  %2uK %5u %3u  %-5s %-5s %s\n", format.name.data(),
                static_cast<unsigned>(format.sectorSize),
                static_cast<unsigned>(format.sectorsPerTrack), static_cast<unsigned>(format.tracks),
                static_cast<unsigned>(format.blockSize / 1024),
                static_cast<unsigned>(format.directoryEntries),
                static_cast<unsigned>(format.reservedTracks), format.skewed ? "yes" : "no",
                cpmfs::operatingSystemName(format.operatingSystem), source);
}

int listDiskFormats(const Settings& settings) {
    if (!readDefinitions(settings)) {
        return ExitFailed;
    }
    std::printf("%-16s %-21s %3s %5s %3s  %-5s %-5s %s\n", "name", "sector x track x tracks", "blk",
                "dir", "off", "skew", "os", "from");
    for (const cpmfs::DiskFormat& format : diskDefinitions) {
        listFormat(format, "--diskdefs");
    }
    const cpmfs::BuiltInFormats table = cpmfs::builtInFormats();
    for (std::size_t i = 0; i < table.count; ++i) {
        listFormat(table.formats[i], "table");
    }
    std::printf(
        "\nGeometries probed besides, with 0-6 reserved tracks, blocks of 1-16K and\n"
        "directories of 64-2048 entries:\n");
    const cpmfs::ProbeGeometries probes = cpmfs::probeGeometries();
    for (std::size_t i = 0; i < probes.count; ++i) {
        const cpmfs::ProbeGeometry& g = probes.geometries[i];
        if (g.tracks == 0) {
            std::printf("%-16s %4u x %3u x any\n", g.name, static_cast<unsigned>(g.sectorSize),
                        static_cast<unsigned>(g.sectorsPerTrack));
        } else {
            std::printf("%-16s %4u x %3u x %4u\n", g.name, static_cast<unsigned>(g.sectorSize),
                        static_cast<unsigned>(g.sectorsPerTrack), static_cast<unsigned>(g.tracks));
        }
    }
    std::printf(
        "\nAnd the format that an Amstrad PCW or +3 disk records in its boot sector, named\n"
        "as the table's format of that layout, else amstrad-format-record.\n");
    return std::fflush(stdout) == 0 ? ExitClean : ExitFailed;
}

int expandAll(const Settings& settings) {
    // The output place is made before the walk, so that the walk can leave it out.
    const bool writesFiles = settings.mode == expansion::Mode::Expand && !settings.toStandardOutput;
    const std::string place = outputPlace(settings);
    int placeError = 0;
    std::string placeFailed;
    const bool placeMade =
        !writesFiles || place.empty() || makePlace(place, placeError, placeFailed);
    FileIdentity placeIdentity;
    int error = 0;
    const bool placeKnown = writesFiles && placeMade &&
                            lookUpPath(place.empty() ? "." : place.c_str(), placeIdentity, error) ==
                                EntryKind::Directory;

    if (!readDefinitions(settings)) {
        return ExitUsage;
    }
    const cpmfs::DiskFormat* diskFormat = nullptr;
    if (settings.diskFormat != nullptr) {
        diskFormat = namedDiskFormat(settings.diskFormat);
        if (diskFormat == nullptr) {
            std::string line = "cpmx: unknown disk format \"";
            expansion::appendShown(line, settings.diskFormat);
            std::fprintf(stderr, "%s\" (--list-disk-formats lists them)\n", line.c_str());
            return ExitUsage;
        }
    }

    std::vector<InputItem> items;
    collectInputs(settings, items, placeKnown ? &placeIdentity : nullptr);
    std::size_t files = 0;
    for (const InputItem& item : items) {
        files += item.kind == ItemKind::Skip ? 0 : 1;
    }
    Reporter reporter(settings, files, isTerminal(stderr));
    if (!placeMade) {
        std::string what = "cannot make the output folder: ";
        if (placeFailed != place) {
            expansion::appendShown(what,
                                   placeFailed.c_str());  // the part of it that stands in the way
            what += ": ";
        }
        what += errorText(placeError);
        reporter.reportProblem(place, what.c_str());
        // Every file still has its row, failed for that cause, which is said once above; the
        // walk's own failures and skips are told as in any run.
        for (const InputItem& item : items) {
            if (reporter.outputFailed()) {
                break;
            }
            if (item.kind != ItemKind::File) {
                reporter.reportItem(item.path, item.kind, item.reason, item.error);
                continue;
            }
            expansion::Row row;
            row.path = item.path.c_str();
            row.error = what.c_str();
            row.causeShown = true;
            reporter.addRow(row);
        }
        reporter.finish();
        return ExitFailed;
    }
    if (settings.toStandardOutput) {
        setBinaryOutput(stdout);
    }

    expansion::Options options;
    options.mode = settings.mode;
    options.recordFill = !settings.toStandardOutput;
    options.namesFiles = !settings.toStandardOutput;
    options.renameRefused = true;
    options.expandMembers = !settings.noExpand;
    options.watch = reporter.progressWatch();
    options.headersOnly = !settings.listDecoded;
    options.diskFormat = diskFormat;
    options.erasedFiles = settings.erased;
    options.members = {settings.members.data(), settings.members.size()};
    options.text = settings.text;
    options.salvage = settings.salvage;
#ifdef CPMX_NO_DISK_DETECTION
    options.diskImages = false;  // the benchmarks' build that tries no file as a disk image
#endif
    options.diskDefinitions = {diskDefinitions.data(), diskDefinitions.size()};
    FileTarget fileTarget(place, settings.force, settings.skipExisting, items, reporter);
    StreamTarget streamTarget;
    expansion::OutputTarget& target = settings.toStandardOutput
                                          ? static_cast<expansion::OutputTarget&>(streamTarget)
                                          : static_cast<expansion::OutputTarget&>(fileTarget);
    fileTarget.numberTakenNames(settings.rename);
    if (writesFiles) {
        fileTarget.sweepPlace();
    }
    // Never destroyed: it lasts as long as the process.
    expansion::Workspace& mainWorkspace = *new (mainWorkspaceRoom.data()) expansion::Workspace;
    RunParts run{settings, options, fileTarget, target, reporter, mainWorkspace, nullptr};
    // With -c the expansions are one stream, in the order of the run: one at a time.
    const unsigned jobs = settings.toStandardOutput ? 1
                          : settings.jobs != 0      ? settings.jobs
                                                    : std::min(availableCores(), MaxJobs);
    // The files of a disk image are spread over jobs of their own, whatever the number of
    // files of the run.
    std::unique_ptr<DiskJobs> diskJobs;
    if (jobs > 1 && files > 0) {
        diskJobs = makeDiskJobs(jobs, run);
        run.diskJobs = diskJobs.get();
        options.diskFileJobs = &diskJobs->fileJobs();
    }
    if (jobs > 1 && files > 1) {
        expandInJobs(items, static_cast<unsigned>(std::min<std::size_t>(jobs, files)), run);
    } else {
        for (const InputItem& item : items) {
            // A failed write to standard output ends the run, as nothing after it could be
            // written either: with -c the file has said why; otherwise it is said below.
            if (streamTarget.failed() || reporter.outputFailed()) {
                break;
            }
            if (item.kind != ItemKind::File) {
                reporter.reportItem(item.path, item.kind, item.reason, item.error);
                continue;
            }
            expandItem(item, run);
        }
    }
    reporter.finish();

    // Listings, JSON and -v lines are written to standard output a line at a time.
    if (reporter.outputFailed()) {
        std::string what = "error writing";
        if (reporter.outputError() != 0) {
            what += ": ";
            what += errorText(reporter.outputError());
        }
        reporter.reportProblem("standard output", what.c_str());
    }
    return reporter.anyFailed() ? ExitFailed : ExitClean;
}

}  // namespace

int runProgram(int argc, char** argv) {
    // On a terminal a name is shown in the terminal's own character set, every byte that is
    // no character of it escaped.
    if (isTerminal(stdout) || isTerminal(stderr)) {
        expansion::setShownText(terminalTakesUtf8() ? expansion::ShownText::Utf8Terminal
                                                    : expansion::ShownText::AsciiTerminal);
    }
    Settings settings;
    std::string problem;
    switch (parseOptions(argc, argv, settings, problem)) {
        case Request::Help:
            std::fputs(HelpText, stdout);
            return std::fflush(stdout) == 0 ? ExitClean : ExitFailed;
        case Request::Version:
            std::printf("cpmx %s\n", CPMX_VERSION);
            return std::fflush(stdout) == 0 ? ExitClean : ExitFailed;
        case Request::ListDiskFormats:
            return listDiskFormats(settings);
        case Request::UsageError: {
            std::string line = "cpmx: ";
            expansion::appendShown(line, problem.c_str());
            std::fprintf(stderr, "%s\n%s", line.c_str(), UsageLine);
            return ExitUsage;
        }
        case Request::Run:
            break;
    }
    return expandAll(settings);
}

}  // namespace cpmx
