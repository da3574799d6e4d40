#pragma once

// The top of torvex: the command line, then one file through expandLzhFile with torvex's own
// words for each step: the progress line and the stamp on standard output, the output (a
// file under the recorded name, kept in the current directory and never the input itself,
// or standard output when typing), and every failure ending the run through fatal.
//
// The file-system edges are thin: expandNamedFile opens the input by name and expandStream
// does the rest on the open stream, creating the output through openOutput, so a test or a
// fuzzer can drive the whole run from bytes in memory with the output going to a sink.

#include <cstdio>

#include "common/file_identity.h"
#include "formats/lzh/file_expansion.h"

namespace torvex {

// Creates the output file for writing. By default it opens the name in the current directory
// with mode "wb"; a test or fuzz build may point it at a sink.
extern std::FILE* (*openOutput)(const char* outputName);

// Checks the arguments (argv[0] is the program) and expands the named file. Gives 0 after a
// complete run; every failure ends the run through fatal.
int runProgram(int argc, const char* const* argv);

// Opens `fileName` for binary reading and expands it.
void expandNamedFile(const char* fileName);

// Expands the compressed file open as byteStreams.input, which stands at its first byte;
// `fileName` is only shown. Closes the input and the output it opened.
void expandStream(const char* fileName);

// expandStream for an input whose facts were taken when it was opened, so that it is not
// looked at again; `input.size` bounds what is read of it.
void expandStream(const char* fileName, const common::OpenedFileFacts& input);

}  // namespace torvex
