/*
 * Forks a program onto a new pseudo-terminal and collects what it writes until the terminal
 * closes, and only then waits for it. Reading first matters: a program with much to say would
 * block on a full terminal while the parent waited for its end. The interrupt is sent from inside
 * the reading loop.
 */
#include "tests/support/terminal.h"

#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>

namespace testsupport {

TerminalRun runInTerminal(const std::string& program, const std::vector<std::string>& arguments,
                          const std::filesystem::path& workDir, unsigned short columns,
                          const std::string& interruptAfter) {
    std::vector<std::string> argvText{program};
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of argvText, which must stay unchanged until execv has
    // run.
    std::vector<char*> argv;
    for (auto& text : argvText) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);

    struct winsize size {};
    size.ws_col = columns;
    size.ws_row = 24;
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) {
        throw std::runtime_error("forkpty failed");
    }
    if (child == 0) {
        if (chdir(workDir.c_str()) != 0) {
            _exit(126);
        }
        alarm(120);  // a program that hangs is ended, so the test fails instead of waiting
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    TerminalRun run;
    // With no text to wait for, this starts true and no signal is ever sent.
    bool interrupted = interruptAfter.empty();
    std::array<char, 4096> block{};
    for (;;) {
        const ssize_t got = read(master, block.data(), block.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;  // EIO: the program and every copy of the terminal it held are gone
        }
        run.screen.append(block.data(), static_cast<std::size_t>(got));
        // The whole screen is searched, not just the new block, so a text split over two reads is
        // still found.
        if (!interrupted && run.screen.find(interruptAfter) != std::string::npos) {
            kill(child, SIGINT);
            interrupted = true;
        }
    }
    close(master);
    int status = 0;
    waitpid(child, &status, 0);
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // A program ended by SIGINT gives exitStatus -1 and signal 2; one that exits with 3 gives 3
    // and 0.
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return run;
}

}  // namespace testsupport
