#include "torvex/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace torvex {

void fatal(const char* message) {
    std::fprintf(stderr, "\n%s\n", message);  // the message is an argument, never the format
    std::exit(1);
}

}  // namespace torvex
