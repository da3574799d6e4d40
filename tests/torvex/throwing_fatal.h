#pragma once

// The tests link this fatal in place of the program's: it throws FatalExit with the message,
// so a test sees the message in-process and goes on.

#include <stdexcept>

namespace torvextest {

struct FatalExit : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace torvextest
