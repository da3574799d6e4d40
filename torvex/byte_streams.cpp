#include "torvex/byte_streams.h"

#include "torvex/fatal.h"

namespace torvex {

ByteStreams byteStreams;

void resetOutputSums() {
    byteStreams.checksum = 0;
    byteStreams.recordCount = 0;
}

std::uint8_t readByte(std::FILE* input) {
    const int byte = std::getc(input);
    if (byte == EOF) {
        fatal("Unexpected EOF");
    }
    return static_cast<std::uint8_t>(byte);
}

void emitByte(std::uint8_t value, std::FILE* output) {
    if (std::putc(value, output) == EOF) {
        fatal("Error in output stream");
    }
    byteStreams.checksum = static_cast<common::Checksum>(byteStreams.checksum + value);
    byteStreams.recordCount =
        static_cast<std::uint8_t>((byteStreams.recordCount + 1) % common::RecordSize);
}

}  // namespace torvex
