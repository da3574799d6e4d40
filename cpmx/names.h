#pragma once

// Recorded names are hostile text. An output name must stay a plain name inside its folder,
// and a name shown on a terminal must not be able to move the cursor or retitle the window.
// Both rules are here, for every front end to share.

#include <string>

namespace cpmx {

// Makes each byte below 0x20, and 0x7F, of the NUL-terminated `name` a '_'.
void makeNameSafe(char* name);

// True when `name` may not name an output file: it is empty, "." or "..", holds '/', '\' or
// ':', or is a name the system takes for a device.
bool refusesOutputName(const char* name);

// Appends `text` to `shown` as it is to be shown: each byte below 0x20, and 0x7F, as \xNN
// (two upper-case hex digits), every other byte as it is.
void appendShown(std::string& shown, const char* text);

}  // namespace cpmx
