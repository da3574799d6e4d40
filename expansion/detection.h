#pragma once

// Which kind of compressed file an input is, known by its first bytes and never by its name:
// every file of the family begins with the signature 0x76, and the byte after it tells the
// format; an LBR library begins with its directory's own entry, and an ARC archive with the
// header of its first member. Detection is one table of signatures, read in order; the first row
// whose bytes all match gives the format, and a file that matches none is of no known format.

#include <cstddef>
#include <cstdint>

namespace expansion {

// Archive is an ARC archive; Packed, Lzw12 and Lzw13 are the methods of its members beyond
// Stored and Squeezed (the repeat layer alone; LZW of 12 bits under it; LZW of 13 bits).
enum class Format : std::uint8_t {
    None,
    Vimbled,
    Lzh,
    Squeezed,
    Library,
    Stored,
    Archive,
    Packed,
    Lzw12,
    Lzw13,
    Disk,  // a raw CP/M disk image, known by its directory
};

// A container of members: an LBR library, an ARC archive or a CP/M disk image.
constexpr bool isContainer(Format format) {
    return format == Format::Library || format == Format::Archive || format == Format::Disk;
}

// The most bytes any row of the signature table looks at; detectFormat is handed at most
// this many bytes from the start of the input.
constexpr std::size_t DetectionSize = 128;

// Gives the format of an input whose first `count` bytes are `start` (fewer than
// DetectionSize when the input is shorter).
Format detectFormat(const std::uint8_t* start, std::size_t count);

// The name of a format in listings and JSON ("vimbled", "lzh", "squeezed", "lbr", "stored",
// "arc", "packed", "lzw12", "lzw13", "cpm-disk"); nullptr for Format::None.
const char* formatName(Format format);

}  // namespace expansion
