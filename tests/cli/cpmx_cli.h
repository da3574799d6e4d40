#pragma once

// What every cpmx end-to-end test needs: a run of the built program in a scratch tree, the
// tree set up from a table and read back whole (files with their bytes, links with their
// targets), compressed files of both formats, and a small JSON reader for the lines of
// --json.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace cpmxcli {

using testsupport::Bytes;

inline const std::string UsageLine =
    "usage: cpmx [-x | -t | -l [-t]] [-d DIR] [-c] [-f | -n | --rename] [-r]\n"
    "            [-q | -v] [-j N] [--json] [--text] [--no-expand]\n"
    "            [--exclude PATTERN] [--member PATTERN] [--disk-format NAME]\n"
    "            [--diskdefs FILE] [--erased] [--salvage] [--] FILE...\n"
    "       cpmx -h | -V | --list-disk-formats [--diskdefs FILE]\n";

testsupport::RunResult cpmx(const testsupport::ScratchDir& dir,
                            const std::vector<std::string>& arguments);

// Runs cpmx through /bin/sh, so that `redirection` (such as ">/dev/full") applies to it.
testsupport::RunResult cpmxRedirected(const testsupport::ScratchDir& dir,
                                      const std::vector<std::string>& arguments,
                                      const std::string& redirection);

// A vimbled file with the name field `name` that expands to `data`.
Bytes vimbled(const std::string& data, const std::string& name);
// An LZH file (revision 0x20) with the name field `name` that expands to `data`.
Bytes lzh(const std::string& data, const std::string& name);
// `data` filled with 0x1A to whole 128-byte records, as an LZH expansion is written.
Bytes filled(const std::string& data);

// Everything below a folder: "path" -> "file:" + bytes, "link:" + target, "dir", or "other"
// (a FIFO or a device).
using Tree = std::map<std::string, std::string>;

struct TreeEntry {
    std::string path;
    Bytes bytes;               // a file's contents
    std::string linkTarget{};  // when not empty: a symbolic link to this, not a file
};

// Makes each entry (and the folders it needs) below `root`.
void makeTree(const std::filesystem::path& root, const std::vector<TreeEntry>& entries);
Tree readTree(const std::filesystem::path& root);
std::string fileEntry(const Bytes& bytes);

// One value of a JSON object of strings, numbers, nulls, true, and lists of lists of numbers,
// which is all cpmx writes.
struct JsonValue {
    enum class Kind { Null, String, Number, True, List } kind = Kind::Null;
    // A string's characters in UTF-8, a number's digits, or a list as written ("[[0,512]]").
    std::string text;
    bool operator==(const JsonValue&) const = default;
};

// The members of one object in the order written; nullopt when `line` is not exactly one
// such object.
std::optional<std::vector<std::pair<std::string, JsonValue>>> parseJsonObject(
    const std::string& line);

JsonValue jsonString(const std::string& text);
JsonValue jsonNumber(std::uint64_t number);
inline const JsonValue JsonTrue{JsonValue::Kind::True, "true"};
JsonValue jsonList(const std::string& written);
inline const JsonValue JsonNull{};

// The lines of `text`, each without its LF.
std::vector<std::string> linesOf(const std::string& text);

}  // namespace cpmxcli
