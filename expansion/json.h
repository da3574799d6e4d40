#pragma once

// A JSON object on one line, written member by member into a text the caller reuses, and the
// object cpmx writes for each Row. Texts are written as UTF-8. A recorded name is bytes of no
// known character set: each byte above 0x7F becomes the character of the same number (U+0080
// to U+00FF). A path of the file system keeps each well-formed UTF-8 sequence as it is and
// takes any other byte above 0x7F the same way. Control characters, C1 ones (U+0080 to
// U+009F) included, '"' and '\' are escaped.

#include <cstdint>
#include <string>

#include "expansion/expansion.h"

namespace expansion {

enum class TextKind : std::uint8_t {
    Recorded,  // bytes from a compressed file: every byte above 0x7F is U+0080 to U+00FF
    Path,      // a name of the file system: well-formed UTF-8 is kept
};

// Begins an object: `line` becomes "{".
void beginObject(std::string& line);
// Adds a member whose value is `text` as a JSON string, or null when `text` is nullptr.
void addText(std::string& line, const char* key, const char* text, TextKind kind);
void addNumber(std::string& line, const char* key, std::uint64_t number);
void addNull(std::string& line, const char* key);
// Ends the object and its line: appends "}\n".
void endObject(std::string& line);

// The JSON line of `row`, with exactly the members path, format, name, stamp, revision,
// output, compressed, expanded, checksum, status, error and member; then path_bytes when the
// path is not UTF-8, and output_bytes when the output is not, each its exact bytes in base64.
void writeRowJson(std::string& line, const Row& row);

}  // namespace expansion
