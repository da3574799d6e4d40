#!/usr/bin/env bash
# bench/profile.sh [KIND...]
#
# Where the time of each program goes: runs devim and torvex (revision 0x20) under
# valgrind --tool=callgrind on the 8 MiB text and binary inputs (the first 8 MiB of the 64 MiB
# ones of bench/run.sh), checks each expansion, and prints the instructions per expanded byte
# of every function that takes at least 0.5 of them, the functions inlined into it included.
# KIND is text, binary or mix (default: text binary). The programs are built as bench/run.sh
# builds them (Release, with debug information, which changes no instruction).
#
# With perf on the machine it also samples each run (perf record, software clock) and prints
# the share of the time per function, which shows what instruction counts cannot: waiting on
# loads and mispredicted branches.
#
# Settings, from the environment: BENCH_BUILD_DIR and BENCH_CORPUS as for bench/run.sh.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
corpus=${BENCH_CORPUS:-${TMPDIR:-/tmp}/cpm-expanders-bench}
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(text binary)

fail() {
    echo "bench/profile.sh: $*" >&2
    exit 1
}

command -v valgrind >/dev/null || fail "valgrind is missing (Debian package valgrind)"
# The same build as bench/run.sh's.
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
mkdir -p "$build"
if ! {
    cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_CXX_FLAGS_RELEASE="-O3 -DNDEBUG -g" -DBUILD_BENCHMARKS=ON -DBUILD_TESTING=OFF &&
        cmake --build "$build" --target devim torvex make_corpus check_expansion -j "$(nproc)"
} >"$build/bench-build.log" 2>&1; then
    tail -n 40 "$build/bench-build.log" >&2
    fail "build failed; see $build/bench-build.log"
fi

# per_byte CALLGRIND_FILE BYTES: instructions per expanded byte, by function.
per_byte() {
    callgrind_annotate --auto=no --inclusive=no "$1" 2>/dev/null |
        awk -v bytes="$2" '
            /^ *[0-9,]+ \(/ && / PROGRAM TOTALS/ { gsub(",", "", $1); total = $1; next }
            /^ *[0-9,]+ \(/ && /:/ {
                count = $1; gsub(",", "", count)
                name = $0; sub(/^[^)]*\) +/, "", name); sub(/ \[.*/, "", name)
                sub(/^[^:]*:/, "", name); sub(/\(.*/, "", name)
                sum[name] += count
            }
            END {
                printf "  %-34s %7.1f\n", "all", total / bytes
                for (f in sum) if (sum[f] / bytes >= 0.5) printf "  %-34s %7.1f\n", f, sum[f] / bytes
            }' | sort -k2 -rn
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for kind in "${kinds[@]}"; do
    "$build/bench/make_corpus" "$corpus" "$kind" 8 >&2
    set_dir=$corpus/$kind-8m
    original=$set_dir/original
    bytes=$(stat -c %s "$original")
    read -r devim_name torvex_name <"$set_dir/names"
    for program in devim torvex; do
        if [ "$program" = devim ]; then
            input=$set_dir/vimbled.dzt
            name=$devim_name
            fill=()
        else
            input=$set_dir/lzh20.lzh
            name=$torvex_name
            fill=(--record-fill)
        fi
        (cd "$work" && valgrind --tool=callgrind --callgrind-out-file="$work/$program.cg" \
            "$build/$program/$program" "$input" >/dev/null 2>"$work/valgrind.log") ||
            fail "$program failed on $kind; see $work/valgrind.log"
        printf '%s\t%s\n' "$original" "$work/$name" | "$build/bench/check_expansion" "${fill[@]}" ||
            fail "$program's expansion of $kind is wrong"
        echo "$program, $kind 8 MiB: instructions per expanded byte"
        per_byte "$work/$program.cg" "$bytes"
        if command -v perf >/dev/null &&
            (cd "$work" && perf record -q -e cpu-clock -F 2000 -o "$work/perf.data" \
                "$build/$program/$program" "$input" >/dev/null 2>&1); then
            echo "$program, $kind 8 MiB: share of the time (perf, software clock)"
            perf report -i "$work/perf.data" --stdio --sort symbol 2>/dev/null |
                awk '/^ +[0-9.]+%/ && $1 + 0 >= 1 { printf "  %-34s %7s\n", $3, $1 }'
        fi
        rm -f "$work/$name"
        echo
    done
done
