// The Windows entry of devim. Windows hands a program its command line as one text, as DOS
// did, so devim takes it whole (GetCommandLineA), takes the program name off its front, and
// splits and expands the rest itself; the argument vector of main, which the C runtime cuts by
// its own rules, is not used. Standard output stays a text stream, so each line feed of a
// message reaches the console as CR LF; the output files are opened in binary.

#include <windows.h>

#include <new>
#include <string>
#include <vector>

#include "devim/arguments.h"
#include "devim/driver.h"
#include "devim/program_name.h"

int main() {
    std::vector<std::string> arguments;
    try {
        const devim::ProgramNameSplit line = devim::splitProgramName(GetCommandLineA());
        if (!devim::expandArguments(line.programName.c_str(), line.arguments, arguments)) {
            devim::reportNoSpace();
            return devim::NoSpaceStatus;
        }
    } catch (const std::bad_alloc&) {
        devim::reportNoSpace();
        return devim::NoSpaceStatus;
    }
    return devim::runProgram(arguments);
}
