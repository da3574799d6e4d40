#pragma once

// A fuzz input as an open stream, for the drivers that read compressed files from streams.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzzsupport {

// The bytes as a read-only stream standing at their start. fmemopen refuses an empty buffer,
// and an empty file is an input like any other: it is given one byte and left at its end.
inline std::FILE* openMemoryInput(const std::uint8_t* data, std::size_t size) {
    static std::uint8_t empty = 0;
    std::FILE* input =
        fmemopen(size == 0 ? &empty : const_cast<std::uint8_t*>(data), size == 0 ? 1 : size, "rb");
    if (input == nullptr) {
        std::abort();
    }
    if (size == 0) {
        std::fgetc(input);
    }
    return input;
}

}  // namespace fuzzsupport
