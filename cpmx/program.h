#pragma once

// The top of cpmx: the options, the list of work, the output place, one expandInput per
// file, and the exit status: 0 when every file named or found came out clean (skipped files
// aside), 1 when any failed, 2 for a usage error.

namespace cpmx {

int runProgram(int argc, char** argv);

}  // namespace cpmx
