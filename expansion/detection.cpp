#include "expansion/detection.h"

#include <array>
#include <cstring>

#include "common/container.h"
#include "formats/arc/archive.h"
#include "formats/lbr/library.h"
#include "formats/squeezed/file_expansion.h"

namespace expansion {

namespace {

constexpr std::size_t SignatureLimit = 4;  // bytes a row of the table may hold

// One row of the signature table: the bytes an input of `format` begins with, and, for a
// format that a few bytes cannot tell, a further test of the first bytes (nullptr: none).
struct Signature {
    Format format;
    std::size_t length;
    std::array<std::uint8_t, SignatureLimit> bytes;
    bool (*furtherTest)(const std::uint8_t* start, std::size_t count);
};

// A library begins with its directory's own entry: status 0, a blank name, first sector 0.
// An archive begins with the marker, a method of 1 to 9 and a name field that holds a NUL
// with no control byte before it, which a CP/M text beginning with its end-of-file byte does
// not have.
constexpr std::array<Signature, 5> signatures{{
    {Format::Vimbled, 2, {common::Signature, common::VimbledType}, nullptr},
    {Format::Lzh, 2, {common::Signature, common::LzhType}, nullptr},
    {Format::Squeezed, 2, {common::Signature, squeezed::SqueezedType}, nullptr},
    {Format::Library, 1, {lbr::ActiveStatus}, lbr::isLibraryStart},
    {Format::Archive, 1, {arc::Marker}, arc::looksLikeArchive},
}};

static_assert(SignatureLimit <= DetectionSize);

}  // namespace

Format detectFormat(const std::uint8_t* start, std::size_t count) {
    for (const Signature& signature : signatures) {
        if (count >= signature.length &&
            std::memcmp(start, signature.bytes.data(), signature.length) == 0 &&
            (signature.furtherTest == nullptr || signature.furtherTest(start, count))) {
            return signature.format;
        }
    }
    return Format::None;
}

const char* formatName(Format format) {
    switch (format) {
        case Format::None:
            return nullptr;
        case Format::Vimbled:
            return "vimbled";
        case Format::Lzh:
            return "lzh";
        case Format::Squeezed:
            return "squeezed";
        case Format::Library:
            return "lbr";
        case Format::Stored:
            return "stored";
        case Format::Archive:
            return "arc";
        case Format::Packed:
            return "packed";
        case Format::Lzw12:
            return "lzw12";
        case Format::Lzw13:
            return "lzw13";
        case Format::Disk:
            return "cpm-disk";
    }
    return nullptr;
}

}  // namespace expansion
