#include "cpmx/stream_buffers.h"

#include <array>

namespace cpmx {

namespace {

std::array<char, InputBufferSize> inputBuffer;
std::array<char, OutputBufferSize> outputBuffer;

}  // namespace

void bufferInput(std::FILE* input, Format format) {
    if (format == Format::Vimbled || format == Format::Lzh || format == Format::Squeezed) {
        std::setvbuf(input, nullptr, _IONBF, 0);
    } else {
        std::setvbuf(input, inputBuffer.data(), _IOFBF, inputBuffer.size());
    }
}

void bufferOutput(std::FILE* output, Format format) {
    if (format == Format::Vimbled || format == Format::Squeezed) {
        std::setvbuf(output, nullptr, _IONBF, 0);
    } else {
        std::setvbuf(output, outputBuffer.data(), _IOFBF, outputBuffer.size());
    }
}

}  // namespace cpmx
