// lzh INPUT OUTPUT [NAME [REVISION]]: writes INPUT as the LZH file OUTPUT, recording NAME (by
// default INPUT's own file name, upper-cased; a '[' stamp may follow it) in its name field
// and REVISION (default 0x20: five low position bits; below 0x20: six) as its significant
// revision. Test-only; never installed.

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/lzh/lzh_encoder.h"

int main(int argc, char** argv) {
    if (argc < 3 || argc > 5) {
        std::fputs("usage: lzh INPUT OUTPUT [NAME [REVISION]]\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "lzh: cannot read %s\n", argv[1]);
        return 1;
    }
    const lzhencoder::Bytes data{std::istreambuf_iterator<char>(in),
                                 std::istreambuf_iterator<char>()};
    lzhencoder::FileOptions options;
    std::string name = argv[1];
    if (argc >= 4) {
        name = argv[3];
    } else {
        name = name.substr(name.find_last_of('/') + 1);
        for (char& c : name) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    options.nameField = lzhencoder::nameField(name);
    if (argc == 5) {
        const unsigned long revision = std::strtoul(argv[4], nullptr, 0);
        if (revision > 0xFF) {
            std::fputs("lzh: REVISION is one byte\n", stderr);
            return 2;
        }
        options.significantRevision = static_cast<std::uint8_t>(revision);
    }
    const lzhencoder::Bytes file = lzhencoder::lzhFile(data, options);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    return out ? 0 : 1;
}
