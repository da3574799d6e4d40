// squeeze INPUT OUTPUT [NAME]: writes INPUT as the squeezed file OUTPUT, recording NAME (by
// default INPUT's own file name, upper-cased) in its name field. Test-only; never installed.

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/squeeze/squeeze_encoder.h"

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fputs("usage: squeeze INPUT OUTPUT [NAME]\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "squeeze: cannot read %s\n", argv[1]);
        return 1;
    }
    const squeezer::Bytes data{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
    squeezer::SqueezeOptions options;
    if (argc == 4) {
        options.name = argv[3];
    } else {
        std::string name = argv[1];
        name = name.substr(name.find_last_of('/') + 1);
        for (char& c : name) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        options.name = name;
    }
    const squeezer::Bytes file = squeezer::squeezedFile(data, options);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    return out ? 0 : 1;
}
