#pragma once

// The argument list of devim, built once before any file is expanded: the program name,
// then every argument, each one that holds '*' or '?' (and was not quoted) replaced by the
// names of the directory entries that match it, sorted byte by byte. The names of one
// pattern are sorted among themselves only and take the pattern's place; a pattern that
// matches nothing stays as typed, so that the driver reports it cannot open it.
//
// Where the platform hands over one command-line text, splitCommandLine cuts it into
// arguments and notes which were quoted (expandArguments). Where a shell has already split
// the line and expanded what it could, as on POSIX, no quoting is left to see: every argument
// that still holds '*' or '?' (one the user quoted for the shell, or one the shell could not
// match) is expanded here, with the case-blind matching of the directory search, so
// `devim '*.DZT'` also finds a.dzt (expandArgumentVector).
//
// The list is the only thing allocated, all of it before decoding starts. Running out of
// memory for it is the one failure: the functions then return false, and the program ends
// with reportNoSpace and NoSpaceStatus before any file is processed.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace devim {

constexpr int NoSpaceStatus = 255;

// One argument of a command-line text. Quote marks are never part of the text; `quoted` is
// set when a quoted section was opened anywhere in the argument, even an empty one.
struct Argument {
    std::string text;
    bool quoted = false;
};

// Splits one command-line text, which ends at a carriage return, a NUL or the end of the view:
// 1. spaces and tabs separate arguments; a run of them is one separator;
// 2. a double quote opens a quoted section and the next one closes it; inside, spaces and
//    tabs belong to the argument; a section never closed runs to the end of the line;
// 3. n backslashes before a double quote give n / 2 backslashes; when n is odd the double
//    quote is then an ordinary character, when n is even it opens or closes under rule 2;
//    backslashes before anything else are taken as they are;
// 4. only a quote mark of rule 2 makes the argument `quoted`.
// Throws std::bad_alloc when memory runs out.
std::vector<Argument> splitCommandLine(std::string_view commandLine);

// Builds the argument list from the program name and one command-line text (which does not
// hold the program name): quoted arguments and those without '*' or '?' as they are, the
// others through expandPattern. False when memory runs out.
bool expandArguments(const char* programName, std::string_view commandLine,
                     std::vector<std::string>& argumentList);

// Builds the argument list from an argument vector that a shell has already split: argv[0]
// as it is, then every argument holding '*' or '?' through expandPattern and every other
// one as it is. False when memory runs out.
bool expandArgumentVector(int argc, const char* const* argv,
                          std::vector<std::string>& argumentList);

// Appends to the list the names that match `argument`, each behind the argument's directory
// part as typed, sorted; or the argument itself when nothing matches or its nearest
// separator before the first wildcard (at `wildcardPosition`) is a colon that is not its
// second character. False only when memory runs out.
bool expandPattern(const std::string& argument, std::size_t wildcardPosition,
                   std::vector<std::string>& argumentList);

// Tells on standard error that the argument list did not fit in memory.
void reportNoSpace();

}  // namespace devim
