// The bytes are one command-line text for devim: split into arguments, and every unquoted
// one that holds '*' or '?' expanded against a scratch directory with a few fixed entries
// (files of mixed case, a hidden file, subdirectories, a FIFO and a dangling link), which
// becomes the current directory. The list must start with the program name, and each
// argument must give either itself or a run of matching names, sorted byte by byte, each
// behind the argument's directory part as typed, none of them hidden, "." or "..". Each
// argument is then expanded again on its own, and within the scratch directory the two
// expansions must agree; directories outside it may change between two searches.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "devim/arguments.h"

namespace {

namespace fs = std::filesystem;

fs::path scratch;

void removeScratch() {
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
}

void makeScratch() {
    std::string name = (fs::temp_directory_path() / "devim-arguments-fuzz-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) {
        std::abort();
    }
    scratch = name;
    std::atexit(removeScratch);
    for (const char* file : {"A.DAT", "B.DAT", "AB.DAT", "A_B.DAT", "readme", "x.lzh", ".hidden",
                             "SUB/X.TXT", "SUB/y.dat", "SUB/.h", "SUB/DEEP/Z.DZT"}) {
        fs::create_directories((scratch / file).parent_path());
        std::ofstream(scratch / file) << "x";
    }
    if (mkfifo((scratch / "PIPE").c_str(), 0600) != 0) {
        std::abort();
    }
    fs::create_symlink(scratch / "nowhere", scratch / "GONE");
    fs::current_path(scratch);  // every relative pattern searches here
}

std::size_t firstWildcard(const std::string& text) {
    return text.find_first_of("*?");
}

// The argument up to and including the nearest '\', '/' or ':' before its first wildcard.
std::string directoryPart(const std::string& text) {
    const std::size_t separator = text.find_last_of("\\/:", firstWildcard(text));
    return separator == std::string::npos ? std::string() : text.substr(0, separator + 1);
}

// True when the search stays inside the scratch directory, whose entries never change.
bool staysInside(const std::string& directory) {
    return directory.find("..") == std::string::npos && directory.find('/') != 0;
}

bool isListedName(const std::string& name, const std::string& directory) {
    if (name.compare(0, directory.size(), directory) != 0 || name.size() == directory.size()) {
        return false;
    }
    const std::string entry = name.substr(directory.size());
    return entry[0] != '.' && entry.find('/') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    makeScratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> list;
    if (!devim::expandArguments("devim", line, list) || list.empty() || list[0] != "devim") {
        std::abort();
    }
    // Each argument again on its own: together they must give the same list.
    std::size_t at = 1;
    for (const devim::Argument& argument : devim::splitCommandLine(line)) {
        const std::size_t wildcard = firstWildcard(argument.text);
        std::vector<std::string> own;
        if (argument.quoted || wildcard == std::string::npos) {
            own.push_back(argument.text);
        } else if (!devim::expandPattern(argument.text, wildcard, own)) {
            std::abort();
        }
        const std::string directory =
            wildcard == std::string::npos ? std::string() : directoryPart(argument.text);
        if (!staysInside(directory)) {
            return 0;  // the rest of the list may come from a directory that changed since
        }
        if (own.empty() || at + own.size() > list.size() ||
            !std::equal(own.begin(), own.end(), list.begin() + static_cast<long>(at))) {
            std::abort();
        }
        at += own.size();
        if (own.size() == 1 && own[0] == argument.text) {
            continue;  // passed on as typed
        }
        const bool allListed = std::all_of(own.begin(), own.end(), [&](const std::string& name) {
            return isListedName(name, directory);
        });
        if (!allListed || !std::is_sorted(own.begin(), own.end())) {
            std::abort();
        }
    }
    if (at != list.size()) {
        std::abort();
    }
    return 0;
}
