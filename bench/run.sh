#!/usr/bin/env bash
# bench/run.sh [--quick]
#
# Benchmarks devim and torvex on a deterministic corpus and prints one table. It builds the
# programs, the corpus generator and the checker in a Release build of its own (-O3, with debug
# information for bench/profile.sh, which changes no instruction), writes the
# corpus outside the repository (kept between runs, and written again only when the generator's
# corpus version changes), checks every expansion byte for byte against its original, and
# only then times the programs with hyperfine (warm-up, then several runs; the median counts).
#
# Inputs: text, binary and mix of 1, 16 and 64 MiB, each as a vimbled file (revision 0x20)
# and as LZH files of revisions 0x20 and 0x00; and a batch of 10 000 small files of 2 to
# 16 KiB. The large inputs also come squeezed, expanded by cpmx (-f, as devim replaces its
# output too), beside devim on the same content. cat of the expanded size, writing a file as
# the programs do, is the floor that each time is compared with. No peer decoders are run:
# the figures are absolute.
#
# The batch: devim runs over all .dzt files as arguments, in as few runs as the system's
# argument space allows (xargs splits the list; the table says how many runs it took), and so
# does cpmx, writing into a folder of its own (-d OUT) that is made afresh before every run;
# torvex takes one file per process, so it runs once per file, and so does its cat floor.
#
# --quick: only the 1 MiB inputs and the first 500 batch files, three runs each.
#
# Settings, from the environment:
#   BENCH_BUILD_DIR  build directory (default: build-bench in the repository)
#   BENCH_CORPUS     where the corpus and the scratch directories go
#                    (default: ${TMPDIR:-/tmp}/cpm-expanders-bench)
#   BENCH_RUNS       timed runs per measurement (default: 5, --quick 3)
#   BENCH_JOBS       corpus sets written at the same time (default: 4)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
quick=0
case "${1:-}" in
    "") ;;
    --quick) quick=1 ;;
    *)
        echo "usage: bench/run.sh [--quick]" >&2
        exit 2
        ;;
esac

build=${BENCH_BUILD_DIR:-$root/build-bench}
corpus=${BENCH_CORPUS:-${TMPDIR:-/tmp}/cpm-expanders-bench}
jobs=${BENCH_JOBS:-4}
if [ "$quick" = 1 ]; then
    sizes=(1)
    batch_count=500
    runs=${BENCH_RUNS:-3}
else
    sizes=(1 16 64)
    batch_count=10000
    runs=${BENCH_RUNS:-5}
fi
kinds=(text binary mix)

fail() {
    echo "bench/run.sh: $*" >&2
    exit 1
}

# --- Tools: hyperfine for timing and GNU time for the peak RSS, installed when missing. ---

install_missing() {
    local missing=()
    command -v hyperfine >/dev/null || missing+=(hyperfine)
    [ -x /usr/bin/time ] || missing+=(time)
    if [ ${#missing[@]} -gt 0 ] && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
        echo "bench/run.sh: installing ${missing[*]}" >&2
        apt-get install -y -qq "${missing[@]}" >/dev/null 2>&1 ||
            { apt-get update -qq >/dev/null 2>&1 &&
                apt-get install -y -qq "${missing[@]}" >/dev/null 2>&1; } || true
    fi
}
install_missing
hyperfine=$(command -v hyperfine || true)
gnu_time=/usr/bin/time
[ -x "$gnu_time" ] || gnu_time=""
[ -n "$hyperfine" ] || echo "bench/run.sh: hyperfine not found; timing with a plain loop" >&2
[ -n "$gnu_time" ] || echo "bench/run.sh: /usr/bin/time not found; no peak RSS" >&2

# --- Build. ---

# The commit that is built, taken now: the work tree may change while the benchmark runs.
commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
if [ -n "$(git -C "$root" status --porcelain -- common devim torvex squeeze cpmx 2>/dev/null)" ]; then
    commit="$commit, with uncommitted changes to the programs"
fi
build_log=$build/bench-build.log
mkdir -p "$build"
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if ! {
    cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_CXX_FLAGS_RELEASE="-O3 -DNDEBUG -g" -DBUILD_BENCHMARKS=ON -DBUILD_TESTING=OFF &&
        cmake --build "$build" --target devim torvex cpmx make_corpus check_expansion -j "$(nproc)"
} >"$build_log" 2>&1; then
    tail -n 40 "$build_log" >&2
    fail "build failed; see $build_log"
fi
devim=$build/devim/devim
torvex=$build/torvex/torvex
cpmx=$build/cpmx/cpmx
make_corpus=$build/bench/make_corpus
check_expansion=$build/bench/check_expansion

# --- Corpus. ---

mkdir -p "$corpus"
{
    for size in "${sizes[@]}"; do
        for kind in "${kinds[@]}"; do
            echo "$kind $size"
        done
    done
    echo "batch $batch_count"
} | xargs -P "$jobs" -L 1 "$make_corpus" "$corpus" >&2 || fail "the corpus could not be written"

# --- Timing helpers. ---

# median_seconds OUTPUT COMMAND...: the median wall time of COMMAND, in seconds, after one
# warm-up run, run in the current directory. OUTPUT is "null", or ./FILE to send the standard
# output into FILE (written anew for each run). When `prepare` holds a command, it runs before
# every run, untimed.
prepare=""
median_seconds() {
    local output=$1
    shift
    if [ -n "$hyperfine" ]; then
        local csv log command
        csv=$(mktemp)
        log=$(mktemp)
        command=$(printf '%q ' "$@")
        # Its warnings about outliers (other jobs on the machine) go to the log, shown only
        # when the command fails.
        local prepared=()
        [ -z "$prepare" ] || prepared=(--prepare "$prepare")
        if ! "$hyperfine" -N --style none --warmup 1 --runs "$runs" --output="$output" \
            "${prepared[@]}" --export-csv "$csv" -- "$command" >"$log" 2>&1; then
            cat "$log" >&2
            fail "timing failed: $*"
        fi
        awk -F, 'NR == 2 { print $4 }' "$csv"
        rm -f "$csv" "$log"
        return
    fi
    local target=/dev/null times=() i start end
    [ "$output" = null ] || target=$output
    for ((i = 0; i <= runs; i++)); do
        [ -z "$prepare" ] || eval "$prepare"
        start=$(date +%s%N)
        "$@" >"$target" || fail "timing failed: $*"
        end=$(date +%s%N)
        [ "$i" = 0 ] || times+=($((end - start)))
    done
    printf '%s\n' "${times[@]}" | sort -n |
        awk '{ t[NR] = $1 } END { m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2;
              printf "%.6f\n", m / 1e9 }'
}

# peak_rss_kib COMMAND...: the peak resident set of one run of COMMAND (and of the processes
# it waits for), in KiB; "n/a" without GNU time.
peak_rss_kib() {
    if [ -z "$gnu_time" ]; then
        echo n/a
        return
    fi
    local file
    file=$(mktemp)
    "$gnu_time" -f %M -o "$file" "$@" >/dev/null || fail "run failed: $*"
    tail -n 1 "$file"
    rm -f "$file"
}

rows=()
# add_row INPUT PROGRAM COMPRESSED SECONDS BYTES FLOOR_SECONDS RSS [FILES]: one line of the
# table; COMPRESSED in bytes or "-", BYTES the expanded size, FILES for a time per file.
add_row() {
    local row
    row=$(awk -v input="$1" -v program="$2" -v compressed="$3" -v t="$4" -v bytes="$5" \
        -v floor="$6" -v rss="$7" -v files="${8:-0}" 'BEGIN {
            size = compressed == "-" ? "-" : sprintf("%.2f MiB", compressed / 1048576);
            time = t >= 1 ? sprintf("%.3f s", t) : sprintf("%.1f ms", t * 1000);
            if (files > 0) time = time sprintf(" (%.3f ms per file)", t * 1000 / files);
            memory = rss == "n/a" ? rss : sprintf("%d KiB", rss);
            printf "| %s | %s | %s | %s | %.1f | %.2f | %s |", input, program, size, time,
                bytes / t / 1e6, t / floor, memory }')
    rows+=("$row")
}

# total_size LIST: the sum of the sizes of the files named in LIST, one a line.
total_size() {
    xargs -a "$1" stat -c %s | awk '{ s += $1 } END { print s }'
}

scratch=$corpus/scratch
rm -rf "$scratch"
mkdir -p "$scratch"

# --- The large inputs. ---

for size in "${sizes[@]}"; do
    for kind in "${kinds[@]}"; do
        set_dir=$corpus/$kind-${size}m
        original=$set_dir/original
        bytes=$(stat -c %s "$original")
        read -r devim_name torvex_name <"$set_dir/names"
        work=$scratch/$kind-${size}m
        mkdir -p "$work"
        cd "$work"

        # Each expansion is checked before it is timed.
        "$devim" "$set_dir/vimbled.dzt" >devim.log || fail "devim failed on $kind $size MiB"
        if grep -q '\*\*\*\*\*' devim.log; then
            cat devim.log >&2
            fail "devim reported a failure on $kind $size MiB"
        fi
        printf '%s\t%s\n' "$original" "$work/$devim_name" | "$check_expansion" ||
            fail "devim's expansion of $kind $size MiB is wrong"
        for revision in 20 00; do
            "$torvex" "$set_dir/lzh$revision.lzh" >/dev/null ||
                fail "torvex failed on $kind $size MiB, revision 0x$revision"
            printf '%s\t%s\n' "$original" "$work/$torvex_name" |
                "$check_expansion" --record-fill ||
                fail "torvex's expansion of $kind $size MiB, revision 0x$revision, is wrong"
        done
        # cpmx writes the squeezed form under devim's name.
        "$cpmx" -f "$set_dir/squeezed.tqt" || fail "cpmx failed on the squeezed $kind $size MiB"
        printf '%s\t%s\n' "$original" "$work/$devim_name" | "$check_expansion" ||
            fail "cpmx's expansion of the squeezed $kind $size MiB is wrong"
        rm -f "$devim_name" "$torvex_name"

        label="$kind $size MiB"
        floor=$(median_seconds ./cat.out cat "$original")
        add_row "$label" "cat" - "$floor" "$bytes" "$floor" "$(peak_rss_kib cat "$original")"
        dzt=$set_dir/vimbled.dzt
        t=$(median_seconds null "$devim" "$dzt")
        add_row "$label" "devim" "$(stat -c %s "$dzt")" "$t" "$bytes" "$floor" \
            "$(peak_rss_kib "$devim" "$dzt")"
        tqt=$set_dir/squeezed.tqt
        t=$(median_seconds null "$cpmx" -f "$tqt")
        add_row "$label" "cpmx -f, squeezed" "$(stat -c %s "$tqt")" "$t" "$bytes" "$floor" \
            "$(peak_rss_kib "$cpmx" -f "$tqt")"
        for revision in 20 00; do
            lzh=$set_dir/lzh$revision.lzh
            t=$(median_seconds null "$torvex" "$lzh")
            add_row "$label" "torvex, revision 0x$revision" "$(stat -c %s "$lzh")" "$t" \
                "$bytes" "$floor" "$(peak_rss_kib "$torvex" "$lzh")"
        done
        rm -f "$devim_name" "$torvex_name" cat.out
        cd "$corpus"
    done
done

# --- The batch. ---

batch=$corpus/batch
work=$scratch/batch
mkdir -p "$work/devim" "$work/torvex"
head -n "$batch_count" "$batch/list" >"$work/list"
cut -f 1 "$work/list" | sed "s|^|$batch/|" >"$work/originals"
cut -f 2 "$work/list" | sed "s|^|$batch/|" >"$work/vimbled"
cut -f 3 "$work/list" | sed "s|^|$batch/|" >"$work/lzh"
batch_bytes=$(total_size "$work/originals")
batch_label="batch of $batch_count ($(awk -v b="$batch_bytes" 'BEGIN { printf "%.1f MiB", b / 1048576 }'))"

# As few devim runs as the argument space allows: ARG_MAX less the environment and a margin.
arg_space=$(($(getconf ARG_MAX) - $(env | wc -c) - 4096))
devim_runs=$(xargs -s "$arg_space" -a "$work/vimbled" echo | wc -l)
runs_text="$devim_runs run"
[ "$devim_runs" = 1 ] || runs_text="$devim_runs runs"

cd "$work/devim"
xargs -s "$arg_space" -a "$work/vimbled" "$devim" >devim.log || fail "devim failed on the batch"
if grep -q '\*\*\*\*\*' devim.log; then
    grep '\*\*\*\*\*' devim.log | head >&2
    fail "devim reported failures on the batch"
fi
paste "$work/originals" <(cut -f 4 "$work/list" | sed "s|^|$work/devim/|") |
    "$check_expansion" || fail "devim's expansions of the batch are wrong"
# cpmx writes the same names as devim, into OUT.
out=$work/cpmx-out
xargs -s "$arg_space" -a "$work/vimbled" "$cpmx" -d "$out" || fail "cpmx failed on the batch"
paste "$work/originals" <(cut -f 4 "$work/list" | sed "s|^|$out/|") |
    "$check_expansion" || fail "cpmx's expansions of the batch are wrong"
rm -rf "$out"
cd "$work/torvex"
xargs -n 1 -a "$work/lzh" "$torvex" >/dev/null || fail "torvex failed on the batch"
paste "$work/originals" <(cut -f 5 "$work/list" | sed "s|^|$work/torvex/|") |
    "$check_expansion" --record-fill || fail "torvex's expansions of the batch are wrong"

cd "$work"
floor_one=$(median_seconds ./cat.out xargs -s "$arg_space" -a "$work/originals" cat)
add_row "$batch_label" "cat, $runs_text" - "$floor_one" "$batch_bytes" "$floor_one" \
    "$(peak_rss_kib xargs -s "$arg_space" -a "$work/originals" cat)" "$batch_count"
floor_each=$(median_seconds ./cat.out xargs -n 1 -a "$work/originals" cat)
add_row "$batch_label" "cat, once per file" - "$floor_each" "$batch_bytes" "$floor_each" \
    "$(peak_rss_kib xargs -n 1 -a "$work/originals" cat)" "$batch_count"
cd "$work/devim"
t=$(median_seconds null xargs -s "$arg_space" -a "$work/vimbled" "$devim")
add_row "$batch_label" "devim, $runs_text" "$(total_size "$work/vimbled")" "$t" \
    "$batch_bytes" "$floor_one" \
    "$(peak_rss_kib xargs -s "$arg_space" -a "$work/vimbled" "$devim")" "$batch_count"
cd "$work"
prepare="rm -rf $(printf '%q' "$out")"
t=$(median_seconds null xargs -s "$arg_space" -a "$work/vimbled" "$cpmx" -d "$out")
rm -rf "$out"
add_row "$batch_label" "cpmx -d OUT, $runs_text" "$(total_size "$work/vimbled")" "$t" \
    "$batch_bytes" "$floor_one" \
    "$(peak_rss_kib xargs -s "$arg_space" -a "$work/vimbled" "$cpmx" -d "$out")" "$batch_count"
prepare=""
cd "$work/torvex"
t=$(median_seconds null xargs -n 1 -a "$work/lzh" "$torvex")
add_row "$batch_label" "torvex, once per file" "$(total_size "$work/lzh")" "$t" \
    "$batch_bytes" "$floor_each" "$(peak_rss_kib xargs -n 1 -a "$work/lzh" "$torvex")" \
    "$batch_count"
cd "$corpus"
rm -rf "$scratch"

# --- The table. ---

cpu=$(awk -F': ' '/^model name/ { name = $2 } /^cpu family/ { family = $2 } /^model\t/ { model = $2 }
    /^cpu MHz/ { mhz = $2 } /^$/ { exit }
    END { if (name != "") printf "%s (family %s, model %s, %.0f MHz)", name, family, model, mhz }' \
    /proc/cpuinfo 2>/dev/null || true)
echo
echo "Machine: ${cpu:-unknown CPU}, $(nproc) CPUs, load average $(cut -d ' ' -f 1-3 /proc/loadavg)"
echo "Programs: commit $commit, Release build"
echo "Timing: $([ -n "$hyperfine" ] && "$hyperfine" --version || echo "a plain loop"), one warm-up" \
    "run, median of $runs; MB/s is 10^6 bytes of expanded output per second."
echo "No peer decoders are run; x cat is the time divided by that of cat copying the expanded"
echo "bytes to a file (the I/O floor). Peak RSS from one run with GNU time (for the batch: the"
echo "largest process)."
echo
echo "| input | program | compressed | median wall time | MB/s | x cat | peak RSS |"
echo "| --- | --- | --- | --- | --- | --- | --- |"
printf '%s\n' "${rows[@]}"
