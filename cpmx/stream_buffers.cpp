/*
 * Gives a stream either no C library buffer or a whole array from StreamBuffers, chosen by format;
 * the short forms do so with mainBuffers.
 */
#include "cpmx/stream_buffers.h"

namespace cpmx {

namespace {

// Static storage keeps these arrays valid for a stream still open at exit.
StreamBuffers mainBuffers;

}  // namespace

void bufferInput(std::FILE* input, Format format, StreamBuffers& buffers) {
    if (format == Format::Vimbled || format == Format::Lzh || format == Format::Squeezed) {
        std::setvbuf(input, nullptr, _IONBF, 0);
    } else {
        std::setvbuf(input, buffers.input.data(), _IOFBF, buffers.input.size());
    }
}

void bufferOutput(std::FILE* output, Format format, StreamBuffers& buffers) {
    // Lzh is absent here, unlike in bufferInput: its output is fully buffered.
    if (format == Format::Vimbled || format == Format::Squeezed) {
        std::setvbuf(output, nullptr, _IONBF, 0);
    } else {
        std::setvbuf(output, buffers.output.data(), _IOFBF, buffers.output.size());
    }
}

void bufferInput(std::FILE* input, Format format) {
    bufferInput(input, format, mainBuffers);
}

void bufferOutput(std::FILE* output, Format format) {
    bufferOutput(output, format, mainBuffers);
}

}  // namespace cpmx
