#include "cpmx/names.h"

#include <cstring>

#include "common/file_identity.h"

namespace cpmx {

namespace {

constexpr unsigned char FirstPrintable = 0x20;
constexpr unsigned char Delete = 0x7F;

bool isControl(unsigned char c) {
    return c < FirstPrintable || c == Delete;
}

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

void appendShown(std::string& shown, const char* text) {
    static constexpr char HexDigits[] = "0123456789ABCDEF";
    for (const char* c = text; *c != '\0'; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (isControl(byte)) {
            shown += "\\x";
            shown += HexDigits[byte >> 4];
            shown += HexDigits[byte & 0x0F];
        } else {
            shown += *c;
        }
    }
}

}  // namespace cpmx
