#include "expansion/json.h"

#include <cstring>

#include "expansion/disk_expansion.h"
#include "expansion/names.h"

namespace expansion {

namespace {

constexpr char HexDigits[] = "0123456789abcdef";

// Appends the character U+0080 to U+00FF numbered `byte` in UTF-8.
void appendLatinCharacter(std::string& line, unsigned char byte) {
    line += static_cast<char>(0xC0 | (byte >> 6));
    line += static_cast<char>(0x80 | (byte & 0x3F));
}

// A C1 control character, U+0080 to U+009F: escaped like the C0 ones, since some tools take
// U+0085 for the end of a line.
void appendEscape(std::string& line, unsigned char code) {
    line += "\\u00";
    line += HexDigits[code >> 4];
    line += HexDigits[code & 0x0F];
}

bool isC1(unsigned char code) {
    return code >= 0x80 && code <= 0x9F;
}

void appendString(std::string& line, const char* text, TextKind kind) {
    line += '"';
    const auto* c = reinterpret_cast<const unsigned char*>(text);
    while (*c != '\0') {
        const unsigned char byte = *c;
        if (byte == '"' || byte == '\\') {
            line += '\\';
            line += static_cast<char>(byte);
        } else if (byte < 0x20 || byte == 0x7F || isC1(byte)) {
            appendEscape(line, byte);
        } else if (byte < 0x80) {
            line += static_cast<char>(byte);
        } else if (const std::size_t length = kind == TextKind::Path ? utf8SequenceLength(c) : 0;
                   length != 0) {
            if (length == 2 && byte == 0xC2 && isC1(c[1])) {
                appendEscape(line, c[1]);  // a C1 control written in UTF-8
            } else {
                line.append(reinterpret_cast<const char*>(c), length);
            }
            c += length;
            continue;
        } else {
            appendLatinCharacter(line, byte);
        }
        ++c;
    }
    line += '"';
}

// True when every byte of `text` is ASCII or part of a well-formed UTF-8 sequence.
bool isUtf8(const char* text) {
    const auto* c = reinterpret_cast<const unsigned char*>(text);
    while (*c != '\0') {
        if (*c < 0x80) {
            ++c;
            continue;
        }
        const std::size_t length = utf8SequenceLength(c);
        if (length == 0) {
            return false;
        }
        c += length;
    }
    return true;
}

void appendBase64(std::string& line, const char* text) {
    static constexpr char Alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* c = reinterpret_cast<const unsigned char*>(text);
    const std::size_t size = std::strlen(text);
    line += '"';
    for (std::size_t i = 0; i < size; i += 3) {
        const std::size_t left = size - i;
        const unsigned group = (static_cast<unsigned>(c[i]) << 16) |
                               (left > 1 ? static_cast<unsigned>(c[i + 1]) << 8 : 0u) |
                               (left > 2 ? static_cast<unsigned>(c[i + 2]) : 0u);
        line += Alphabet[(group >> 18) & 0x3F];
        line += Alphabet[(group >> 12) & 0x3F];
        line += left > 1 ? Alphabet[(group >> 6) & 0x3F] : '=';
        line += left > 2 ? Alphabet[group & 0x3F] : '=';
    }
    line += '"';
}

void appendKey(std::string& line, const char* key) {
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
    if (row.renamed) {
        appendKey(line, "renamed");
        line += "true";
    }
    if (row.numbered) {
        appendKey(line, "numbered");
        line += "true";
    }
    if (row.text) {
        appendKey(line, "text");
        line += "true";
    }
    if (row.membersFolder != nullptr) {
        addText(line, "folder", row.membersFolder, TextKind::Path);
    }
    // A path that is not UTF-8 cannot be given back to the file system from its text: its
    // exact bytes follow, in base64, in exactly those rows.
    if (row.path != nullptr && !isUtf8(row.path)) {
        appendKey(line, "path_bytes");
        appendBase64(line, row.path);
    }
    if (row.output != nullptr && !isUtf8(row.output)) {
        appendKey(line, "output_bytes");
        appendBase64(line, row.output);
    }
    // A disk image: the format read and how sure the reading is; a file on a disk: its user,
    // attributes, records and stamps.
    if (row.disk.image) {
        addText(line, "disk_format",
                row.disk.diskFormat[0] != '\0' ? row.disk.diskFormat.data() : nullptr,
                TextKind::Recorded);
        if (row.disk.rival[0] != '\0') {
            addText(line, "other_disk_format", row.disk.rival.data(), TextKind::Recorded);
        }
        addNumber(line, "confidence", row.disk.confidence);
        if (row.disk.container != nullptr) {
            addText(line, "container", row.disk.container, TextKind::Recorded);
        }
        addText(line, "label", row.disk.label[0] != '\0' ? row.disk.label.data() : nullptr,
                TextKind::Recorded);
    }
    if (row.disk.file) {
        if (row.disk.erased) {
            appendKey(line, "erased");
            line += "true";
            addNumber(line, "confidence", row.disk.confidence);
        }
        addNumber(line, "user", row.disk.user);
        const std::string attributes = attributeWords(row.disk.attributes);
        addText(line, "attributes", attributes.c_str(), TextKind::Recorded);
        addNumber(line, "records", row.disk.records);
        const struct {
            const char* key;
            const cpmfs::Stamp& stamp;
        } stamps[] = {{"created", row.disk.created},
                      {"updated", row.disk.updated},
                      {"accessed", row.disk.accessed}};
        for (const auto& s : stamps) {
            char text[20];
            addText(line, s.key, stampText(s.stamp, text) ? text : nullptr, TextKind::Recorded);
        }
        // Salvaged: the stretches of its output, [start, end) in bytes, that are not sure to
        // be the disk's, and how many of their bytes are fill.
        if (row.disk.salvaged) {
            appendKey(line, "salvaged");
            line += "true";
            addNumber(line, "filled_bytes", row.disk.filled);
            appendKey(line, "unsound_ranges");
            line += '[';
            for (const auto& [start, end] : row.disk.unsound) {
                if (line.back() != '[') {
                    line += ',';
                }
                line += '[' + std::to_string(start) + ',' + std::to_string(end) + ']';
            }
            line += ']';
        }
        if (row.disk.deletedSectors > 0) {
            addNumber(line, "deleted_sectors", row.disk.deletedSectors);
            addText(line, "deleted_sector", row.disk.deletedPlace.data(), TextKind::Recorded);
        }
    }
    endObject(line);
}

}  // namespace expansion
