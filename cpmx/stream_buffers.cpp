#include "cpmx/stream_buffers.h"

namespace cpmx {

namespace {

// Static storage keeps these arrays valid for a stream still open at exit.
StreamBuffers mainBuffers;

}  // namespace

void bufferInput(std::FILE* input, expansion::Format format, StreamBuffers& buffers) {
    if (format == expansion::Format::Vimbled || format == expansion::Format::Lzh ||
        format == expansion::Format::Squeezed) {
        std::setvbuf(input, nullptr, _IONBF, 0);
    } else {
        std::setvbuf(input, buffers.input.data(), _IOFBF, buffers.input.size());
    }
}

void bufferOutput(std::FILE* output, expansion::Format format, StreamBuffers& buffers) {
    if (format == expansion::Format::Vimbled || format == expansion::Format::Squeezed) {
        std::setvbuf(output, nullptr, _IONBF, 0);
    } else {
        std::setvbuf(output, buffers.output.data(), _IOFBF, buffers.output.size());
    }
}

void bufferInput(std::FILE* input, expansion::Format format) {
    bufferInput(input, format, mainBuffers);
}

void bufferOutput(std::FILE* output, expansion::Format format) {
    bufferOutput(output, format, mainBuffers);
}

StreamBuffers& mainStreamBuffers() {
    return mainBuffers;
}

}  // namespace cpmx
