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
# the programs do, is the floor that each time is compared with.
#
# Peers, run as black boxes on the same content and checked byte for byte before they are
# timed: uncompress (ncompress) on `compress -b 12` twins of the vimbled content, the peer of
# devim; lhasa (`lhasa pq`, the file to standard output) on -lh5- archives of the LZH content
# made by jlha (jlha-utils), the peer of torvex; and gzip -d for context. Their inputs are
# made once and kept with the corpus. When run as root, the script installs a missing peer;
# otherwise it names it and leaves its rows out. "÷ peer" is our time divided by the peer's.
#
# The batch: devim runs over all .dzt files as arguments, in as few runs as the system's
# argument space allows (xargs splits the list; the table says how many runs it took), and so
# does uncompress over their .Z twins, and cpmx, writing into a folder of its own (-d OUT)
# that is made afresh before every run; torvex takes one file per process, so it runs once per
# file, and so do uncompress beside it and its cat floor. devim, torvex and uncompress each
# expand copies of their inputs in a scratch folder, copied there before every run and not
# timed (uncompress replaces each .Z file by its expansion, so it needs fresh copies; the
# others get the same step), and create every expanded file.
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

# The peers: each command and the Debian package that has it.
peer_packages=(compress:ncompress uncompress:ncompress lhasa:lhasa jlha:jlha-utils gzip:gzip)
install_peers() {
    local missing=() entry
    for entry in "${peer_packages[@]}"; do
        command -v "${entry%%:*}" >/dev/null || missing+=("${entry#*:}")
    done
    [ ${#missing[@]} -gt 0 ] || return 0
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
        echo "bench/run.sh: installing the peers ${missing[*]}" >&2
        apt-get install -y -qq "${missing[@]}" >/dev/null 2>&1 ||
            { apt-get update -qq >/dev/null 2>&1 &&
                apt-get install -y -qq "${missing[@]}" >/dev/null 2>&1; } || true
    fi
    for entry in "${peer_packages[@]}"; do
        command -v "${entry%%:*}" >/dev/null ||
            echo "bench/run.sh: ${entry%%:*} (Debian package ${entry#*:}) not found; its rows are left out" >&2
    done
}
install_peers
have() { command -v "$1" >/dev/null; }
have_ncompress=0
have compress && have uncompress && have_ncompress=1
have_lhasa=0
have lhasa && have jlha && have_lhasa=1
have_gzip=0
have gzip && have_gzip=1

hyperfine=$(command -v hyperfine || true)
gnu_time=/usr/bin/time
[ -x "$gnu_time" ] || gnu_time=""
[ -n "$hyperfine" ] || echo "bench/run.sh: hyperfine not found; timing with a plain loop" >&2
[ -n "$gnu_time" ] || echo "bench/run.sh: /usr/bin/time not found; no peak RSS" >&2

# --- Build. ---

# The commit that is built, taken now: the work tree may change while the benchmark runs.
commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
if [ -n "$(git -C "$root" status --porcelain -- common devim torvex cpmx 2>/dev/null)" ]; then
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
# versus: the median seconds of the peer that the next row is divided by, or "" for none.
versus=""
# add_row INPUT PROGRAM COMPRESSED SECONDS BYTES FLOOR_SECONDS RSS [FILES]: one line of the
# table; COMPRESSED in bytes or "-", BYTES the expanded size, FILES for a time per file.
add_row() {
    local row
    row=$(awk -v input="$1" -v program="$2" -v compressed="$3" -v t="$4" -v bytes="$5" \
        -v floor="$6" -v rss="$7" -v files="${8:-0}" -v peer="$versus" 'BEGIN {
            size = compressed == "-" ? "-" : sprintf("%.2f MiB", compressed / 1048576);
            time = t >= 1 ? sprintf("%.3f s", t) : sprintf("%.1f ms", t * 1000);
            if (files > 0) time = time sprintf(" (%.3f ms per file)", t * 1000 / files);
            memory = rss == "n/a" ? rss : sprintf("%d KiB", rss);
            ratio = peer == "" ? "-" : sprintf("%.2f", t / peer);
            printf "| %s | %s | %s | %s | %.1f | %.2f | %s | %s |", input, program, size, time,
                bytes / t / 1e6, t / floor, ratio, memory }')
    rows+=("$row")
}

# peer_inputs SET_DIR: makes the peers' forms of SET_DIR/original once: compress12.Z,
# lh5.lzh (an archive holding the member "original") and gzip.gz.
peer_inputs() {
    local dir=$1
    if [ "$have_ncompress" = 1 ] && [ ! -s "$dir/compress12.Z" ]; then
        compress -b 12 -f -c "$dir/original" >"$dir/compress12.Z.part" || [ $? = 2 ] ||
            fail "compress failed on $dir"
        mv "$dir/compress12.Z.part" "$dir/compress12.Z"
    fi
    if [ "$have_lhasa" = 1 ] && [ ! -s "$dir/lh5.lzh" ]; then
        rm -f "$dir/lh5.part.lzh"
        (cd "$dir" && jlha ao5q lh5.part.lzh original >/dev/null 2>&1) || fail "jlha failed on $dir"
        mv "$dir/lh5.part.lzh" "$dir/lh5.lzh"
    fi
    if [ "$have_gzip" = 1 ] && [ ! -s "$dir/gzip.gz" ]; then
        gzip -c "$dir/original" >"$dir/gzip.gz.part" || fail "gzip failed on $dir"
        mv "$dir/gzip.gz.part" "$dir/gzip.gz"
    fi
}

# check_peer NAME ORIGINAL COMMAND...: the standard output of COMMAND must be ORIGINAL.
check_peer() {
    local name=$1 original=$2
    shift 2
    "$@" >peer.out 2>peer.log || { cat peer.log >&2; fail "$name failed: $*"; }
    cmp -s peer.out "$original" || fail "$name's expansion is wrong: $*"
    rm -f peer.out peer.log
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

        # The peers' inputs, and their expansions checked.
        peer_inputs "$set_dir"
        [ "$have_ncompress" = 1 ] && check_peer uncompress "$original" uncompress -c "$set_dir/compress12.Z"
        [ "$have_lhasa" = 1 ] && check_peer lhasa "$original" lhasa pq "$set_dir/lh5.lzh"
        [ "$have_gzip" = 1 ] && check_peer gzip "$original" gzip -dc "$set_dir/gzip.gz"

        label="$kind $size MiB"
        floor=$(median_seconds ./cat.out cat "$original")
        add_row "$label" "cat" - "$floor" "$bytes" "$floor" "$(peak_rss_kib cat "$original")"
        uncompress_time="" lhasa_time=""
        if [ "$have_ncompress" = 1 ]; then
            z=$set_dir/compress12.Z
            uncompress_time=$(median_seconds ./peer.out uncompress -c "$z")
            add_row "$label" "uncompress (compress -b 12)" "$(stat -c %s "$z")" "$uncompress_time" \
                "$bytes" "$floor" "$(peak_rss_kib uncompress -c "$z")"
        fi
        if [ "$have_lhasa" = 1 ]; then
            lh5=$set_dir/lh5.lzh
            lhasa_time=$(median_seconds ./peer.out lhasa pq "$lh5")
            add_row "$label" "lhasa pq (-lh5-)" "$(stat -c %s "$lh5")" "$lhasa_time" "$bytes" \
                "$floor" "$(peak_rss_kib lhasa pq "$lh5")"
        fi
        if [ "$have_gzip" = 1 ]; then
            gz=$set_dir/gzip.gz
            t=$(median_seconds ./peer.out gzip -dc "$gz")
            add_row "$label" "gzip -d" "$(stat -c %s "$gz")" "$t" "$bytes" "$floor" \
                "$(peak_rss_kib gzip -dc "$gz")"
        fi
        rm -f peer.out
        dzt=$set_dir/vimbled.dzt
        t=$(median_seconds null "$devim" "$dzt")
        versus=$uncompress_time
        add_row "$label" "devim" "$(stat -c %s "$dzt")" "$t" "$bytes" "$floor" \
            "$(peak_rss_kib "$devim" "$dzt")"
        versus=""
        tqt=$set_dir/squeezed.tqt
        t=$(median_seconds null "$cpmx" -f "$tqt")
        add_row "$label" "cpmx -f, squeezed" "$(stat -c %s "$tqt")" "$t" "$bytes" "$floor" \
            "$(peak_rss_kib "$cpmx" -f "$tqt")"
        # The listing reads what the header records and decodes nothing, so its time does not
        # grow with the size (its MB/s is of the expansion it did not make).
        t=$(median_seconds null "$cpmx" -l "$dzt")
        add_row "$label" "cpmx -l, headers only" "$(stat -c %s "$dzt")" "$t" "$bytes" "$floor" \
            "$(peak_rss_kib "$cpmx" -l "$dzt")"
        versus=$lhasa_time
        for revision in 20 00; do
            lzh=$set_dir/lzh$revision.lzh
            t=$(median_seconds null "$torvex" "$lzh")
            add_row "$label" "torvex, revision 0x$revision" "$(stat -c %s "$lzh")" "$t" \
                "$bytes" "$floor" "$(peak_rss_kib "$torvex" "$lzh")"
        done
        versus=""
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

# The .Z twins of the batch, made once: z/NAME.Z beside original/NAME, which uncompress
# expands to NAME.
if [ "$have_ncompress" = 1 ]; then
    mkdir -p "$batch/z"
    while IFS= read -r file; do
        twin=$batch/z/$(basename "$file").Z
        if [ ! -s "$twin" ]; then
            compress -b 12 -f -c "$file" >"$twin.part" || [ $? = 2 ] || fail "compress failed on $file"
            mv "$twin.part" "$twin"
        fi
    done <"$work/originals"
    sed "s|^$batch/original/|$batch/z/|; s|\$|.Z|" "$work/originals" >"$work/z"
fi
xargs -a "$work/vimbled" -n 1 basename >"$work/vimbled-names"
xargs -a "$work/lzh" -n 1 basename >"$work/lzh-names"
[ "$have_ncompress" = 1 ] && xargs -a "$work/z" -n 1 basename >"$work/z-names"

# copy_step DIR LIST: the command that empties DIR and copies the files named in LIST into
# it, run before each timed run (and not timed).
copy_step() {
    printf 'bash -c %q' "find $(printf '%q' "$1") -mindepth 1 -delete && xargs -a $(printf '%q' "$2") cp -t $(printf '%q' "$1")"
}
copies=$work/copies
mkdir -p "$copies"

cd "$copies"
eval "$(copy_step "$copies" "$work/vimbled")"
xargs -s "$arg_space" -a "$work/vimbled-names" "$devim" >"$work/devim.log" ||
    fail "devim failed on the batch"
if grep -q '\*\*\*\*\*' "$work/devim.log"; then
    grep '\*\*\*\*\*' "$work/devim.log" | head >&2
    fail "devim reported failures on the batch"
fi
paste "$work/originals" <(cut -f 4 "$work/list" | sed "s|^|$copies/|") |
    "$check_expansion" || fail "devim's expansions of the batch are wrong"
cd "$work/devim"
# cpmx writes the same names as devim, into OUT.
out=$work/cpmx-out
xargs -s "$arg_space" -a "$work/vimbled" "$cpmx" -d "$out" || fail "cpmx failed on the batch"
paste "$work/originals" <(cut -f 4 "$work/list" | sed "s|^|$out/|") |
    "$check_expansion" || fail "cpmx's expansions of the batch are wrong"
rm -rf "$out"
cd "$copies"
eval "$(copy_step "$copies" "$work/lzh")"
xargs -n 1 -a "$work/lzh-names" "$torvex" >/dev/null || fail "torvex failed on the batch"
paste "$work/originals" <(cut -f 5 "$work/list" | sed "s|^|$copies/|") |
    "$check_expansion" --record-fill || fail "torvex's expansions of the batch are wrong"
if [ "$have_ncompress" = 1 ]; then
    for split in "-s $arg_space" "-n 1"; do
        eval "$(copy_step "$copies" "$work/z")"
        # shellcheck disable=SC2086 # the xargs option and its value
        xargs $split -a "$work/z-names" uncompress || fail "uncompress failed on the batch"
        paste "$work/originals" <(cut -f 1 "$work/list" | xargs -n 1 basename | sed "s|^|$copies/|") |
            "$check_expansion" || fail "uncompress's expansions of the batch are wrong"
    done
fi

cd "$work"
floor_one=$(median_seconds ./cat.out xargs -s "$arg_space" -a "$work/originals" cat)
add_row "$batch_label" "cat, $runs_text" - "$floor_one" "$batch_bytes" "$floor_one" \
    "$(peak_rss_kib xargs -s "$arg_space" -a "$work/originals" cat)" "$batch_count"
floor_each=$(median_seconds ./cat.out xargs -n 1 -a "$work/originals" cat)
add_row "$batch_label" "cat, once per file" - "$floor_each" "$batch_bytes" "$floor_each" \
    "$(peak_rss_kib xargs -n 1 -a "$work/originals" cat)" "$batch_count"
cd "$copies"
uncompress_one=""
if [ "$have_ncompress" = 1 ]; then
    prepare=$(copy_step "$copies" "$work/z")
    uncompress_one=$(median_seconds null xargs -s "$arg_space" -a "$work/z-names" uncompress)
    eval "$prepare"
    add_row "$batch_label" "uncompress, $runs_text, copies" "$(total_size "$work/z")" \
        "$uncompress_one" "$batch_bytes" "$floor_one" \
        "$(peak_rss_kib xargs -s "$arg_space" -a "$work/z-names" uncompress)" "$batch_count"
fi
prepare=$(copy_step "$copies" "$work/vimbled")
t=$(median_seconds null xargs -s "$arg_space" -a "$work/vimbled-names" "$devim")
eval "$prepare"
versus=$uncompress_one
add_row "$batch_label" "devim, $runs_text, copies" "$(total_size "$work/vimbled")" "$t" \
    "$batch_bytes" "$floor_one" \
    "$(peak_rss_kib xargs -s "$arg_space" -a "$work/vimbled-names" "$devim")" "$batch_count"
versus=""
prepare=""
cd "$work"
prepare="rm -rf $(printf '%q' "$out")"
t=$(median_seconds null xargs -s "$arg_space" -a "$work/vimbled" "$cpmx" -d "$out")
rm -rf "$out"
add_row "$batch_label" "cpmx -d OUT, $runs_text" "$(total_size "$work/vimbled")" "$t" \
    "$batch_bytes" "$floor_one" \
    "$(peak_rss_kib xargs -s "$arg_space" -a "$work/vimbled" "$cpmx" -d "$out")" "$batch_count"
prepare=""
cd "$copies"
uncompress_each=""
if [ "$have_ncompress" = 1 ]; then
    prepare=$(copy_step "$copies" "$work/z")
    uncompress_each=$(median_seconds null xargs -n 1 -a "$work/z-names" uncompress)
    eval "$prepare"
    add_row "$batch_label" "uncompress, once per file, copies" "$(total_size "$work/z")" \
        "$uncompress_each" "$batch_bytes" "$floor_each" \
        "$(peak_rss_kib xargs -n 1 -a "$work/z-names" uncompress)" "$batch_count"
fi
prepare=$(copy_step "$copies" "$work/lzh")
t=$(median_seconds null xargs -n 1 -a "$work/lzh-names" "$torvex")
eval "$prepare"
versus=$uncompress_each
add_row "$batch_label" "torvex, once per file, copies" "$(total_size "$work/lzh")" "$t" \
    "$batch_bytes" "$floor_each" "$(peak_rss_kib xargs -n 1 -a "$work/lzh-names" "$torvex")" \
    "$batch_count"
versus=""
prepare=""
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
echo "x cat is the time divided by that of cat copying the expanded bytes to a file (the I/O"
echo "floor); ÷ peer is devim's time divided by uncompress's, torvex's by lhasa's, on the same"
echo "content. Peak RSS from one run with GNU time (for the batch: the largest process)."
peers=()
[ "$have_ncompress" = 1 ] && peers+=("ncompress $(dpkg-query -W -f '${Version}' ncompress 2>/dev/null || echo '?')")
[ "$have_lhasa" = 1 ] && peers+=("lhasa $(dpkg-query -W -f '${Version}' lhasa 2>/dev/null || echo '?')" \
    "jlha-utils $(dpkg-query -W -f '${Version}' jlha-utils 2>/dev/null || echo '?')")
[ "$have_gzip" = 1 ] && peers+=("gzip $(dpkg-query -W -f '${Version}' gzip 2>/dev/null || echo '?')")
if [ ${#peers[@]} -gt 0 ]; then
    peer_list=$(IFS=,; echo "${peers[*]}")
    echo "Peers: ${peer_list//,/, }"
fi
echo
echo "| input | program | compressed | median wall time | MB/s | x cat | ÷ peer | peak RSS |"
echo "| --- | --- | --- | --- | --- | --- | --- | --- |"
printf '%s\n' "${rows[@]}"
