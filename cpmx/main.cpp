/*
 * Passes the arguments to runProgram, whose result becomes the exit status.
 */
#include "cpmx/program.h"

int main(int argc, char** argv) {
    return cpmx::runProgram(argc, argv);
}
