#pragma once

// What the fuzz build's fatal throws, and the clean-up a fuzz target does after it: the
// process exit that the real fatal relies on would close the run's streams.

#include <cstdio>

namespace torvexfuzz {

struct FatalExit {
    const char* message;
};

}  // namespace torvexfuzz
