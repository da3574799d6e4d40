#include "expansion/names.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/file_identity.h"

namespace expansion {

namespace {

constexpr unsigned char FirstPrintable = 0x20;
constexpr unsigned char Delete = 0x7F;

bool isControl(unsigned char c) {
    return c < FirstPrintable || c == Delete;
}

ShownText shownText = ShownText::Bytes;

}  // namespace

void makeNameSafe(char* name) {
    for (char* c = name; *c != '\0'; ++c) {
        if (isControl(static_cast<unsigned char>(*c))) {
            *c = '_';
        }
    }
}

bool refusesOutputName(const char* name) {
    return name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 ||
           common::holdsPathDesignator(name) || common::namesDevice(name);
}

void makeNameUsable(char* name, std::size_t room) {
    constexpr const char* Unnamed = "unnamed";
    std::string usable;
    bool onlyDotsAndBlanks = true;
    for (const char* c = name; *c != '\0';) {
        const auto byte = static_cast<unsigned char>(*c);
        onlyDotsAndBlanks = onlyDotsAndBlanks && (byte == '.' || byte == ' ');
        if (byte > Delete) {
            const std::size_t length =
                utf8SequenceLength(reinterpret_cast<const unsigned char*>(c));
            usable += '_';
            c += length == 0 ? 1 : length;
            continue;
        }
        usable += isControl(byte) || std::strchr("<>:\"/\\|?*", byte) != nullptr ? '_' : *c;
        ++c;
    }
    if (onlyDotsAndBlanks || usable.empty()) {
        usable = Unnamed;
    }
    if (usable.front() == '.' || usable.front() == ' ') {
        usable.front() = '_';
    }
    if (usable.back() == '.' || usable.back() == ' ') {
        usable.back() = '_';
    }
    if (common::namesDevice(usable.c_str())) {
        usable.insert(usable.begin(), '_');
    }
    usable.resize(std::min(usable.size(), room - 1));
    std::memcpy(name, usable.c_str(), usable.size() + 1);
}

std::string numberedName(const std::string& name, unsigned number, bool beforeExtension) {
    if (number <= 1) {
        return name;
    }
    const std::string tilde = "~" + std::to_string(number);
    const std::size_t slash = name.find_last_of('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = name.find_last_of('.');
    if (!beforeExtension || dot == std::string::npos || dot <= start) {
        return name + tilde;
    }
    return name.substr(0, dot) + tilde + name.substr(dot);
}

std::string foldedCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

void makeNameVisible(char* name) {
    if (name[0] == '.' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
        name[0] = '_';
    }
}

void setShownText(ShownText form) {
    shownText = form;
}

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

void appendShown(std::string& shown, const char* text) {
    static constexpr char HexDigits[] = "0123456789ABCDEF";
    const auto escape = [&shown](unsigned char byte) {
        shown += "\\x";
        shown += HexDigits[byte >> 4];
        shown += HexDigits[byte & 0x0F];
    };
    const auto* c = reinterpret_cast<const unsigned char*>(text);
    while (*c != '\0') {
        const unsigned char byte = *c;
        if (isControl(byte)) {
            escape(byte);
        } else if (byte < 0x80 || shownText == ShownText::Bytes) {
            shown += static_cast<char>(byte);
        } else if (shownText == ShownText::AsciiTerminal) {
            escape(byte);
        } else if (const std::size_t length = utf8SequenceLength(c); length == 0) {
            escape(byte);
        } else {
            if (length == 2 && byte == 0xC2 && c[1] <= 0x9F) {
                escape(byte);  // a C1 control, written in UTF-8
                escape(c[1]);
            } else {
                shown.append(reinterpret_cast<const char*>(c), length);
            }
            c += length;
            continue;
        }
        ++c;
    }
}

}  // namespace expansion
