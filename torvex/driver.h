#pragma once

// The top of torvex: the command line, the container header read by torvex's own rules, the
// progress line and the stamp, the choice of position layout by the revision, the output (a
// file under the recorded name, or standard output when typing), the payload, the Checksum
// trailer tested byte by byte, and the record fill. One run expands one file; every failure
// ends the run through fatal.
//
// The file-system edges are thin: expandNamedFile opens the input by name and expandStream
// does the rest on the open stream, creating the output through openOutput, so a test or a
// fuzzer can drive the whole run from bytes in memory with the output going to a sink.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace torvex {

// The name field gives at most this many characters of outputName.
constexpr std::size_t OutputNameLimit = 13;
// The count rule: characters to go at the start, and again after each '.'.
constexpr unsigned NameCount = 12;
constexpr unsigned ExtensionCount = 3;
// Payload revisions: 0x20 has five low position bits, every value below six, and every
// value above is refused.
constexpr std::uint8_t FiveLowBitsRevision = 0x20;
// The stamp begins with this byte and runs up to the NUL of the name field.
constexpr std::uint8_t StampStart = '[';

// What the driver keeps of the run. outputName is NUL-terminated, at most OutputNameLimit
// characters of 7 bits each.
struct RunState {
    bool typing;  // -t: the expansion goes to standard output and no file is created
    std::array<char, OutputNameLimit + 1> outputName;
    std::uint8_t errorDetection;  // ChecksumPresent: a Checksum trailer follows the payload
};

extern RunState runState;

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

// Reads the name field by the count rule into runState.outputName. True when the field's own
// NUL ended it.
bool readOutputName(std::FILE* input);

// Finds and shows the stamp: skips to the next '[' or NUL, and shows the bytes from a '['
// up to the NUL.
void showStamp(std::FILE* input);

}  // namespace torvex
