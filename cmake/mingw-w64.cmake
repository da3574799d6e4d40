# Cross-compiling both programs for 64-bit Windows with Debian's mingw-w64 (the POSIX thread
# model of its compilers):
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
#   cmake --build build-windows      # build-windows/devim/devim.exe, build-windows/torvex/torvex.exe
#
# Each .exe is linked statically, the C and C++ runtimes included, so that it is one file that
# runs on a bare Windows. The tests do not run here: they are built natively and run against the
# .exe files under wine (.ci/windows-check.sh), so BUILD_TESTING is off by default.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)

# Headers and libraries come from the target's tree only; programs run on the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(BUILD_TESTING OFF CACHE BOOL "Build the tests (they run natively, against the .exe files)")
