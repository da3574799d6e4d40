#include "common/device_name.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace common {

namespace {

// Device stems without a number, upper case.
constexpr std::array<std::string_view, 6> PlainDevices = {"CON", "PRN",    "AUX",
                                                          "NUL", "CONIN$", "CONOUT$"};
// Device stems that take a number: one of NumberedDigits after the prefix.
constexpr std::array<std::string_view, 2> NumberedDevices = {"COM", "LPT"};
// '1' to '9', then the superscripts one, two and three of the western ANSI code page.
constexpr std::string_view NumberedDigits = "123456789\xB9\xB2\xB3";

char upperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
}

bool equalIgnoringCase(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (upperAscii(text[i]) != upper[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool isWindowsDeviceName(const char* name) {
    std::string_view stem(name);
    stem = stem.substr(0, stem.find_first_of(".:"));
    while (!stem.empty() && stem.back() == ' ') {
        stem.remove_suffix(1);
    }
    for (const std::string_view device : PlainDevices) {
        if (equalIgnoringCase(stem, device)) {
            return true;
        }
    }
    if (stem.size() != 4 || NumberedDigits.find(stem[3]) == std::string_view::npos) {
        return false;
    }
    for (const std::string_view device : NumberedDevices) {
        if (equalIgnoringCase(stem.substr(0, 3), device)) {
            return true;
        }
    }
    return false;
}

}  // namespace common
