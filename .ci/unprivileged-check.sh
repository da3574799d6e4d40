#!/usr/bin/env bash
# Tests as an unprivileged user. Permission bits do not stop root, so the end-to-end tests that
# rely on them (an unwritable folder, an unreadable input) skip when CI runs as root. This check
# takes the tests that the default build skips as root and runs each again as the user nobody,
# over a copy of the built programs and test programs that nobody can read and execute, with a
# scratch TMPDIR of its own. Each must pass there; one that skips again must give a reason that
# has nothing to do with privilege, and at least one test must have run.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
    echo "unprivileged-check: not run as root, so every test has already run unprivileged"
    exit 0
fi
user=nobody
uid=$(id -u "$user")
gid=$(id -g "$user")

# The default build, as the README's test command leaves it.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
build=build

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
chmod 755 "$stage"
mkdir -p "$stage/programs" "$stage/tests" "$stage/tmp"
chown "$uid:$gid" "$stage/tmp"

# The tests skipped as root, by their number, and the command of each: the test program and its
# --gtest_filter.
log=$stage/ctest.log
ctest --test-dir "$build" -j "$CMAKE_BUILD_PARALLEL_LEVEL" >"$log" 2>&1 || true
skipped=$(sed -n 's/^[[:space:]]*\([0-9][0-9]*\) - .* (Skipped)$/\1/p' "$log")
if [ -z "$skipped" ]; then
    echo "unprivileged-check: no test skips as root"
    exit 0
fi
commands=$(ctest --test-dir "$build" -N -V 2>/dev/null |
    sed -n 's/^\([0-9][0-9]*\): Test command: "\{0,1\}\([^"]*\)"\{0,1\} "--gtest_filter=\([^"]*\)".*/\1\t\2\t\3/p')

# Test program -> the filters of its skipped tests, joined by ':'.
declare -A filters=()
for number in $skipped; do
    line=$(awk -F '\t' -v n="$number" '$1 == n' <<<"$commands")
    if [ -z "$line" ]; then
        echo "unprivileged-check: test #$number is not a GoogleTest case; left out" >&2
        continue
    fi
    program=$(cut -f 2 <<<"$line")
    filter=$(cut -f 3 <<<"$line")
    filters[$program]=${filters[$program]:+${filters[$program]}:}$filter
done

# The programs the tests run, found there by their file names (CPMX_TEST_PROGRAM_DIR).
for built in "$build"/devim/devim "$build"/torvex/torvex "$build"/cpmx/cpmx; do
    [ -f "$built" ] && cp "$built" "$stage/programs/"
done
chmod -R a+rX "$stage/programs"

# Dropping to nobody really drops: the user's own id, no capabilities.
as_nobody=(setpriv --reuid="$uid" --regid="$gid" --clear-groups --inh-caps=-all)
if [ "$("${as_nobody[@]}" id -u)" != "$uid" ]; then
    echo "unprivileged-check: could not run as $user" >&2
    exit 1
fi

failures=0
ran=0
for program in "${!filters[@]}"; do
    copy=$stage/tests/$(basename "$program")
    cp "$program" "$copy"
    chmod a+rx "$copy"
    output=$stage/$(basename "$program").log
    status=0
    (cd "$stage/tmp" && env -i PATH="$PATH" LANG=C TMPDIR="$stage/tmp" HOME="$stage/tmp" \
        CPMX_TEST_PROGRAM_DIR="$stage/programs" \
        "${as_nobody[@]}" "$copy" --gtest_filter="${filters[$program]}") >"$output" 2>&1 ||
        status=$?
    passed=$(grep -Ec '^\[       OK \] .* \([0-9]+ ms\)$' "$output" || true)
    still=$(grep -E '^\[  SKIPPED \] .* \([0-9]+ ms\)$' "$output" || true)
    ran=$((ran + passed))
    # (A program none of whose tests passed gives grep nothing: no reason to stop here.)
    { grep -E '^\[       OK \] .* \([0-9]+ ms\)$' "$output" || true; } |
        sed "s/^/unprivileged-check: as $user: /"
    if [ "$status" -ne 0 ]; then
        cat "$output" >&2
        echo "unprivileged-check: $(basename "$program") failed as $user" >&2
        failures=$((failures + 1))
    elif [ -n "$still" ]; then
        # Skipped for another reason too (shown); never because of privilege.
        grep -B 2 -E '^\[  SKIPPED \] .* \([0-9]+ ms\)$' "$output" |
            sed "s/^/unprivileged-check: still skipped as $user: /"
        if grep -B 2 -E '^\[  SKIPPED \] ' "$output" | grep -qi 'root'; then
            echo "unprivileged-check: a test still skips for root as $user" >&2
            failures=$((failures + 1))
        fi
    fi
done

if [ "$ran" -eq 0 ]; then
    echo "unprivileged-check: no test ran as $user" >&2
    failures=$((failures + 1))
fi
if [ "$failures" -ne 0 ]; then
    echo "unprivileged-check: $failures failure(s)" >&2
    exit 1
fi
echo "unprivileged-check: $ran test(s) skipped as root ran and passed as $user"
