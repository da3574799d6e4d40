/*
 * Expands the argument vector, then runs the program on the result; if expansion fails, nothing
 * runs.
 */
#include <string>
#include <vector>

#include "devim/arguments.h"
#include "devim/driver.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments;
    if (!devim::expandArgumentVector(argc, argv, arguments)) {
        devim::reportNoSpace();
        return devim::NoSpaceStatus;
    }
    return devim::runProgram(arguments);
}
