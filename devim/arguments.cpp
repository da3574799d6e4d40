#include "devim/arguments.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <utility>

#include "devim/directory_search.h"

namespace devim {

namespace {

bool separates(char c) {
    return c == ' ' || c == '\t';
}

std::size_t firstWildcard(std::string_view text) {
    return text.find_first_of("*?");
}

}  // namespace

std::vector<Argument> splitCommandLine(std::string_view commandLine) {
    // The line ends at a carriage return or a NUL.
    const std::string_view line =
        commandLine.substr(0, commandLine.find_first_of(std::string_view("\r\0", 2)));
    std::vector<Argument> arguments;
    std::size_t i = 0;
    for (;;) {
        while (i < line.size() && separates(line[i])) {
            ++i;
        }
        if (i == line.size()) {
            return arguments;
        }
        Argument argument;
        bool inQuotes = false;
        while (i < line.size() && (inQuotes || !separates(line[i]))) {
            const char c = line[i];
            if (c == '\\') {
                std::size_t run = 0;
                while (i < line.size() && line[i] == '\\') {
                    ++run;
                    ++i;
                }
                if (i == line.size() || line[i] != '"') {
                    argument.text.append(run, '\\');  // not before a quote: taken as it is
                    continue;
                }
                argument.text.append(run / 2, '\\');
                if (run % 2 == 1) {
                    // An escaped quote is text: it neither opens nor closes a section, and it
                    // does not make the argument quoted.
                    argument.text.push_back('"');
                    ++i;
                }
                // An even run leaves the quote to act as a quote mark below.
            } else if (c == '"') {
                inQuotes = !inQuotes;
                argument.quoted = true;
                ++i;
            } else {
                argument.text.push_back(c);
                ++i;
            }
        }
        arguments.push_back(std::move(argument));
    }
}

bool expandPattern(const std::string& argument, std::size_t wildcardPosition,
                   std::vector<std::string>& argumentList) {
    try {
        // The nearest backslash, slash or colon before the first wildcard ends the
        // directory part.
        std::size_t separator = std::string::npos;
        for (std::size_t i = std::min(wildcardPosition, argument.size()); i > 0; --i) {
            const char c = argument[i - 1];
            if (c == '\\' || c == '/' || c == ':') {
                separator = i - 1;
                break;
            }
        }
        // A colon anywhere but second is no drive designator: the argument is no pattern.
        if (separator != std::string::npos && argument[separator] == ':' && separator != 1) {
            argumentList.push_back(argument);
            return true;
        }
        const std::size_t directoryLength = separator == std::string::npos ? 0 : separator + 1;

        const std::size_t firstMatch = argumentList.size();
        for (bool found = findFirst(argument.c_str(), SearchDirectories); found;
             found = findNext()) {
            const std::string_view name(searchRecord.name.data());
            if (name == "." || name == "..") {
                continue;
            }
            std::string& path = argumentList.emplace_back();
            path.reserve(directoryLength + name.size());
            path.append(argument, 0, directoryLength).append(name);
        }
        if (argumentList.size() == firstMatch) {
            argumentList.push_back(argument);
            return true;
        }
        // std::string compares as unsigned bytes, a prefix first: A.DAT < AB.DAT < A_B.DAT.
        std::sort(argumentList.begin() + static_cast<std::ptrdiff_t>(firstMatch),
                  argumentList.end());
        return true;
    } catch (const std::bad_alloc&) {
        endSearch();
        return false;
    }
}

bool expandArguments(const char* programName, std::string_view commandLine,
                     std::vector<std::string>& argumentList) {
    try {
        const std::vector<Argument> arguments = splitCommandLine(commandLine);
        argumentList.emplace_back(programName);
        for (const Argument& argument : arguments) {
            const std::size_t wildcard = firstWildcard(argument.text);
            if (argument.quoted || wildcard == std::string::npos) {
                argumentList.push_back(argument.text);
            } else if (!expandPattern(argument.text, wildcard, argumentList)) {
                return false;
            }
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool expandArgumentVector(int argc, const char* const* argv,
                          std::vector<std::string>& argumentList) {
    try {
        // Room for every name at once: without patterns the list is exactly as long, and it
        // never holds two copies of itself while it grows.
        argumentList.reserve(static_cast<std::size_t>(argc));
        for (int i = 0; i < argc; ++i) {
            const std::string argument(argv[i]);
            const std::size_t wildcard = firstWildcard(argument);
            if (i == 0 || wildcard == std::string::npos) {
                argumentList.push_back(argument);
            } else if (!expandPattern(argument, wildcard, argumentList)) {
                return false;
            }
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void reportNoSpace() {
    std::fputs("Not enough space for arguments\n", stderr);
}

}  // namespace devim
