// A Windows program for the tests only: runs another Windows program with a command line
// given byte for byte. A wrapper that starts a Windows program from an argument vector quotes
// each argument as it builds the one command line, so a test could never hand over a bare
// double quote, nor a program name that differs from the program's path. Here the program to
// run is the only argument, and its whole command line, program name included, is taken from
// the environment variable CPMX_COMMAND_LINE, which no quoting touches. The standard handles
// are passed on, and the exit status is the program's.
//
//   CPMX_COMMAND_LINE='devim.exe "*.*"' wine launcher.exe devim.exe

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* commandLine = std::getenv("CPMX_COMMAND_LINE");
    if (argc != 2 || commandLine == nullptr) {
        std::fputs("usage: CPMX_COMMAND_LINE=TEXT launcher PROGRAM\n", stderr);
        return 125;
    }
    std::string line(commandLine);  // CreateProcessA may write into the text it is given
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(argv[1], line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::fprintf(stderr, "launcher: cannot start %s (error %lu)\n", argv[1], GetLastError());
        return 126;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}
