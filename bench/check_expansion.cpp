// check_expansion [--record-fill] < PAIRS
//
// Reads lines of ORIGINAL<TAB>EXPANDED from standard input and checks, for each pair, that the
// expanded file holds the original byte for byte. With --record-fill (torvex) the expanded file
// must instead hold the original followed by 0x1A bytes up to the next multiple of 128 bytes,
// and nothing more. Prints the first fault of each failing pair, with the offset of the first
// differing byte, and exits with status 1 if any pair fails; 0 when all pass.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t RecordSize = 128;
constexpr std::uint8_t RecordFill = 0x1A;

bool readFile(const std::string& path, Bytes& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    in.seekg(0, std::ios::end);
    bytes.resize(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(in);
}

// Empty when `expanded` is right; otherwise what is wrong with it.
std::string fault(const Bytes& original, const Bytes& expanded, bool recordFill) {
    const std::size_t expectedSize =
        recordFill ? (original.size() + RecordSize - 1) / RecordSize * RecordSize : original.size();
    const std::size_t common = std::min(original.size(), expanded.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (original[i] != expanded[i]) {
            return "first difference at byte " + std::to_string(i);
        }
    }
    if (expanded.size() < original.size()) {
        return "ends at byte " + std::to_string(expanded.size()) + " of " +
               std::to_string(original.size());
    }
    for (std::size_t i = original.size(); i < expanded.size() && i < expectedSize; ++i) {
        if (expanded[i] != RecordFill) {
            return "byte " + std::to_string(i) + " of the record fill is not 0x1A";
        }
    }
    if (expanded.size() != expectedSize) {
        return "holds " + std::to_string(expanded.size()) + " bytes, not " +
               std::to_string(expectedSize);
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    const bool recordFill = argc == 2 && std::string_view(argv[1]) == "--record-fill";
    if (argc > 2 || (argc == 2 && !recordFill)) {
        std::fputs("usage: check_expansion [--record-fill] < ORIGINAL<TAB>EXPANDED lines\n",
                   stderr);
        return 2;
    }
    std::size_t checked = 0;
    std::size_t failed = 0;
    std::string line;
    Bytes original;
    Bytes expanded;
    while (std::getline(std::cin, line)) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            std::fprintf(stderr, "check_expansion: no tab in line: %s\n", line.c_str());
            return 2;
        }
        const std::string originalPath = line.substr(0, tab);
        const std::string expandedPath = line.substr(tab + 1);
        ++checked;
        std::string problem;
        if (!readFile(originalPath, original)) {
            problem = "cannot read the original " + originalPath;
        } else if (!readFile(expandedPath, expanded)) {
            problem = "missing";
        } else {
            problem = fault(original, expanded, recordFill);
        }
        if (!problem.empty()) {
            ++failed;
            std::fprintf(stderr, "check_expansion: %s: %s\n", expandedPath.c_str(),
                         problem.c_str());
        }
    }
    if (checked == 0) {
        std::fputs("check_expansion: nothing to check\n", stderr);
        return 2;
    }
    return failed == 0 ? 0 : 1;
}
