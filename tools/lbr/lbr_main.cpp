// lbr OUTPUT FILE...: writes the library OUTPUT holding each FILE as a member, in order, under
// its own file name upper-cased and cut to the 8.3 form. Test-only; never installed.

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/lbr/lbr_builder.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: lbr OUTPUT FILE...\n", stderr);
        return 2;
    }
    std::vector<lbrbuild::Member> members;
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "lbr: cannot read %s\n", argv[i]);
            return 1;
        }
        lbrbuild::Member member;
        member.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        std::string name = argv[i];
        name = name.substr(name.find_last_of('/') + 1);
        for (char& c : name) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        const std::size_t dot = name.find('.');
        member.name = name.substr(0, dot).substr(0, 8);
        member.extension = dot == std::string::npos ? "" : name.substr(dot + 1).substr(0, 3);
        members.push_back(member);
    }
    const lbrbuild::Bytes file = lbrbuild::libraryFile(members);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    return out ? 0 : 1;
}
