#pragma once

// Helpers shared by the test suites: byte files, scratch directories, and running a built
// program with its standard streams captured.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

Bytes readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const Bytes& bytes);
Bytes toBytes(const std::string& text);
std::string toText(const Bytes& bytes);
// The parts one after another.
Bytes joined(std::initializer_list<Bytes> parts);

// A temporary stream holding `bytes`, positioned at its start; and all bytes of a stream.
std::FILE* streamOf(const Bytes& bytes);
Bytes contentsOf(std::FILE* stream);

// Index of the first byte in which two sequences differ (or the shorter length), for
// failure messages that point at the fault instead of dumping both.
std::string firstDifference(const Bytes& expected, const Bytes& actual);

// A fresh, empty directory under the system's temporary directory, removed with its
// contents when the object goes.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // Names of the entries in the directory, sorted.
    std::vector<std::string> entries() const;

  private:
    std::filesystem::path path_;
};

struct RunResult {
    int exitStatus = -1;  // the exit status, or -1 when the program did not exit normally
    std::string out;      // everything written to standard output
    std::string err;      // everything written to standard error
};

// Runs `program` with `arguments` in the directory `workDir`, standard input empty.
//
// The same tests can run against a build for another system, through a program that runs it
// here: when the environment names that program in CPMX_TEST_WRAPPER (such as wine) and a
// directory in CPMX_TEST_EXE_DIR, a program whose file name has a counterpart NAME.exe in that
// directory is run as the wrapper with that .exe and the arguments. When CPMX_TEST_TEXT_MODE is
// set too, such a program writes its standard streams in a text mode that puts CR before each
// LF, and each CR directly before an LF is taken out of what is captured, so that the
// expectations stay those of POSIX. Every other program runs as it is.
//
// With `binaryOutput` the program writes its standard output in binary, as cpmx -c does on
// every system, so that the CRs there are its own and are kept; standard error stays text.
//
// When CPMX_TEST_PROGRAM_DIR names a directory, a program whose file name is found there is
// run from there instead: a copy of the built programs that another user can reach, for
// running the tests as that user.
// True when the programs run through CPMX_TEST_WRAPPER, as .exe files of CPMX_TEST_EXE_DIR.
bool runsWrapped();

RunResult runProgram(const std::string& builtProgram, const std::vector<std::string>& arguments,
                     const std::filesystem::path& workDir, bool binaryOutput = false);

// Starts `program` with `arguments` in `folder`, its standard streams the test's own, and
// gives its process number at once, for a test that acts on the run while it goes on
// (interrupts it) and then waits for it.
int startInFolder(const std::string& program, const std::vector<std::string>& arguments,
                  const std::filesystem::path& folder);

}  // namespace testsupport
