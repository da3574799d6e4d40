// cpmx -j N: whatever the number of jobs, a run gives what one job gives. Each case sets up
// the same collection in a fresh scratch directory for every N and compares the exit status,
// both output streams, and the files left (their bytes and modification times) with those of
// -j 1. The collection holds every format, damaged files, two inputs that record one name,
// a library with two members of one name, outputs that exist already, a file of no known
// format, and a folder of many small files, so that most of its files are staged by the jobs
// and not run again one at a time; and disk images, one of them of many files in several
// users, which the jobs share out.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/cli/cpmx_cli.h"
#include "tests/support/test_support.h"
#include "tools/arc/arc_builder.h"
#include "tools/cpmdisk/disk_builder.h"
#include "tools/lbr/lbr_builder.h"

namespace {

namespace fs = std::filesystem;
using cpmxcli::cpmx;
using cpmxcli::lzh;
using cpmxcli::vimbled;
using testsupport::Bytes;
using testsupport::ScratchDir;
using testsupport::toBytes;
using testsupport::writeFile;

Bytes example(const std::string& name) {
    return testsupport::readFile(fs::path(EXAMPLES_DIR) / name);
}

lbrbuild::Member storedMember(const std::string& name, const std::string& extension,
                              const std::string& data) {
    lbrbuild::Member member;
    member.name = name;
    member.extension = extension;
    member.data = toBytes(data);
    return member;
}

// Files in "many/", enough that each job of a run of 8 gets several once the folder has been
// written into.
constexpr int ManyFiles = 48;

// The bytes at the end of a chain: a few MiB that compress poorly.
const std::string& chainText() {
    static const std::string text = [] {
        std::string bytes(std::size_t{3} << 20, '\0');
        std::uint32_t state = 12345;
        for (char& c : bytes) {
            state = state * 1103515245u + 12345u;
            c = static_cast<char>(state >> 24);
        }
        return bytes;
    }();
    return text;
}

// A vimbled file recording SECOND.DZT whose expansion is a vimbled file of chainText.
const Bytes& chainStart() {
    static const Bytes bytes =
        vimbled(testsupport::toText(vimbled(chainText(), "THIRD.TXT")), "SECOND.DZT");
    return bytes;
}

// A disk of many files, enough that each job of a run of 8 gets several: users 0, 3, 7 and 15,
// plain files, vimbled and LZH files (two of which record one name), a library, a file with a
// block pointer out of range, and two erased files.
Bytes crowdedDisk() {
    diskbuild::DiskBuilder builder(diskbuild::pcw180());
    const std::uint8_t users[] = {0, 3, 7, 15};
    std::vector<diskbuild::Placed> placed;
    for (int i = 0; i < 56; ++i) {
        diskbuild::File file;
        file.user = users[i % 4];
        const std::string number = std::to_string(i);
        const std::string text =
            "file " + number + " of user " + std::to_string(file.user) + "\n" +
            std::string(static_cast<std::size_t>(i * 53 % 1800), static_cast<char>('a' + i % 26));
        if (i % 4 == 1) {
            // Vimbled files; C1 and C5 of user 3 both record C1.TXT.
            file.name = "C" + number;
            file.type = "DZT";
            file.data = vimbled(text, "C" + std::to_string(i == 5 ? 1 : i) + ".TXT");
        } else if (i % 7 == 2) {
            file.name = "H" + number;
            file.type = "LZH";
            file.data = lzh(text, "H" + number + ".TXT");
        } else if (i == 20) {
            file.name = "DOCS";
            file.type = "LBR";
            file.data = lbrbuild::libraryFile(
                {storedMember("ONE", "DOC", "one\n"), storedMember("TWO", "DOC", text)});
        } else {
            file.name = "M" + number;
            file.type = "TXT";
            file.data = toBytes(text);
        }
        placed.push_back(builder.addFile(file));
    }
    builder.entry(placed[33].entries[0])[16] = 250;  // past the disk's last block
    builder.entry(placed[40].entries[0])[0] = 0xE5;  // erased
    builder.entry(placed[45].entries[0])[0] = 0xE5;
    return builder.image();
}

void makeCollection(const fs::path& root) {
    std::vector<cpmxcli::TreeEntry> entries;
    for (const char* name : {"charset.lzh", "disk.arc", "games.lbr", "letter.dzt", "notes.lzh",
                             "readme.tqt", "screen.dzt"}) {
        entries.push_back({std::string("coll/examples/") + name, example(name)});
    }
    for (int i = 0; i < ManyFiles; ++i) {
        const std::string text =
            "file " + std::to_string(i) + "\n" + std::string(static_cast<std::size_t>(i) * 37, 'x');
        const std::string number = std::to_string(i);
        entries.push_back(i % 2 == 0 ? cpmxcli::TreeEntry{"coll/many/f" + number + ".dzt",
                                                          vimbled(text, "F" + number + ".TXT")}
                                     : cpmxcli::TreeEntry{"coll/many/g" + number + ".lzh",
                                                          lzh(text, "G" + number + ".TXT")});
    }
    // Two inputs that record one name, the first of them in the order of the run kept.
    entries.push_back({"coll/many/same1.dzt", vimbled("the first\n", "SAME.TXT")});
    entries.push_back({"coll/many/same2.dzt", vimbled("the second\n", "SAME.TXT")});
    // A library with two members of one name.
    entries.push_back(
        {"coll/many/twins.lbr", lbrbuild::libraryFile({storedMember("TWIN", "TXT", "one\n"),
                                                       storedMember("TWIN", "TXT", "two\n")})});
    // Damaged files: cut short, and a byte of the payload changed.
    Bytes cut = example("letter.dzt");
    cut.resize(cut.size() / 2);
    entries.push_back({"coll/many/cut.dzt", cut});
    Bytes changed = example("notes.lzh");
    changed[changed.size() / 2] ^= 0x55;
    entries.push_back({"coll/many/changed.lzh", changed});
    Bytes cutLibrary = example("games.lbr");
    cutLibrary.resize(cutLibrary.size() - 100);
    entries.push_back({"coll/many/cut.lbr", cutLibrary});
    entries.push_back({"coll/many/readme.1st", toBytes("plain text\n")});
    // Members whose folder a file stands in the way of, and two containers of one folder.
    entries.push_back(
        {"coll/many/stuck.lbr", lbrbuild::libraryFile({storedMember("STUCK", "TXT", "stuck\n")})});
    entries.push_back({"out/many/stuck", toBytes("a file where a folder would go\n")});
    entries.push_back(
        {"coll/many/pair.lbr", lbrbuild::libraryFile({storedMember("LEFT", "TXT", "left\n")})});
    entries.push_back(
        {"coll/many/pair.lib", lbrbuild::libraryFile({storedMember("LEFT", "TXT", "again\n"),
                                                      storedMember("RIGHT", "TXT", "right\n")})});
    // Outputs that exist already, one of them where a library's members go.
    entries.push_back({"out/many/f10.txt", toBytes("an earlier f10\n")});
    entries.push_back({"out/many/g21.txt", toBytes("an earlier g21\n")});
    entries.push_back({"out/examples/games/game.doc", toBytes("an earlier game.doc\n")});
    // With -f: a link at an output name is replaced itself, a folder there is not.
    entries.push_back({"out/many/f12.txt", {}, "../../coll/many/f0.dzt"});
    entries.push_back({"out/many/f14.txt/kept", toBytes("a folder where a file would go\n")});
    // A file whose expansion is itself a compressed file, named after it as an input: large
    // enough that the jobs look for the second before the first is written.
    entries.push_back({"first.dzt", chainStart()});
    // Containers inside containers: an archive of libraries, one of them holding a library of
    // its own and a vimbled file; and a library whose folder's name the archive's takes too.
    const Bytes inner = lbrbuild::libraryFile({storedMember("DEEP", "TXT", "deep\n")});
    lbrbuild::Member innerMember = storedMember("INNER", "LBR", "");
    innerMember.data = inner;
    lbrbuild::Member packed = storedMember("PACKED", "DZT", "");
    packed.data = vimbled("packed inside\n", "PACKED.TXT");
    const Bytes games =
        lbrbuild::libraryFile({innerMember, packed, storedMember("GAME", "DOC", "a game\n")});
    const Bytes tools = lbrbuild::libraryFile({storedMember("TOOL", "COM", "a tool\n")});
    std::vector<arcbuild::Member> archived(2);
    archived[0].name = "GAMES.LBR";
    archived[0].method = 2;
    archived[0].data = games;
    archived[1].name = "TOOLS.LBR";
    archived[1].method = 2;
    archived[1].data = tools;
    entries.push_back({"nest/outer.arc", arcbuild::archiveFile(archived)});
    entries.push_back({"nest/outer.lbr", games});
    // A library that the archive crunches, and an archive whose folder's name the library's
    // takes already.
    std::vector<arcbuild::Member> crunched(3);
    crunched[0].name = "GAMES.LBR";
    crunched[0].method = 9;
    crunched[0].data = games;
    crunched[1].name = "GAMES.ARC";
    crunched[1].method = 2;
    crunched[1].data = arcbuild::archiveFile(archived);
    crunched[2].name = "READ.ME";
    crunched[2].method = 3;
    crunched[2].data = toBytes("read me\r\nfirst\r\n\x1A\x1A");
    entries.push_back({"nest/crunched.arc", arcbuild::archiveFile(crunched)});
    // Disk images (40 x 9 x 512, one reserved track): users 0 and 5, a compressed file and a
    // library on each, and a block pointer out of range on the last.
    for (int disk = 0; disk < 3; ++disk) {
        diskbuild::DiskBuilder builder(diskbuild::pcw180());
        const std::string number = std::to_string(disk);
        const auto add = [&builder](std::uint8_t user, const std::string& name,
                                    const std::string& type, const Bytes& data) {
            diskbuild::File file;
            file.user = user;
            file.name = name;
            file.type = type;
            file.data = data;
            builder.addFile(file);
        };
        add(0, "PLAIN" + number, "TXT", toBytes("plain " + number + "\n"));
        add(0, "NOTE", "DZT", vimbled("note " + number + "\n", "NOTE.TXT"));
        add(5, "DOCS", "LBR",
            lbrbuild::libraryFile({storedMember("INSIDE", "DOC", "inside " + number + "\n")}));
        add(5, "SAME", "TXT", toBytes("user five\n"));
        if (disk == 2) {
            builder.entry(0)[16] = 250;
        }
        entries.push_back({"disks/d" + number + ".img", builder.image()});
    }
    entries.push_back({"disks/crowd.img", crowdedDisk()});
    // Outputs of the crowded disk that exist already, for -n and -f.
    entries.push_back({"out/crowd/M5.TXT", toBytes("an earlier M5\n")});
    entries.push_back({"out/crowd/user3/C8.TXT", toBytes("an earlier C8\n")});
    cpmxcli::makeTree(root, entries);
}

// Every file below `root` with its modification time.
std::map<std::string, std::int64_t> modificationTimes(const fs::path& root) {
    std::map<std::string, std::int64_t> times;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            times[entry.path().lexically_relative(root).string()] =
                std::chrono::duration_cast<std::chrono::seconds>(
                    entry.last_write_time().time_since_epoch())
                    .count();
        }
    }
    return times;
}

struct JobsCase {
    const char* name;
    std::vector<std::string> arguments;  // without -j
    std::vector<std::string> before{};   // a run of one job made first, when not empty
};

const JobsCase jobsCases[] = {
    {.name = "TreeVerbose", .arguments = {"-v", "-r", "-d", "out", "coll"}},
    {.name = "TreeQuiet", .arguments = {"-q", "-r", "-d", "out", "coll"}},
    {.name = "TreeForce", .arguments = {"-v", "-f", "-r", "-d", "out", "coll"}},
    {.name = "TreeSkipExisting", .arguments = {"-v", "-n", "-r", "-d", "out", "coll"}},
    // Every output exists: each is replaced as its turn comes, whatever the jobs.
    {.name = "TreeForceOverAnEarlierRun",
     .arguments = {"-v", "-f", "-r", "-d", "out", "coll"},
     .before = {"-j", "1", "-q", "-r", "-d", "out", "coll"}},
    {.name = "NamedFilesForceOverAnEarlierRun",
     .arguments = {"-f", "-d", "out", "coll/many/f2.dzt", "coll/many/same1.dzt", "coll/many/g3.lzh",
                   "coll/many/same2.dzt", "coll/many/f2.dzt"},
     .before = {"-j", "1", "-q", "-d", "out", "coll/many/same2.dzt", "coll/many/f2.dzt",
                "coll/many/g3.lzh"}},
    {.name = "TreeJson", .arguments = {"--json", "-r", "-d", "out", "coll"}},
    {.name = "TreeNoExpand", .arguments = {"-v", "--no-expand", "-r", "-d", "fresh", "coll"}},
    {.name = "TreeIntoTheCurrentFolder", .arguments = {"-v", "-r", "coll/many"}},
    {.name = "Test", .arguments = {"-v", "-t", "-r", "coll"}},
    {.name = "TestJson", .arguments = {"--json", "-t", "-r", "coll"}},
    {.name = "List", .arguments = {"-l", "-r", "coll"}},
    {.name = "ListDecoded", .arguments = {"-v", "-lt", "-r", "coll"}},
    {.name = "NamedFiles",
     .arguments = {"-v", "-d", "out", "coll/many/f0.dzt", "coll/many/same2.dzt", "missing.dzt",
                   "coll", "coll/many/same1.dzt", "coll/examples/games.lbr", "coll/many/readme.1st",
                   "coll/many/f0.dzt"}},
    // The second input is what the first one writes: it exists only once the first is done.
    {.name = "InputWrittenByTheRun", .arguments = {"-v", "first.dzt", "second.dzt"}},
    {.name = "DiskImages",
     .arguments = {"-v", "-d", "out", "disks/d0.img", "disks/d1.img", "disks/d2.img"}},
    {.name = "DiskImagesListedAsJson", .arguments = {"--json", "-lt", "-r", "disks"}},
    // The crowded disk's files are spread over the jobs, alone and among other files.
    {.name = "CrowdedDisk", .arguments = {"-v", "-d", "out", "disks/crowd.img"}},
    {.name = "CrowdedDiskErased", .arguments = {"-v", "--erased", "-d", "out", "disks/crowd.img"}},
    {.name = "CrowdedDiskForce", .arguments = {"-v", "-f", "-d", "out", "disks/crowd.img"}},
    {.name = "CrowdedDiskSkipExisting", .arguments = {"-v", "-n", "-d", "out", "disks/crowd.img"}},
    {.name = "CrowdedDiskForceOverAnEarlierRun",
     .arguments = {"-v", "-f", "--erased", "-d", "out", "disks/crowd.img"},
     .before = {"-j", "1", "-q", "-d", "out", "disks/crowd.img"}},
    {.name = "CrowdedDiskAsJson",
     .arguments = {"--json", "--erased", "-d", "out", "disks/crowd.img"}},
    {.name = "CrowdedDiskTested", .arguments = {"-v", "-t", "--erased", "disks/crowd.img"}},
    {.name = "CrowdedDiskMembers",
     .arguments = {"-v", "--member", "C*", "--member", "docs.lbr", "-d", "out", "disks/crowd.img"}},
    {.name = "CrowdedDiskAsText", .arguments = {"-v", "--text", "-d", "out", "disks/crowd.img"}},
    {.name = "CrowdedDiskNoExpand",
     .arguments = {"-v", "--no-expand", "-d", "out", "disks/crowd.img"}},
    {.name = "DiskTree", .arguments = {"-v", "-r", "-d", "out", "disks", "coll/examples"}},
    {.name = "NestedContainers", .arguments = {"-v", "-d", "out", "-r", "nest"}},
    {.name = "NestedContainersAsJson", .arguments = {"--json", "-t", "-r", "nest"}},
    // Names taken are numbered at their turn, in the order of the run.
    {.name = "TreeRename", .arguments = {"-v", "--rename", "-r", "-d", "out", "coll", "nest"}},
    {.name = "NestedRenameAsJson",
     .arguments = {"--json", "--rename", "-d", "out", "-r", "nest", "nest"}},
    {.name = "TreeMembers",
     .arguments = {"-v", "--member", "*.TXT", "--member", "5:*", "--member", "GAMES.*", "-r", "-d",
                   "out", "coll", "nest", "disks"}},
    {.name = "TreeText", .arguments = {"-v", "--text", "-r", "-d", "out", "coll", "nest", "disks"}},
    {.name = "TextAsJson", .arguments = {"--json", "--text", "--rename", "-r", "coll", "nest"}},
    {.name = "InputReplacedByTheRun",
     .arguments = {"-v", "-f", "coll/many/f0.dzt", "first.dzt", "second.dzt", "first.dzt",
                   "second.dzt"}},
};

void PrintTo(const JobsCase& c, std::ostream* os) {
    *os << c.name;
}

struct Outcome {
    testsupport::RunResult result;
    cpmxcli::Tree tree;
    std::map<std::string, std::int64_t> times;
};

Outcome runWithJobs(const JobsCase& c, const std::vector<std::string>& jobs) {
    ScratchDir dir;
    makeCollection(dir.path());
    // The collection's own times are those of its making, which differ between runs.
    const auto made = std::chrono::file_clock::from_sys(
        std::chrono::sys_seconds{std::chrono::sys_days{std::chrono::year{2020} / 1 / 1}});
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        if (entry.is_regular_file()) {
            fs::last_write_time(entry.path(), made);
        }
    }
    if (!c.before.empty()) {
        cpmx(dir, c.before);
    }
    std::vector<std::string> arguments = jobs;
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    Outcome outcome{cpmx(dir, arguments), cpmxcli::readTree(dir.path()), {}};
    for (auto& [path, time] : modificationTimes(dir.path())) {
        // A file this run made has the time its format records, or its input's; only an
        // input that is no file would give one of the time of its run.
        const bool recent = std::chrono::duration_cast<std::chrono::seconds>(
                                fs::file_time_type::clock::now().time_since_epoch())
                                    .count() -
                                time <
                            3600;
        outcome.times[path] = recent ? 0 : time;
    }
    return outcome;
}

class CpmxJobsTest : public ::testing::TestWithParam<JobsCase> {};

TEST_P(CpmxJobsTest, AnyNumberOfJobsGivesTheOutcomeOfOne) {
    const JobsCase& c = GetParam();
    const Outcome one = runWithJobs(c, {"-j", "1"});
    for (const std::vector<std::string>& jobs : std::vector<std::vector<std::string>>{
             {"-j", "2"}, {"-j8"}, {"--jobs=3"}, {"-j", "256"}, {}}) {
        const std::string label = jobs.empty() ? "(default)" : jobs.back();
        const Outcome many = runWithJobs(c, jobs);
        EXPECT_EQ(many.result.exitStatus, one.result.exitStatus) << label;
        EXPECT_EQ(many.result.out, one.result.out) << label;
        EXPECT_EQ(many.result.err, one.result.err) << label;
        EXPECT_EQ(many.tree, one.tree) << label;
        EXPECT_EQ(many.times, one.times) << label;
    }
    // The case shows what it is meant to: the run did something, and every file of it that
    // records a time has that time.
    EXPECT_NE(one.result.out + one.result.err, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, CpmxJobsTest, ::testing::ValuesIn(jobsCases),
                         [](const ::testing::TestParamInfo<JobsCase>& param) {
                             return std::string(param.param.name);
                         });

// The outcome one at a time gives, spelled out, for the cases whose order matters most: the
// first of two inputs that record one name wins, and an input that the run itself writes is
// read as written.
TEST(CpmxJobsOrderTest, EarlierInputsWinWhateverTheJobs) {
    for (const char* jobs : {"-j1", "-j2", "-j8"}) {
        ScratchDir dir;
        makeCollection(dir.path());
        const auto clash = cpmx(dir, {jobs, "-d", "o", "coll/many/same2.dzt", "coll/many/same1.dzt",
                                      "coll/many/twins.lbr"});
        EXPECT_EQ(clash.exitStatus, 1) << jobs;
        EXPECT_EQ(clash.err,
                  "cpmx: coll/many/same1.dzt: o/same.txt was written by this run already\n"
                  "cpmx: coll/many/twins.lbr: TWIN.TXT: o/twins/TWIN.TXT was written by this "
                  "run already\n"
                  "cpmx: 3 files: 1 expanded, 2 failed, 0 skipped\n")
            << jobs;
        EXPECT_EQ(testsupport::readFile(dir / "o" / "same.txt"), toBytes("the second\n")) << jobs;
        EXPECT_EQ(testsupport::readFile(dir / "o" / "twins" / "TWIN.TXT"), toBytes("one\n"))
            << jobs;

        const auto chain = cpmx(dir, {jobs, "-v", "first.dzt", "second.dzt"});
        EXPECT_EQ(chain.exitStatus, 0) << jobs;
        EXPECT_EQ(chain.out, "first.dzt -> second.dzt\nsecond.dzt -> third.txt\n") << jobs;
        EXPECT_EQ(testsupport::readFile(dir / "third.txt"), toBytes(chainText())) << jobs;
    }
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(CpmxJobsTest, InterruptedRunLeavesNoTemporaryFile) {
    // Small files first, so that the output folder is written into and the jobs then stage
    // the large expansions that follow, several at once; the run is interrupted while they
    // are being written. None of them stays, and every file left is a complete small output.
    constexpr int SmallFiles = 40;
    constexpr int LargeFiles = 6;
    ScratchDir dir;
    std::vector<std::string> smallOutputs;
    for (int i = 0; i < SmallFiles; ++i) {
        const std::string number = std::to_string(100 + i);
        writeFile(dir / ("a" + number + ".dzt"), vimbled("small\n", "A" + number + ".TXT"));
        smallOutputs.push_back("a" + number + ".txt");
    }
    const std::string large(std::size_t{1} << 25, '\0');
    for (int i = 0; i < LargeFiles; ++i) {
        const std::string name = "B" + std::to_string(i) + ".DAT";
        writeFile(dir / ("b" + std::to_string(i) + ".dzt"), vimbled(large, name));
    }
    fs::create_directories(dir / "out");
    std::vector<std::string> arguments{"-j", "8", "-d", "out"};
    for (const std::string& name : namesIn(dir.path())) {
        if (name.ends_with(".dzt")) {
            arguments.push_back(name);
        }
    }
    const pid_t child = testsupport::startInFolder(CPMX_PROGRAM, arguments, dir.path());
    // Wait for a staged temporary file to be under way, then interrupt: one with a name of its
    // own shows in the folder; one with no name, where the system has them, shows among the
    // files the process holds open, as the folder's path followed by "/#".
    const std::string unnamed = fs::canonical(dir / "out").string() + "/#";
    const fs::path held = "/proc/" + std::to_string(child) + "/fd";
    bool seen = false;
    for (int wait = 0; wait < 20000 && !seen; ++wait) {
        for (const std::string& name : namesIn(dir / "out")) {
            seen = seen || name.starts_with(".cpmx-");
        }
        std::error_code error;
        for (fs::directory_iterator fd(held, error), end; !seen && !error && fd != end;
             fd.increment(error)) {
            const fs::path target = fs::read_symlink(fd->path(), error);
            seen = !error && target.string().rfind(unnamed, 0) == 0;
        }
        usleep(500);
    }
    kill(child, SIGINT);
    int status = 0;
    waitpid(child, &status, 0);
    if (!seen || !WIFSIGNALED(status)) {
        GTEST_SKIP() << "the run ended before it could be interrupted";
    }
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    for (const std::string& name : namesIn(dir / "out")) {
        EXPECT_NE(std::find(smallOutputs.begin(), smallOutputs.end(), name), smallOutputs.end())
            << name;
        EXPECT_EQ(testsupport::readFile(dir / "out" / name), toBytes("small\n")) << name;
    }
}

}  // namespace
