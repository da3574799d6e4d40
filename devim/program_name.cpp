/*
 * Copies the program name in one pass and leaves the rest as a view.
 */
#include "devim/program_name.h"

namespace devim {

ProgramNameSplit splitProgramName(std::string_view commandLine) {
    ProgramNameSplit split;
    bool inQuotes = false;
    std::size_t i = 0;
    for (; i < commandLine.size(); ++i) {
        const char c = commandLine[i];
        if (c == '"') {
            inQuotes = !inQuotes;
        } else if (!inQuotes && (c == ' ' || c == '\t')) {
            break;
        } else {
            split.programName.push_back(c);
        }
    }
    // Points into the caller's text, which must outlive it; empty when no unquoted blank was
    // found.
    split.arguments = commandLine.substr(i);
    return split;
}

}  // namespace devim
