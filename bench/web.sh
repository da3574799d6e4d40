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

# The page itself, in headless Chromium: BENCH_PAGE_FILES (default 1000, 0 for none) small
# files of the corpus's batch given at once, vimbled and LZH, the median of BENCH_RUNS runs
# from the change event to the last row, and the longest task of the page's main thread
# (the task that carries the change event, which also holds the browser's own making of the
# file list, apart), beside the native cpmx -j 1 -d OUT on the same files (one file at a
# time, as each worker of the page takes them), the median of as many runs. Needs bench/run.sh's batch of at least that many files, and Chromium.
page_files=${BENCH_PAGE_FILES:-1000}
[ "$page_files" -gt 0 ] || exit 0
if [ ! -f "$corpus/batch/list" ] || [ "$(wc -l <"$corpus/batch/list")" -lt "$page_files" ]; then
    echo "bench/web.sh: no batch of $page_files files in $corpus: run bench/run.sh first" >&2
    exit 1
fi
python=python3
if [ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import selenium' 2>/dev/null; then
    python=/usr/bin/python3
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

native_batch_s() {
    local times=()
    for _ in $(seq "$runs"); do
        rm -rf "$scratch/out"
        local start end
        start=$(date +%s%N)
        xargs -a "$1" "$build/cpmx/cpmx" -j 1 -q -d "$scratch/out" || true
        end=$(date +%s%N)
        times+=($(((end - start) / 1000)))
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n "$((runs / 2 + 1))p" |
        awk '{ printf "%.3f", $1 / 1000000 }'
}

echo
printf '%-13s %6s %8s %16s %12s %10s %9s\n' "page, batch" files "page s" "longest task ms" \
    "file list ms" "native s" "x native"
for column in 2 3; do
    kind=$([ "$column" = 2 ] && echo vimbled || echo LZH)
    head -n "$page_files" "$corpus/batch/list" | cut -f "$column" |
        sed "s|^|$corpus/batch/|" >"$scratch/files"
    IFS=$'\t' read -r page longest list < <(xargs -a "$scratch/files" \
        "$python" "$root/bench/web_page.py" "$root/web/dist" "$runs")
    native=$(native_batch_s "$scratch/files")
    awk -v k="$kind" -v n="$page_files" -v p="$page" -v l="$longest" -v f="$list" \
        -v c="$native" 'BEGIN { printf "%-13s %6d %8.2f %16d %12d %10.3f %9.1f\n",
                                k, n, p, l, f, c, p / c }'
done
