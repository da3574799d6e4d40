#!/usr/bin/env bash
# Windows check: cross-builds devim.exe, torvex.exe and cpmx.exe with mingw-w64 (build-windows),
# checks that each is one file needing only the DLLs of Windows itself, builds the end-to-end
# tests natively (build-windows-tests), and runs all of them against the .exe files under wine,
# together with the cases that only Windows shows (tests/cli/windows_*_test.cpp).
set -euo pipefail
cd "$(dirname "$0")/.."

# What a fresh Debian machine lacks: the cross compiler of the POSIX thread model and wine.
needed=(cmake g++ make libgtest-dev g++-mingw-w64-x86-64-posix wine wine64)
missing=()
for p in "${needed[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "windows-check: not root, cannot install: ${missing[*]}" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# Debian's wine command is `wine`, which picks the 64-bit loader when there is no 32-bit one;
# some systems have `wine64` instead, and the loader itself is always there.
wine=
for candidate in wine64 wine /usr/lib/wine/wine64; do
    if command -v "$candidate" >/dev/null; then
        wine=$(command -v "$candidate")
        break
    fi
done
if [ -z "$wine" ]; then
    echo "windows-check: no wine command found" >&2
    exit 1
fi

export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}

# The documented build of the programs.
cmake -S . -B build-windows --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DWARNINGS_AS_ERRORS=ON >/dev/null
cmake --build build-windows >/dev/null

programs=(devim torvex)
[ -f build-windows/cpmx/cpmx.exe ] && programs+=(cpmx)
exes=()
test_targets=(windows_cli_tests)
for program in "${programs[@]}"; do
    exes+=("build-windows/$program/$program.exe")
    test_targets+=("${program}_cli_tests")
done

# Statically linked: nothing but the DLLs that come with Windows.
failures=0
for exe in "${exes[@]}"; do
    dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
    echo "windows-check: $exe imports: $(echo $dlls)"
    for dll in $dlls; do
        case "${dll,,}" in
            kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll) ;;
            *)
                echo "windows-check: $exe needs $dll, which a bare Windows lacks" >&2
                failures=$((failures + 1))
                ;;
        esac
    done
done

# The end-to-end tests, built natively, and the .exe files they run in one directory with the
# launcher that hands a command line over byte for byte.
tests=build-windows-tests
cmake -S . -B "$tests" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWARNINGS_AS_ERRORS=ON \
    -DWINDOWS_CLI_TESTS=ON >/dev/null
cmake --build "$tests" --target "${test_targets[@]}" >/dev/null
exe_dir=$PWD/$tests/windows-exe
mkdir -p "$exe_dir"
cp "${exes[@]}" "$exe_dir"/
x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -static -Wall -Wextra -Wpedantic -Wshadow \
    -Wconversion -Wsign-conversion -Wformat=2 -Wimplicit-fallthrough -Werror \
    tests/cli/windows_launcher.cpp -o "$exe_dir/launcher.exe"

# A wine prefix of our own. Its first start creates it, which takes a while and talks on
# standard error; an existing one is brought up to date here, so that no test sees that.
export WINEPREFIX=$PWD/$tests/wine-prefix
export WINEDEBUG=-all
# One wine server of the prefix for the whole run, kept alive until the end, so that no
# program starts just as an idle server shuts down ("wine client error: ... Connection reset
# by peer"). One left from an earlier run is stopped first; the server needs the prefix's
# folder, which the first start of wine then fills.
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
mkdir -p "$WINEPREFIX"
"$wineserver" -k >/dev/null 2>&1 || true
if ! "$wineserver" -p; then
    echo "windows-check: the wine server could not be started" >&2
    exit 1
fi
trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT
if ! timeout 180 "$wine" wineboot --init >"$tests/wineboot.log" 2>&1; then
    cat "$tests/wineboot.log" >&2
    echo "windows-check: wine could not set up its prefix" >&2
    exit 1
fi

# Tests that cannot hold under wine, each for a reason of the platform, not of the programs:
skipped=(
    # A recorded name with a byte above 0x7F is a name in the ANSI code page on Windows; wine
    # stores it as that character in UTF-8, so the file is not found under the raw byte.
    DevimCliTest.OutputNameDerivation
    CpmxJsonTest.OneObjectPerFileWithExactlyTheMembers
    CpmxCliTest.WalkOrderIsByBytes
    # The same for the bytes below 0x20 in a file name: wine keeps no such name on disk as the
    # bytes it was given.
    CpmxJsonTest.ListingOfTheSampleFiles
    # FIFOs are a POSIX kind of file, which Windows programs do not meet by name.
    DevimCliTest.FifosNeverHangTheRun
    TorvexCliTest.FifosNeverHangTheRun
    CpmxHostileTest.FifosNeverHangTheRun
    # Pipes, devices and dangling links named by a POSIX shell, and a tree deeper than a path
    # Windows takes, made through POSIX calls.
    CpmxFaultsTest.InputsNamedAndTheWordsOfTheirFailures
    CpmxFaultsTest.TreeDeeperThanAPathIsWalkedAndMirrored
    # The address-space limit is set by a POSIX shell for the native program.
    DevimPatternsTest.ArgumentListBeyondMemoryEndsWith255BeforeAnyFile
    # POSIX-only rules: a drive or a backslash directory is never searched there. Windows
    # searches both (WindowsProgramsTest.DrivePatterns and DirectoryPartsAreKeptAsTyped).
    DevimPatternsTest.UnexpandedPatternsReachTheDriverAsTyped
)
exclude="^($(IFS='|'; echo "${skipped[*]//./\\.}"))\$"
echo "windows-check: skipped under wine: ${skipped[*]}"

# Now and then, on a loaded machine, wine loses both standard streams of one program run
# whose exit status and files are right (seen twice in some thirty runs of this suite). A failed
# test runs once more; one that fails twice fails the check, and the first failure's output
# stays in the log.
export CPMX_TEST_WRAPPER=$wine CPMX_TEST_EXE_DIR=$exe_dir CPMX_TEST_TEXT_MODE=1
ctest --test-dir "$tests/tests/cli" --output-on-failure -j "$(nproc)" -E "$exclude" \
    --repeat until-pass:2 ||
    failures=$((failures + 1))

if [ "$failures" -ne 0 ]; then
    echo "windows-check: $failures failure(s)" >&2
    exit 1
fi
echo "windows-check: $(printf '%s.exe ' "${programs[@]}")pass under wine"
