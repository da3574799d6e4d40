#include "tests/torvex/throwing_fatal.h"

#include "torvex/fatal.h"

namespace torvex {

void fatal(const char* message) {
    throw torvextest::FatalExit(message);
}

}  // namespace torvex
