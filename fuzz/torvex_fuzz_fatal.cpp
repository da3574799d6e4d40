// The fuzz build's fatal: instead of ending the process it throws, so that the fuzzer comes
// through every failure of a run and goes on with the next input.

#include "fuzz/torvex_fuzz_fatal.h"

#include "torvex/fatal.h"

namespace torvex {

void fatal(const char* message) {
    throw torvexfuzz::FatalExit{message};
}

}  // namespace torvex
