#pragma once

// The top of devim: the banner, one expandFile per name, every outcome reported on standard
// output, and the run always going on with the next name.

#include <cstdio>
#include <string>
#include <vector>

#include "common/container.h"
#include "common/file_identity.h"
#include "formats/vimbled/code_stream.h"
#include "formats/vimbled/file_expansion.h"

namespace devim {

// The decoder state of the run, one file at a time: zero-initialised at compile time, so that
// no code runs for it at start-up and its pages are touched only when a file uses them. Its
// containerHeader holds the header of the file being expanded.
extern vimbled::CodecState codecState;

// The output stream expandOpenFile created, left for its caller to close; nullptr when none.
extern std::FILE* outputFile;

// Creates the output file for writing; a test or fuzz build may point it elsewhere, such as
// a sink. By default it creates the name in the current directory for binary writing,
// never waiting for the reader of a FIFO.
extern std::FILE* (*openOutput)(const char* outputName);

// Expands every name after the program name (arguments[0]); gives the exit status:
// 0 for the usage case and when every file expanded and verified, 1 when any file failed.
int runProgram(const std::vector<std::string>& arguments);

// Expands the compressed file `fileName` into the current directory.
void expandFile(const char* fileName);

// The steps of expandFile after the input is open: header, output, payload and trailer. The
// output stream it creates is left in outputFile for the caller to close.
void expandOpenFile(const char* fileName, std::FILE* input);

// expandOpenFile for an input whose facts were taken when it was opened, so that it is not
// looked at again; `facts.size` bounds what is read of it.
void expandOpenFile(const char* fileName, std::FILE* input, const common::OpenedFileFacts& facts);

}  // namespace devim
