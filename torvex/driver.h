#pragma once

// The top of torvex: the command line, then one file through expandLzhFile with torvex's own
// words for each step: the progress line and the stamp on standard output, the output (a
// file under the recorded name, kept in the current directory and never the input itself,
// or standard output when typing), and every failure ending the run through fatal.
//
// The file-system edges are thin: expandNamedFile opens the input by name and expandSource
// does the rest on any byte source, creating the output through openOutput, so a test or a
// fuzzer can drive the whole run from bytes in memory.

#include <cstdio>

#include "common/byte_stream.h"
#include "common/file_identity.h"
#include "formats/lzh/file_expansion.h"

namespace torvex {

// What the driver keeps of the run.
struct RunState {
    bool typing;  // -t: the expansion goes to standard output and no file is created
    // The output file the run has opened and not yet closed; nullptr when typing. A fatal
    // exit leaves it to the process exit to close.
    std::FILE* output;
};

extern RunState runState;

// The decoder's state: one for the run, which expands one file.
extern lzh::LzhState lzhState;

// Creates the output file for writing. By default it opens the name in the current directory
// with mode "wb"; a test or fuzz build may point it elsewhere.
extern std::FILE* (*openOutput)(const char* outputName);

// Checks the arguments (argv[0] is the program) and expands the named file. Gives 0 after a
// complete run; every failure ends the run through fatal.
int runProgram(int argc, const char* const* argv);

// Opens `fileName` for binary reading and expands it.
void expandNamedFile(const char* fileName);

// Expands the compressed file that `input` gives from its first byte; `fileName` is only
// shown, and `facts` tell which file the input is, so that it is never the output. Closes the
// output it opened.
void expandSource(const char* fileName, common::ByteSource& input,
                  const common::OpenedFileFacts& facts);

}  // namespace torvex
