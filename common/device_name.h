#pragma once

// Windows keeps the names of its character devices in every folder: a file name whose stem
// is CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, CONIN$ or CONOUT$ opens that device, not a
// file, whatever the case and whatever extension follows. An expansion written under such a
// name goes to the device and is lost, so neither program creates one there.
//
// The stem is the text before the first '.' (or ':', which also ends a device's name), with
// the spaces at its end dropped, as Windows drops them: "CON", "con.txt", "Con .txt",
// "NUL.TAR.GZ", "COM1 " and "CON..." are all devices, while "CONSOLE", " CON", "COM0" and
// "COM10" are files. COM and LPT also take the superscript digits one to three; in the ANSI
// code pages of western Europe those are the bytes 0xB9, 0xB2 and 0xB3, and they are taken as
// device names in every code page, which at worst refuses a harmless name.

namespace common {

// True when Windows takes `name`, one file name without a directory part, for a device.
// The rule is the same text test on every system; namesDevice applies it where it holds.
bool isWindowsDeviceName(const char* name);

}  // namespace common
