#pragma once

// Running a built program on a pseudo-terminal of a given width, for the cases where what a
// program shows depends on being on a terminal: its standard input, output and error are all
// the terminal, and everything it writes there is captured as the terminal received it (the
// terminal's own translation of LF into CR LF included).

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct TerminalRun {
    int exitStatus = -1;  // the exit status, or -1 when the program did not exit normally
    int signal = 0;       // the signal that ended it, or 0
    std::string screen;   // every byte it wrote to the terminal
};

// Runs `program` with `arguments` in `workDir` on a new terminal of `columns` columns. When
// `interruptAfter` is not empty, SIGINT is sent to the program once its output holds that
// text.
TerminalRun runInTerminal(const std::string& program, const std::vector<std::string>& arguments,
                          const std::filesystem::path& workDir, unsigned short columns,
                          const std::string& interruptAfter = "");

}  // namespace testsupport
