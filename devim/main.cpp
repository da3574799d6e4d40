#include <string>
#include <vector>

#include "devim/driver.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    return devim::runProgram(arguments);
}
