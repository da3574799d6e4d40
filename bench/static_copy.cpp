// The floor of one process per file: copies the file NAME to a new file NAME.copy, in blocks of
// the size torvex reads, and does nothing else. It is built and linked as torvex is (Release,
// statically on Linux), so that timed once per file beside torvex it shows what starting a
// process, opening a file, reading it and writing another cost by themselves.

#include <cstdio>
#include <string>

namespace {

constexpr std::size_t CopyBlockSize = 4096;

int copyFile(const char* name) {
    std::FILE* input = std::fopen(name, "rb");
    if (input == nullptr) {
        return 1;
    }
    const std::string outputName = std::string(name) + ".copy";
    std::FILE* output = std::fopen(outputName.c_str(), "wb");
    if (output == nullptr) {
        std::fclose(input);
        return 1;
    }
    static unsigned char block[CopyBlockSize];
    bool failed = false;
    for (;;) {
        const std::size_t count = std::fread(block, 1, sizeof block, input);
        if (count == 0) {
            failed = std::ferror(input) != 0;
            break;
        }
        if (std::fwrite(block, 1, count, output) != count) {
            failed = true;
            break;
        }
    }
    std::fclose(input);
    failed = std::fclose(output) != 0 || failed;
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: static_copy NAME\n", stderr);
        return 2;
    }
    return copyFile(argv[1]);
}
