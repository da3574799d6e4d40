/*
 * Prints failure messages and sets one file-wide flag, which stays set through later calls until
 * clearRunFailed resets it.
 */
#include "devim/messages.h"

#include <cstdarg>
#include <cstdio>

namespace devim {

namespace {
bool runFailed = false;
}

void reportFailure(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    runFailed = true;
}

bool runHasFailed() {
    return runFailed;
}

void clearRunFailed() {
    runFailed = false;
}

}  // namespace devim
