#include "tests/cli/cpmx_cli.h"

#include <algorithm>
#include <fstream>

#include "tools/lzh/lzh_encoder.h"
#include "tools/vimble/vimble_encoder.h"

namespace cpmxcli {

namespace fs = std::filesystem;
using testsupport::toBytes;

// The option is looked for as a whole argument, so -c joined to another short option would not
// switch on binary capture.
testsupport::RunResult cpmx(const testsupport::ScratchDir& dir,
                            const std::vector<std::string>& arguments) {
    // -c (--stdout) writes the expansions to standard output in binary.
    const bool binaryOutput =
        std::find(arguments.begin(), arguments.end(), "-c") != arguments.end() ||
        std::find(arguments.begin(), arguments.end(), "--stdout") != arguments.end();
    return testsupport::runProgram(CPMX_PROGRAM, arguments, dir.path(), binaryOutput);
}

testsupport::RunResult cpmxRedirected(const testsupport::ScratchDir& dir,
                                      const std::vector<std::string>& arguments,
                                      const std::string& redirection) {
    // The program becomes $0 and the arguments "$@", so spaces and quotes in them reach cpmx
    // untouched. Only the redirection is shell text, for example "2>&1". With exec, cpmx replaces
    // the shell, so the exit status is its own.
    std::vector<std::string> shell{"-c", "exec \"$0\" \"$@\" " + redirection, CPMX_PROGRAM};
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    return testsupport::runProgram("/bin/sh", shell, dir.path());
}

Bytes vimbled(const std::string& data, const std::string& name) {
    vimble::FileOptions options;
    options.name = name;
    return vimble::vimbledFile(toBytes(data), options);
}

Bytes lzh(const std::string& data, const std::string& name) {
    lzhencoder::FileOptions options;
    options.nameField = lzhencoder::nameField(name);
    return lzhencoder::lzhFile(toBytes(data), options);
}

// Pads to whole CP/M records of 128 bytes with the end-of-file byte. 130 bytes become (130 + 127)
// / 128 * 128 = 256; 128 bytes and empty data stay as they are.
Bytes filled(const std::string& data) {
    Bytes bytes = toBytes(data);
    bytes.resize((bytes.size() + 127) / 128 * 128, 0x1A);
    return bytes;
}

// An empty linkTarget means a regular file; otherwise the entry is a symbolic link and its bytes
// are ignored. Parent folders are made on demand, and a link's target need not exist.
void makeTree(const fs::path& root, const std::vector<TreeEntry>& entries) {
    for (const TreeEntry& entry : entries) {
        const fs::path path = root / entry.path;
        fs::create_directories(path.parent_path());
        if (entry.linkTarget.empty()) {
            testsupport::writeFile(path, entry.bytes);
        } else {
            fs::create_symlink(entry.linkTarget, path);
        }
    }
}

// The prefix keeps a file whose content is "dir" apart from a folder, which readTree enters as
// plain "dir".
std::string fileEntry(const Bytes& bytes) {
    return "file:" + testsupport::toText(bytes);
}

Tree readTree(const fs::path& root) {
    Tree tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string path = it->path().lexically_relative(root).string();
        if (it->is_symlink()) {
            tree[path] = "link:" + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            tree[path] = "dir";
        } else if (!it->is_regular_file()) {
            tree[path] = "other";  // a FIFO or a device, which reading would wait on
        } else {
            tree[path] = fileEntry(testsupport::readFile(it->path()));
        }
    }
    return tree;
}

namespace {

// Reads the JSON string that starts at text[at] (its opening quote) into `out`; gives the
// index after its closing quote, or npos.
std::size_t readString(const std::string& text, std::size_t at, std::string& out) {
    if (at >= text.size() || text[at] != '"') {
        return std::string::npos;
    }
    out.clear();
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            return i + 1;
        }
        if (static_cast<unsigned char>(c) < 0x20) {
            return std::string::npos;  // control characters must be escaped
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        // Steps onto the character after the backslash; a backslash at the very end of the text is
        // an error.
        if (++i >= text.size()) {
            return std::string::npos;
        }
        switch (text[i]) {
            case '"':
            case '\\':
            case '/':
                out += text[i];
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'u': {
                // i is at the 'u', so the fourth digit is at i + 4 and must lie inside the text.
                if (i + 4 >= text.size()) {
                    return std::string::npos;
                }
                const unsigned code =
                    static_cast<unsigned>(std::stoul(text.substr(i + 1, 4), nullptr, 16));
                i += 4;
                if (code >= 0xD800 && code <= 0xDFFF) {
                    return std::string::npos;  // cpmx never needs a surrogate pair
                }
                // Writes the code as UTF-8 in one, two or three bytes. 0xE9 takes two: 0xC0 | 3 =
                // 0xC3, then 0x80 | 0x29 = 0xA9.
                if (code < 0x80) {
                    out += static_cast<char>(code);
                } else if (code < 0x800) {
                    out += static_cast<char>(0xC0 | (code >> 6));
                    out += static_cast<char>(0x80 | (code & 0x3F));
                } else {
                    out += static_cast<char>(0xE0 | (code >> 12));
                    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                    out += static_cast<char>(0x80 | (code & 0x3F));
                }
                break;
            }
            default:
                return std::string::npos;
        }
    }
    return std::string::npos;
}

}  // namespace

std::optional<std::vector<std::pair<std::string, JsonValue>>> parseJsonObject(
    const std::string& line) {
    std::vector<std::pair<std::string, JsonValue>> members;
    if (line.size() < 2 || line.front() != '{' || line.back() != '}') {
        return std::nullopt;
    }
    std::size_t at = 1;
    if (line[at] == '}') {
        return at + 1 == line.size() ? std::optional(members) : std::nullopt;
    }
    for (;;) {
        std::string key;
        at = readString(line, at, key);
        if (at == std::string::npos || at >= line.size() || line[at] != ':') {
            return std::nullopt;
        }
        ++at;
        JsonValue value;
        if (line.compare(at, 4, "null") == 0) {
            at += 4;
        } else if (line.compare(at, 4, "true") == 0) {
            value = JsonTrue;
            at += 4;
        } else if (at < line.size() && line[at] == '[') {
            // Lists of numbers and lists, kept as written once their brackets balance.
            value.kind = JsonValue::Kind::List;
            int depth = 0;
            do {
                const char c = line[at];
                if (c != '[' && c != ']' && c != ',' && (c < '0' || c > '9')) {
                    return std::nullopt;
                }
                depth += c == '[' ? 1 : c == ']' ? -1 : 0;
                value.text += line[at++];
            } while (depth > 0 && at < line.size());
            if (depth != 0) {
                return std::nullopt;
            }
        } else if (at < line.size() && line[at] == '"') {
            value.kind = JsonValue::Kind::String;
            at = readString(line, at, value.text);
            if (at == std::string::npos) {
                return std::nullopt;
            }
        } else {
            value.kind = JsonValue::Kind::Number;
            while (at < line.size() && line[at] >= '0' && line[at] <= '9') {
                value.text += line[at++];
            }
            if (value.text.empty()) {
                return std::nullopt;
            }
        }
        members.emplace_back(key, value);
        if (at >= line.size()) {
            return std::nullopt;
        }
        if (line[at] == '}') {
            return at + 1 == line.size() ? std::optional(members) : std::nullopt;
        }
        if (line[at] != ',') {
            return std::nullopt;
        }
        ++at;
    }
}

JsonValue jsonString(const std::string& text) {
    return {JsonValue::Kind::String, text};
}

JsonValue jsonList(const std::string& written) {
    return {JsonValue::Kind::List, written};
}

// Gives the decimal digits that parseJsonObject keeps for the same number.
JsonValue jsonNumber(std::uint64_t number) {
    return {JsonValue::Kind::Number, std::to_string(number)};
}

// A newline ends a line and does not start another: "a\n" is one line, "a\n\nb" three, and empty
// text none. A last line without a newline still counts.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace cpmxcli
