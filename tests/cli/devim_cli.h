#pragma once

// What every devim end-to-end test needs: the banner the program prints, a run of the built
// program in a scratch directory, and a vimbled file with a given name field.

#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tools/vimble/vimble_encoder.h"

namespace devimcli {

inline const std::string Banner = "Devimbler Version 2.32 (25 Dec 1986)\n\n";

inline testsupport::RunResult devim(const testsupport::ScratchDir& dir,
                                    const std::vector<std::string>& arguments) {
    return testsupport::runProgram(DEVIM_PROGRAM, arguments, dir.path());
}

// A vimbled file whose name field is `name` and which expands to `data`.
inline testsupport::Bytes namedFile(const std::string& data, const std::string& name) {
    vimble::FileOptions options;
    options.name = name;
    return vimble::vimbledFile(testsupport::toBytes(data), options);
}

}  // namespace devimcli
