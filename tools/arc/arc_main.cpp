// arcbuild OUTPUT METHOD:FILE...: writes the archive OUTPUT holding each FILE as a member, in
// order, coded by METHOD (1, 2, 3, 4, 8 or 9), under its own file name upper-cased and cut to
// 12 characters, dated by its modification time. Test-only; never installed.

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/arc/arc_builder.h"

// Returns 2 for a malformed command line and 1 when a file cannot be read or written.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: arcbuild OUTPUT METHOD:FILE...\n", stderr);
        return 2;
    }
    std::vector<arcbuild::Member> members;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        // The first colon splits the argument, so a path may hold colons itself: 8:a:b means
        // method 8 and the path a:b.
        const std::size_t colon = argument.find(':');
        if (colon == std::string::npos) {
            std::fprintf(stderr, "arcbuild: %s is not METHOD:FILE\n", argv[i]);
            return 2;
        }
        const std::string path = argument.substr(colon + 1);
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "arcbuild: cannot read %s\n", path.c_str());
            return 1;
        }
        arcbuild::Member member;
        member.method = static_cast<std::uint8_t>(std::stoi(argument.substr(0, colon)));
        member.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // Without a slash, find_last_of gives npos, and adding 1 wraps it to 0, which keeps the
        // whole path.
        std::string name = path.substr(path.find_last_of('/') + 1);
        for (char& c : name) {
            // toupper is undefined for negative values, hence the cast through unsigned char.
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        member.name = name.substr(0, 12);
        struct stat status {};
        // If the time cannot be had or lies before 1980, where MS-DOS dates begin, date and time
        // stay 0.
        if (::stat(path.c_str(), &status) == 0) {
            const std::time_t seconds = status.st_mtime;
            std::tm local{};
            if (localtime_r(&seconds, &local) != nullptr && local.tm_year >= 80) {
                // tm_year counts from 1900 and tm_mon from 0. 26 December 1986 packs as 6, 12 and
                // 26 into 0x0D9A. The time is local, so the archive's bytes depend on the time
                // zone.
                member.date = static_cast<std::uint16_t>(((local.tm_year - 80) << 9) |
                                                         ((local.tm_mon + 1) << 5) | local.tm_mday);
                // Seconds are kept in steps of two: 13:45:30 packs as 13, 45 and 15 into 0x6DAF.
                member.time = static_cast<std::uint16_t>((local.tm_hour << 11) |
                                                         (local.tm_min << 5) | (local.tm_sec / 2));
            }
        }
        members.push_back(member);
    }
    const arcbuild::Bytes file = arcbuild::archiveFile(members);
    // The output is opened only after every input was read, so a bad argument leaves an existing
    // file as it was.
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    return out ? 0 : 1;
}
