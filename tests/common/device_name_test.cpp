// The names Windows takes for devices, and that the question is never asked on POSIX.

#include "common/device_name.h"

#include <gtest/gtest.h>

#include "common/file_identity.h"

namespace {

struct DeviceCase {
    const char* name;  // a file name as a program would create it
    bool device;       // Windows opens a device under this name
};

TEST(DeviceNameTest, WindowsDeviceNames) {
    const DeviceCase cases[] = {
        // Every device, upper and lower case.
        {.name = "CON", .device = true},
        {.name = "PRN", .device = true},
        {.name = "AUX", .device = true},
        {.name = "NUL", .device = true},
        {.name = "con", .device = true},
        {.name = "nUl", .device = true},
        {.name = "CONIN$", .device = true},
        {.name = "conout$", .device = true},
        {.name = "COM1", .device = true},
        {.name = "com9", .device = true},
        {.name = "LPT1", .device = true},
        {.name = "lpt9", .device = true},
        // Superscript one, two and three of the western ANSI code page.
        {.name = "COM\xB9", .device = true},
        {.name = "lpt\xB2", .device = true},
        {.name = "COM\xB3.TXT", .device = true},
        // The extension does not matter, however long or however many.
        {.name = "CON.TXT", .device = true},
        {.name = "nul.lzh", .device = true},
        {.name = "PRN.", .device = true},
        {.name = "AUX.TAR.GZ", .device = true},
        {.name = "lpt3.c[x", .device = true},
        // Spaces at the end of the stem are dropped, and so are trailing dots.
        {.name = "CON ", .device = true},
        {.name = "con .txt", .device = true},
        {.name = "COM1  .DAT", .device = true},
        {.name = "NUL...", .device = true},
        // A colon ends a device's name too.
        {.name = "CON:", .device = true},
        {.name = "com2:x", .device = true},
        // Files: other stems, a space or dot in front, numbers outside 1 to 9.
        {.name = "", .device = false},
        {.name = ".", .device = false},
        {.name = "CONSOLE", .device = false},
        {.name = "CONX.TXT", .device = false},
        {.name = "CO", .device = false},
        {.name = "CO.N", .device = false},
        {.name = " CON", .device = false},
        {.name = ".CON", .device = false},
        {.name = "TXT.CON", .device = false},
        {.name = "NULL", .device = false},
        {.name = "COM", .device = false},
        {.name = "COM0", .device = false},
        {.name = "LPT0.TXT", .device = false},
        {.name = "COM10", .device = false},
        {.name = "LPT1X", .device = false},
        {.name = "COM\xB4", .device = false},
        {.name = "C0N", .device = false},
        {.name = "CONIN", .device = false},
        {.name = "CONOUT$$", .device = false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(common::isWindowsDeviceName(c.name), c.device) << '"' << c.name << '"';
        // POSIX has no such names: a device is a file in its own folder.
        EXPECT_FALSE(common::namesDevice(c.name)) << '"' << c.name << '"';
    }
}

}  // namespace
