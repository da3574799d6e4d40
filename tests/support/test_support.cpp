#include "tests/support/test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace fs = std::filesystem;

Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    // Stream buffer iterators take every byte as it is; formatted reading would skip white space.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

Bytes toBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

std::string toText(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The caller closes the stream, which also removes the temporary file behind it.
std::FILE* streamOf(const Bytes& bytes) {
    std::FILE* stream = std::tmpfile();
    if (!bytes.empty()) {
        std::fwrite(bytes.data(), 1, bytes.size(), stream);
    }
    std::rewind(stream);
    return stream;
}

Bytes contentsOf(std::FILE* stream) {
    // Pushes out what was written but is still buffered, so that the reading below sees it. The
    // stream stays open, positioned at its end.
    std::fflush(stream);
    std::rewind(stream);
    Bytes bytes;
    // The character is kept as an int, so that a byte 0xFF is not mistaken for EOF.
    for (int c = std::getc(stream); c != EOF; c = std::getc(stream)) {
        bytes.push_back(static_cast<std::uint8_t>(c));
    }
    return bytes;
}

// When one sequence is the start of the other, the index is the shorter length and no byte values
// are shown: {1, 2, 3} against {1, 2} gives byte 2, expected 3 bytes, got 2.
std::string firstDifference(const Bytes& expected, const Bytes& actual) {
    const auto common = std::min(expected.size(), actual.size());
    std::size_t index = 0;
    while (index < common && expected[index] == actual[index]) {
        ++index;
    }
    std::ostringstream text;
    if (index == common && expected.size() == actual.size()) {
        text << "equal, " << expected.size() << " bytes";
        return text.str();
    }
    text << "first difference at byte " << index << " (expected " << expected.size()
         << " bytes, got " << actual.size() << ")";
    if (index < common) {
        // The conversion to int prints a number where a uint8_t would print as a character. Hex is
        // switched on only here, after the index and sizes have gone out in decimal.
        text << ": expected 0x" << std::hex << int{expected[index]} << ", got 0x"
             << int{actual[index]};
    }
    return text.str();
}

ScratchDir::ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "cpmx-test-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's, so the pattern must be a writable string and
    // holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    // With an error code given, a failed cleanup is passed over instead of throwing out of the
    // destructor, which would end the whole test program.
    std::error_code ignored;
    // Restore permissions a test may have taken away, so that removal succeeds.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDir::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory is listed in no particular order; sorting lets tests compare against a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

std::string slurp(int fd) {
    std::string text;
    char buffer[4096];
    // The child wrote through a duplicate of this descriptor, which shares its offset, so the
    // offset stands at the end of the output until it is moved back.
    lseek(fd, 0, SEEK_SET);
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

int captureFile() {
    char name[] = "/tmp/cpmx-capture-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) {
        throw std::runtime_error("mkstemp failed");
    }
    // The open descriptor keeps the file alive without its name, so it disappears with the last
    // close, even if the test crashes.
    unlink(name);
    return fd;
}

std::string environmentText(const char* name) {
    const char* value = std::getenv(name);
    // A variable that is unset and one that is set to nothing count as the same.
    return value == nullptr ? std::string() : std::string(value);
}

// The .exe that stands for `program` under CPMX_TEST_WRAPPER, or an empty path.
fs::path wrappedCounterpart(const std::string& program) {
    const std::string wrapper = environmentText("CPMX_TEST_WRAPPER");
    const std::string exeDir = environmentText("CPMX_TEST_EXE_DIR");
    if (wrapper.empty() || exeDir.empty()) {
        return {};
    }
    fs::path exe = fs::path(exeDir) / fs::path(program).filename();
    // Appended to the file name without a separator, so `bin/cpmx` is looked for as `cpmx.exe` in
    // the .exe directory. If it is not there, the empty path tells runProgram to run the program
    // directly.
    exe += ".exe";
    return fs::is_regular_file(exe) ? exe : fs::path();
}

// The program to run for `program`: its namesake in CPMX_TEST_PROGRAM_DIR when there is one.
std::string relocated(const std::string& program) {
    const std::string programDir = environmentText("CPMX_TEST_PROGRAM_DIR");
    if (programDir.empty()) {
        return program;
    }
    const fs::path copy = fs::path(programDir) / fs::path(program).filename();
    return fs::is_regular_file(copy) ? copy.string() : program;
}

// Takes out each CR that stands directly before an LF.
std::string withoutTextModeCr(const std::string& text) {
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only the CR next to the LF goes: CR CR LF becomes CR LF, and a CR standing alone or at
        // the very end stays.
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            plain.push_back(text[i]);
        }
    }
    return plain;
}

}  // namespace

// Looks at the two variables only; a program without an .exe in that directory still runs directly
// when this is true.
bool runsWrapped() {
    return !environmentText("CPMX_TEST_WRAPPER").empty() &&
           !environmentText("CPMX_TEST_EXE_DIR").empty();
}

RunResult runProgram(const std::string& builtProgram, const std::vector<std::string>& arguments,
                     const fs::path& workDir, bool binaryOutput) {
    const std::string program = relocated(builtProgram);
    const int outFd = captureFile();
    const int errFd = captureFile();
    const fs::path exe = wrappedCounterpart(program);
    const bool wrapped = !exe.empty();
    std::vector<std::string> argvText{program};
    if (wrapped) {
        argvText = {environmentText("CPMX_TEST_WRAPPER"), exe.string()};
    }
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    // Built before the fork, so that the child has little left to do but system calls. The
    // pointers lead into argvText, which must not change after this.
    std::vector<char*> argv;
    for (auto& text : argvText) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        const int nullFd = open("/dev/null", O_RDONLY);
        dup2(nullFd, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        // The directory changes before the program starts, so a relative program path is looked up
        // from workDir. Status 126 means the directory could not be entered, and 127 below that
        // the program could not be started.
        if (chdir(workDir.c_str()) != 0) {
            _exit(126);
        }
        // A program that hangs is ended, so the test fails instead of waiting for ever.
        alarm(120);
        // The pending alarm survives the exec, so a program that overruns is ended by SIGALRM and
        // shows up as exitStatus -1.
        if (wrapped) {
            execvp(argv[0], argv.data());  // the wrapper may be named without its directory
        } else {
            execv(program.c_str(), argv.data());
        }
        _exit(127);
    }
    int status = 0;
    // The files are read only after the child has ended, when all its own output is in them.
    waitpid(child, &status, 0);
    RunResult result;
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = slurp(outFd);
    result.err = slurp(errFd);
    // A program run directly is never altered, even when the text mode variable is set.
    if (wrapped && !environmentText("CPMX_TEST_TEXT_MODE").empty()) {
        if (!binaryOutput) {
            result.out = withoutTextModeCr(result.out);
        }
        result.err = withoutTextModeCr(result.err);
    }
    close(outFd);
    close(errFd);
    return result;
}

// The caller must wait for the returned process. No alarm is set here, so a program that hangs
// goes on until something else ends it.
int startInFolder(const std::string& program, const std::vector<std::string>& arguments,
                  const std::filesystem::path& folder) {
    std::vector<std::string> texts{program};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        if (chdir(folder.c_str()) != 0) {
            // The caller has its process number by then, so a failed start shows only as status
            // 126 or 127 when it waits.
            _exit(126);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return child;
}

}  // namespace testsupport
