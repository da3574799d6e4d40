#!/usr/bin/env bash
# GoogleTest from its sources: configures a build of its own (build-gtest-source) as a machine
# without libgtest-dev sees it, CMake being told to find no installed GoogleTest, so that the
# tests build GoogleTest from the sources of Debian's googletest package; then builds and runs
# every test there.
set -euo pipefail
cd "$(dirname "$0")/.."

needed=(cmake g++ make googletest)
missing=()
for p in "${needed[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "gtest-source-check: not root, cannot install: ${missing[*]}" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}" >/dev/null
fi

export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
build=build-gtest-source
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWARNINGS_AS_ERRORS=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$log" 2>&1; then
    cat "$log" >&2
    echo "gtest-source-check: configuring without an installed GoogleTest failed" >&2
    exit 1
fi
if ! grep -q '^-- GoogleTest: building it from ' "$log"; then
    cat "$log" >&2
    echo "gtest-source-check: the build did not take GoogleTest from its sources" >&2
    exit 1
fi
cmake --build "$build" >/dev/null
ctest --test-dir "$build" --output-on-failure -j "${CMAKE_BUILD_PARALLEL_LEVEL}"
echo "gtest-source-check: every test passes with GoogleTest built from its sources"
