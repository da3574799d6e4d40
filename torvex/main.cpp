/*
 * Runs the command line through runProgram; failures exit inside fatal, never returning here.
 */
#include "torvex/driver.h"

int main(int argc, char** argv) {
    return torvex::runProgram(argc, argv);
}
