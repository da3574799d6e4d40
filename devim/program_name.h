#pragma once

// A Windows program receives its command line as one text that begins with the program name,
// which the program must take off itself before it splits the rest into arguments. The program
// name is cut by a simpler rule than the arguments, since it must be a valid path, which never
// holds a double quote:
// - a double quote opens a quoted part and the next one closes it; the quote marks are dropped;
// - a space or a tab outside a quoted part ends the name; one inside belongs to it;
// - a backslash is an ordinary character, even before a double quote.
// So "C:\Program Files\devim.exe" *.dzt gives the name C:\Program Files\devim.exe, and the
// arguments begin at the blank after the closing quote.

#include <string>
#include <string_view>

namespace devim {

struct ProgramNameSplit {
    std::string programName;     // the name without its quote marks
    std::string_view arguments;  // the rest of the line, from the blank that ended the name on
};

// Takes the program name off the front of `commandLine`. Throws std::bad_alloc when memory
// runs out.
ProgramNameSplit splitProgramName(std::string_view commandLine);

}  // namespace devim
