// make_fixtures DIR: writes the page's test fixtures into DIR (tests/web/fixtures to renew
// the committed ones). Test-only; never installed.

#include <cstdio>

#include "tests/web/page_fixtures.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: make_fixtures EXAMPLES_DIR OUTPUT_DIR\n", stderr);
        return 2;
    }
    for (const webfixtures::Fixture& fixture : webfixtures::makeFixtures(argv[1])) {
        testsupport::writeFile(std::filesystem::path(argv[2]) / fixture.name, fixture.bytes);
    }
    return 0;
}
