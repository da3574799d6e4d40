// Command-line front end of the compressed TeleDisk writer, for the benchmarks:
// teledisk_compress PLAIN OUTPUT writes the compressed form of the plain TeleDisk image PLAIN.

#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>

#include "tools/diskimage/image_writers.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: teledisk_compress PLAIN OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const imagebuild::Bytes plain((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    try {
        const imagebuild::Bytes packed = imagebuild::teleDiskCompressed(plain);
        std::ofstream out(argv[2], std::ios::binary);
        out.write(reinterpret_cast<const char*>(packed.data()),
                  static_cast<std::streamsize>(packed.size()));
        return out ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "teledisk_compress: %s\n", e.what());
        return 1;
    }
}
