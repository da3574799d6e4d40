#pragma once

// How the stream of an input or an output is buffered. The decoders of vimbled, LZH and
// squeezed files read their input in whole blocks of their own, and the vimbled and squeezed
// decoders hand their output over in whole blocks too: a buffer of the C library would only
// copy those bytes once more. Everything else (a library's directory, the LZH decoder's
// output, a stored member) goes in smaller pieces and gets a buffer of ours; one input and
// one output are open at a time, so there is one of each, and none is allocated per file.
// Either is set before the first byte goes through the stream.

#include <cstddef>
#include <cstdio>

#include "common/block_size.h"
#include "cpmx/formats.h"

namespace cpmx {

constexpr std::size_t InputBufferSize = common::blockSize(8192, 71);
// Holds a whole small file, which then goes out in one write.
constexpr std::size_t OutputBufferSize = common::blockSize(65536, 73);

void bufferInput(std::FILE* input, Format format);
void bufferOutput(std::FILE* output, Format format);

}  // namespace cpmx
