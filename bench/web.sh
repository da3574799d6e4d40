#!/usr/bin/env bash
# bench/web.sh [SET...]
#
# The web page's decoders, the WebAssembly build, timed under Node on the corpus that
# bench/run.sh writes, beside the native cpmx on the same files: for each set (default
# text-16m, binary-16m and mix-16m) and each of its compressed forms, the median of
# BENCH_RUNS expansions into memory, after a first one whose bytes are checked. The native
# time is cpmx -c into /dev/null, the median of as many runs. A browser runs the same module
# at about the speed Node does; the page adds the copy of each output out of the worker.
#
# Settings, from the environment: BENCH_CORPUS (as bench/run.sh), BENCH_RUNS (default 5),
# and BENCH_BUILD_DIR, the Release build whose cpmx is timed (default build-bench).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
corpus=${BENCH_CORPUS:-${TMPDIR:-/tmp}/cpm-expanders-bench}
runs=${BENCH_RUNS:-5}
build=${BENCH_BUILD_DIR:-$root/build-bench}
sets=("$@")
[ ${#sets[@]} -gt 0 ] || sets=(text-16m binary-16m mix-16m)

for set in "${sets[@]}"; do
    if [ ! -f "$corpus/$set/original" ]; then
        echo "bench/web.sh: no $corpus/$set: run bench/run.sh first, which writes the corpus" >&2
        exit 1
    fi
done

if ! "$root/web/build.sh" >/dev/null 2>&1; then
    echo "bench/web.sh: the page did not build; web/build.sh shows why" >&2
    exit 1
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target cpmx -j 4 >/dev/null

native_ms() {
    local times=()
    for _ in $(seq "$runs"); do
        local start end
        start=$(date +%s%N)
        "$build/cpmx/cpmx" -c "$1" >/dev/null || true
        end=$(date +%s%N)
        times+=($(((end - start) / 1000)))
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n "$((runs / 2 + 1))p" |
        awk '{ printf "%.1f", $1 / 1000 }'
}

printf '%-11s %-13s %12s %10s %8s %10s %8s %7s\n' set input expanded "wasm ms" "MB/s" \
    "native ms" "MB/s" "x native"
node --no-experimental-fetch "$root/bench/web_speed.js" "$root/web/dist/cpmx.js" "$corpus" \
    "$runs" "${sets[@]}" |
    while IFS=$'\t' read -r set file size ms rate; do
        native=$(native_ms "$corpus/$set/$file")
        awk -v s="$set" -v f="$file" -v n="$size" -v w="$ms" -v r="$rate" -v c="$native" \
            'BEGIN { printf "%-11s %-13s %12d %10.1f %8.1f %10.1f %8.1f %7.2f\n",
                     s, f, n, w, r, c, n / c / 1000, w / c }'
    done
