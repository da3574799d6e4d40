#include "cpmx/json.h"

namespace cpmx {

namespace {

constexpr char HexDigits[] = "0123456789abcdef";

// Appends the character U+0080 to U+00FF numbered `byte` in UTF-8.
void appendLatinCharacter(std::string& line, unsigned char byte) {
    // The top two bits go into the first byte and the low six into the second: 0xE9 gives 0xC3
    // 0xA9. A byte below 0x80 must not come here, as it would become an overlong sequence.
    line += static_cast<char>(0xC0 | (byte >> 6));
    line += static_cast<char>(0x80 | (byte & 0x3F));
}

// Length of the well-formed UTF-8 sequence at `text`, or 0 when there is none: no overlong
// form, no surrogate, nothing above U+10FFFF.
std::size_t utf8SequenceLength(const unsigned char* text) {
    const unsigned char lead = text[0];
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // Only the second byte has a narrowed range; the string's NUL stops the test in time.
    if (text[1] < low || text[1] > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (text[i] < 0x80 || text[i] > 0xBF) {
            return 0;
        }
    }
    return length;
}

void appendString(std::string& line, const char* text, TextKind kind) {
    line += '"';
    const auto* c = reinterpret_cast<const unsigned char*>(text);
    while (*c != '\0') {
        const unsigned char byte = *c;
        if (byte == '"' || byte == '\\') {
            line += '\\';
            line += static_cast<char>(byte);
        } else if (byte < 0x20 || byte == 0x7F) {
            line += "\\u00";
            line += HexDigits[byte >> 4];
            line += HexDigits[byte & 0x0F];
        } else if (byte < 0x80) {
            line += static_cast<char>(byte);
        } else if (const std::size_t length = kind == TextKind::Path ? utf8SequenceLength(c) : 0;
                   length != 0) {
            line.append(reinterpret_cast<const char*>(c), length);
            c += length;
            continue;
        } else {
            appendLatinCharacter(line, byte);
        }
        ++c;
    }
    line += '"';
}

void appendKey(std::string& line, const char* key) {
    // The line must not be empty, so beginObject comes first. After a member the last character is
    // a quote, a digit or the end of null, so '{' means that no member has been written yet.
    if (line.back() != '{') {
        line += ',';
    }
    appendString(line, key, TextKind::Recorded);
    line += ':';
}

const char* checksumName(common::ChecksumState checksum) {
    switch (checksum) {
        case common::ChecksumState::Ok:
            return "ok";
        case common::ChecksumState::Bad:
            return "bad";
        case common::ChecksumState::Absent:
            return "absent";
        // nullptr makes addText write null instead of a word.
        case common::ChecksumState::NotReached:
            return nullptr;
    }
    return nullptr;
}

const char* statusName(Status status) {
    switch (status) {
        case Status::Ok:
            return "ok";
        case Status::Failed:
            return "failed";
        case Status::Skipped:
            return "skipped";
    }
    return "failed";
}

}  // namespace

void beginObject(std::string& line) {
    // Replaces whatever an earlier object left in the line.
    line.assign(1, '{');
}

void addText(std::string& line, const char* key, const char* text, TextKind kind) {
    appendKey(line, key);
    if (text == nullptr) {
        line += "null";
    } else {
        appendString(line, text, kind);
    }
}

void addNumber(std::string& line, const char* key, std::uint64_t number) {
    appendKey(line, key);
    line += std::to_string(number);
}

void addNull(std::string& line, const char* key) {
    appendKey(line, key);
    line += "null";
}

void endObject(std::string& line) {
    line += "}\n";
}

void writeRowJson(std::string& line, const Row& row) {
    beginObject(line);
    addText(line, "path", row.path, TextKind::Path);
    addText(line, "format", formatName(row.format), TextKind::Recorded);
    addText(line, "name", row.nameRead ? row.name.data() : nullptr, TextKind::Recorded);
    addText(line, "stamp", row.nameRead && row.stamp[0] != '\0' ? row.stamp.data() : nullptr,
            TextKind::Recorded);
    if (row.revisionRead) {
        addNumber(line, "revision", row.revision);
    } else {
        addNull(line, "revision");
    }
    addText(line, "output", row.output, TextKind::Path);
    addNumber(line, "compressed", row.compressed);
    if (row.expandedKnown) {
        addNumber(line, "expanded", row.expanded);
    } else {
        addNull(line, "expanded");
    }
    addText(line, "checksum", checksumName(row.checksum), TextKind::Recorded);
    addText(line, "status", statusName(row.status), TextKind::Recorded);
    addText(line, "error", row.error, TextKind::Path);
    addText(line, "member", row.member, TextKind::Recorded);
    endObject(line);
}

}  // namespace cpmx
