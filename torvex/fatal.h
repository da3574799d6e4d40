#pragma once

// fatal is the only way a run of torvex ends early: it writes the message between two line
// feeds on standard error and ends the process with exit status 1. Ending the process
// flushes and closes every open stream, so a partly written output keeps what was written.
// It lives alone in its file so that another build (the tests, a fuzzer) can link a fatal
// that throws instead; nothing on the decode path is noexcept, so that exception can pass.

namespace torvex {

[[noreturn]] void fatal(const char* message);

}  // namespace torvex
