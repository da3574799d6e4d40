#pragma once

// Recorded names are hostile text. An output name must stay a plain name inside its folder,
// and a name shown on a terminal must not be able to move the cursor or retitle the window.
// Both rules are here, for every front end to share.

#include <cstddef>
#include <cstdint>
#include <string>

namespace expansion {

// Makes each byte below 0x20, and 0x7F, of the NUL-terminated `name` a '_'.
void makeNameSafe(char* name);

// True when `name` may not name an output file: it is empty, "." or "..", holds '/', '\' or
// ':', or is a name the system takes for a device.
bool refusesOutputName(const char* name);

// Makes the refused output name `name` (room for `room` bytes with its NUL) one that names a
// file, by the rule the page's downloads follow: each byte below 0x20, each character above
// 0x7F (a well-formed UTF-8 sequence, or else each byte) and each of < > : " / \ | ? * a '_',
// a leading and a trailing '.' or blank a '_', and "unnamed" for a name of dots and blanks
// alone; a name the system takes for a device is given a leading '_'.
void makeNameUsable(char* name, std::size_t room);

// The name that tells the number-th of several outputs or folders of one name apart, by the
// rule the page's downloads follow: `name` itself for the first, else NAME~N, the number put
// before the extension (from the last dot of the last part, but a leading one) when
// `beforeExtension`, else at the end.
std::string numberedName(const std::string& name, unsigned number, bool beforeExtension);

// `text` with each ASCII letter in lower case, as names are compared where case is ignored.
std::string foldedCase(std::string text);

// A name that begins with '.' would give a hidden file: its leading dot becomes '_' (but
// "." and "..", which are refused, stay as they are).
void makeNameVisible(char* name);

// How appendShown writes bytes above 0x7F: as they are (the default), or for a terminal,
// where each one that is not part of a character of its character set (UTF-8, or else
// ASCII), and each C1 control (U+0080 to U+009F), is shown as \xNN too.
enum class ShownText : std::uint8_t { Bytes, Utf8Terminal, AsciiTerminal };
void setShownText(ShownText form);

// Appends `text` to `shown` as it is to be shown: each byte below 0x20, and 0x7F, as \xNN
// (two upper-case hex digits), every other byte as it is, or as setShownText asks.
void appendShown(std::string& shown, const char* text);

// Length of the well-formed UTF-8 sequence at `text`, or 0 when there is none: no overlong
// form, no surrogate, nothing above U+10FFFF.
std::size_t utf8SequenceLength(const unsigned char* text);

}  // namespace expansion
