#pragma once

// Every "***** " message of devim goes through reportFailure, which writes it to standard
// output and marks the run as failed; the program entry turns the mark into the exit status.

namespace devim {

[[gnu::format(printf, 1, 2)]] void reportFailure(const char* format, ...);

bool runHasFailed();
void clearRunFailed();

}  // namespace devim
