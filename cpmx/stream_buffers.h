#pragma once

// How the stream of an input or an output is buffered. The decoders of vimbled, LZH and
// squeezed files read their input in whole blocks of their own, and the vimbled and squeezed
// decoders hand their output over in whole blocks too: a buffer of the C library would only
// copy those bytes once more. Everything else (a library's directory, the LZH decoder's
// output, a stored member) goes in smaller pieces and gets a buffer of ours. A job reads one
// input and writes one output at a time, so it has one buffer of each, and none is allocated
// per file: a staged output held open until it is put in place has been flushed, and nothing
// goes through its stream again but its closing, which writes nothing. The run's main thread
// uses the one set that the forms without StreamBuffers take.
// Either is set before the first byte goes through the stream.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/block_size.h"
#include "expansion/detection.h"
#include "expansion/expansion.h"

namespace cpmx {

constexpr std::size_t InputBufferSize = common::blockSize(8192, 71);
// Holds a whole small file, which then goes out in one write.
constexpr std::size_t OutputBufferSize = common::blockSize(65536, 73);

// The buffers of one job: in use from the setvbuf until the stream is closed. `whole` holds
// a small input read whole at its opening (InputFile::wholeRoom), while it is expanded.
struct StreamBuffers {
    std::array<char, InputBufferSize> input;
    std::array<char, OutputBufferSize> output;
    std::array<std::uint8_t, expansion::WholeStartSize> whole;
};

void bufferInput(std::FILE* input, expansion::Format format, StreamBuffers& buffers);
void bufferOutput(std::FILE* output, expansion::Format format, StreamBuffers& buffers);

// The same, with the buffers of the main thread.
void bufferInput(std::FILE* input, expansion::Format format);
void bufferOutput(std::FILE* output, expansion::Format format);
StreamBuffers& mainStreamBuffers();

}  // namespace cpmx
