#!/usr/bin/env bash
# bench/run.sh [--quick]
#
# Benchmarks devim and torvex on a deterministic corpus and prints one table. It builds the
# programs, the corpus generator and the checker in a Release build of its own (-O3, with debug
# information for bench/profile.sh, which changes no instruction), writes the
# corpus outside the repository (kept between runs, and written again only when the generator's
# corpus version changes), checks every expansion byte for byte against its original, and
# only then times the programs.
#
# Inputs: text, binary and mix of 4, 16 and 64 MiB, each as a vimbled file (revision 0x20)
# and as LZH files of revisions 0x20 and 0x00; and a batch of 10 000 small files of 2 to
# 16 KiB. The large inputs also come squeezed, expanded by cpmx (-f, as devim replaces its
# output too), beside devim on the same content; and as ARC archives made by Debian's arc of
# their one file: `arc a` (the method arc chooses for the content), `arc aq` (method 9, when
# arc finds it the smallest) and `arc as` (stored), each expanded by cpmx (-f -d OUT) and by
# nomarch into a folder of its own. cat of the expanded size, writing a file as the programs
# do, is the floor that each time is compared with.
#
# Peers, run as black boxes on the same content and checked byte for byte before they are
# timed: ncompress's decoder (`compress -d`) on `compress -b 12` twins of the vimbled content,
# the peer of devim; lhasa (`lhasa pq`, the file to standard output) on -lh5- archives of the
# LZH content made by jlha (jlha-utils), the peer of torvex; nomarch on the same archives, the
# peer of cpmx's archive rows, and compress -d on the code stream of the method 8 member
# (method 8) that arc a writes of text, put behind compress's three-byte header, the peer of
# the LZW under that member; and, for context, gzip -d, and
# Debian's /usr/bin/uncompress, which is gzip's shell script running `gzip -d` (not
# ncompress's decoder, which Debian installs as uncompress.real). Their inputs are made once
# and kept with the corpus. When run as root, the script installs a missing peer; otherwise it
# names it and leaves its rows out. Every program writes its expansion into a file.
#
# Side by side: the machine may be shared, and its load changes from second to second, so the
# programs that are compared run in turn, round after round: each round runs every program of
# an input once, after one warm-up round that is not counted. A time is the median over the
# rounds, and "÷ peer" is the median over the rounds of our time divided by the peer's time in
# the same round, not one median divided by another.
#
# The batch: devim runs over all .dzt files as arguments, in as few runs as the system's
# argument space allows (xargs splits the list; the table says how many runs it took), and so
# does `compress -d -f` over their .Z twins, and cpmx, writing into a folder of its own (-d OUT,
# with -j 1 when cpmx has -j); torvex takes one file per process, so it runs once per file, and
# so do `compress -d -f` beside it and the cat floor. Each expands hard-linked twins of its
# inputs (cp -al) in a folder made afresh before every run and not timed, so no copy is timed
# on either side; compress replaces each .Z link by its expansion, the others create theirs
# beside their inputs. When cpmx has -j, one more group times its default jobs against one
# `compress -d -f` run over the batch, against that decoder spread over every core the way a
# user would (`xargs -P CORES -n 100`), and against `cpmx -j 1`.
#
# Once per file, torvex is also set beside the static copy (bench/static_copy.cpp), a program
# linked as torvex is that only copies each input to a new file: the floor of one process per
# file, whose time torvex's is divided by in a row of its own.
#
# --quick: only the 4 MiB inputs and the first 500 batch files, three rounds each.
# --archives: only the archive rows of the 16 and 64 MiB inputs (of the 4 MiB ones with
# --quick, which may come before or after it).
#
# Settings, from the environment:
#   BENCH_BUILD_DIR  build directory (default: build-bench in the repository)
#   BENCH_CORPUS     where the corpus and the scratch directories go
#                    (default: ${TMPDIR:-/tmp}/cpm-expanders-bench)
#   BENCH_RUNS       counted rounds per input (default: 5, --quick 3)
#   BENCH_JOBS       corpus sets written at the same time (default: 4)
#   BENCH_BUILD_JOBS parallel jobs of the build (default: 4)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
quick=0
archives_only=0
for argument in "$@"; do
    case "$argument" in
        --quick) quick=1 ;;
        --archives) archives_only=1 ;;
        *)
            echo "usage: bench/run.sh [--quick] [--archives]" >&2
            exit 2
            ;;
    esac
done

build=${BENCH_BUILD_DIR:-$root/build-bench}
corpus=${BENCH_CORPUS:-${TMPDIR:-/tmp}/cpm-expanders-bench}
jobs=${BENCH_JOBS:-4}
if [ "$quick" = 1 ]; then
    sizes=(4)
    batch_count=500
    runs=${BENCH_RUNS:-3}
else
    sizes=(4 16 64)
    batch_count=10000
    runs=${BENCH_RUNS:-5}
    [ "$archives_only" = 0 ] || sizes=(16 64)
fi
kinds=(text binary mix)

fail() {
    echo "bench/run.sh: $*" >&2
    exit 1
}

# --- Tools: GNU time for the peak RSS, installed when missing. ---

install_missing() {
    [ -x /usr/bin/time ] && return 0
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
        echo "bench/run.sh: installing time" >&2
        apt-get install -y -qq time >/dev/null 2>&1 ||
            { apt-get update -qq >/dev/null 2>&1 &&
                apt-get install -y -qq time >/dev/null 2>&1; } || true
    fi
}
install_missing
# EPOCHREALTIME times each run without starting a process around it.
[ -n "${EPOCHREALTIME:-}" ] || fail "bash 5 or later is needed (EPOCHREALTIME)"

# The peers: each command and the Debian package that has it.
peer_packages=(compress:ncompress lhasa:lhasa jlha:jlha-utils gzip:gzip arc:arc nomarch:nomarch)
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
have compress && have_ncompress=1
have_lhasa=0
have lhasa && have jlha && have_lhasa=1
have_gzip=0
have gzip && have_gzip=1
have_archives=0
have arc && have nomarch && have_archives=1
# Debian's uncompress is gzip's script; another system's may be ncompress's decoder itself.
# Its row is shown only when it is the script, and named for what it is.
have_gzip_script=0
gzip_script=$(command -v uncompress || true)
if [ -n "$gzip_script" ] && head -c 2 "$gzip_script" | grep -q '#!' &&
    grep -q 'gzip' "$gzip_script"; then
    have_gzip_script=1
fi

gnu_time=/usr/bin/time
[ -x "$gnu_time" ] || gnu_time=""
[ -n "$gnu_time" ] || echo "bench/run.sh: /usr/bin/time not found; no peak RSS" >&2

# --- Build. ---

# The commit that is built, taken now: the work tree may change while the benchmark runs.
commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
if [ -n "$(git -C "$root" status --porcelain -- common formats expansion devim torvex cpmx 2>/dev/null)" ]; then
    commit="$commit, with uncommitted changes to the programs"
fi
build_log=$build/bench-build.log
mkdir -p "$build"
# Ninja where there is one, for a build folder not yet made (bench/web.sh may have made it
# with the default generator, which is then kept).
generator=()
if command -v ninja >/dev/null && [ ! -f "$build/CMakeCache.txt" ]; then
    generator=(-G Ninja)
fi
if ! {
    cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_CXX_FLAGS_RELEASE="-O3 -DNDEBUG -g" -DBUILD_BENCHMARKS=ON -DBUILD_TESTING=OFF &&
        cmake --build "$build" --target devim torvex cpmx make_corpus check_expansion static_copy \
            -j "${BENCH_BUILD_JOBS:-4}"
} >"$build_log" 2>&1; then
    tail -n 40 "$build_log" >&2
    fail "build failed; see $build_log"
fi
devim=$build/devim/devim
torvex=$build/torvex/torvex
cpmx=$build/cpmx/cpmx
make_corpus=$build/bench/make_corpus
check_expansion=$build/bench/check_expansion
static_copy=$build/bench/static_copy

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

# --- Timing: the programs of one input side by side. ---

# A group is the programs timed on one input. group_add NAME PREPARE OUTPUT COMMAND... adds
# one: PREPARE is a command line run before each of its runs, untimed ("" for none); OUTPUT is
# "null", or ./FILE to send the standard output into FILE, written anew for each run.
group_names=()
group_prepare=()
group_output=()
group_command=()
group_add() {
    group_names+=("$1")
    group_prepare+=("$2")
    group_output+=("$3")
    shift 3
    group_command+=("$(printf '%q ' "$@")")
}

# run_group: one warm-up round, then `runs` counted rounds; each round runs every program of
# the group once, in the order added. The wall time of each run, in seconds, goes into
# group_times["INDEX ROUND"].
declare -A group_times=()
run_group() {
    group_times=()
    local round i target start end
    for ((round = 0; round <= runs; round++)); do
        for i in "${!group_names[@]}"; do
            [ -z "${group_prepare[i]}" ] || eval "${group_prepare[i]}"
            target=/dev/null
            [ "${group_output[i]}" = null ] || target=${group_output[i]}
            start=$EPOCHREALTIME
            eval "${group_command[i]}" >"$target" || fail "run failed: ${group_command[i]}"
            end=$EPOCHREALTIME
            [ "$round" = 0 ] || group_times["$i $round"]=$(awk -v a="$start" -v b="$end" \
                'BEGIN { printf "%.6f", b - a }')
        done
    done
}

# group_index NAME: the index of the program NAME in the group.
group_index() {
    local i
    for i in "${!group_names[@]}"; do
        [ "${group_names[i]}" = "$1" ] && { echo "$i"; return; }
    done
    fail "no program $1 in the group"
}

# median_of: the median of the numbers on standard input, one a line.
median_of() {
    sort -g | awk '{ v[NR] = $1 } END { printf "%.6f\n", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# group_median NAME: the median wall time of NAME over the counted rounds.
group_median() {
    local i round
    i=$(group_index "$1")
    for ((round = 1; round <= runs; round++)); do
        echo "${group_times["$i $round"]}"
    done | median_of
}

# group_ratio NAME PEER: the median over the rounds of NAME's time divided by PEER's time in
# the same round; "-" when PEER is not in the group.
group_ratio() {
    local i j round
    i=$(group_index "$1")
    j=""
    for round in "${!group_names[@]}"; do
        [ "${group_names[round]}" = "$2" ] && j=$round
    done
    if [ -z "$j" ]; then
        echo -
        return
    fi
    for ((round = 1; round <= runs; round++)); do
        awk -v a="${group_times["$i $round"]}" -v b="${group_times["$j $round"]}" \
            'BEGIN { printf "%.6f\n", a / b }'
    done | median_of
}

group_clear() {
    group_names=()
    group_prepare=()
    group_output=()
    group_command=()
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
# add_row INPUT PROGRAM COMPRESSED SECONDS BYTES FLOOR_SECONDS RATIO RSS [FILES]: one line of
# the table; COMPRESSED in bytes or "-", RATIO a number or "-", BYTES the expanded size,
# FILES for a time per file.
add_row() {
    local row
    row=$(awk -v input="$1" -v program="$2" -v compressed="$3" -v t="$4" -v bytes="$5" \
        -v floor="$6" -v ratio="$7" -v rss="$8" -v files="${9:-0}" 'BEGIN {
            size = compressed == "-" ? "-" : sprintf("%.2f MiB", compressed / 1048576);
            time = t >= 1 ? sprintf("%.3f s", t) : sprintf("%.1f ms", t * 1000);
            if (files > 0) time = time sprintf(" (%.3f ms per file)", t * 1000 / files);
            memory = rss == "n/a" ? rss : sprintf("%d KiB", rss);
            if (ratio != "-") ratio = sprintf("%.2f", ratio);
            printf "| %s | %s | %s | %s | %.1f | %.2f | %s | %s |", input, program, size, time,
                bytes / t / 1e6, t / floor, ratio, memory }')
    rows+=("$row")
}

# group_row INPUT NAME PEER COMPRESSED BYTES FLOOR RSS [FILES]: the row of NAME from the
# group just run, divided by PEER ("" for none).
group_row() {
    local ratio=-
    [ -z "$3" ] || ratio=$(group_ratio "$2" "$3")
    add_row "$1" "$2" "$4" "$(group_median "$2")" "$5" "$6" "$ratio" "$7" "${8:-}"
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

# member_field ARCHIVE OFFSET BYTES: the number, low byte first, at OFFSET of the archive's
# first member header (1: the method; 15: the stored size; 25: the original size).
member_field() {
    od -An -tu"$3" --endian=little -j "$2" -N "$3" "$1" | tr -d ' '
}

method_name() {
    case "$1" in
        1 | 2) echo stored ;;
        3) echo packed ;;
        4) echo squeezed ;;
        8) echo lzw12 ;;
        9) echo lzw13 ;;
        *) echo "method $1" ;;
    esac
}

# le32 N: N as four bytes, low byte first.
le32() {
    # shellcheck disable=SC2059 # the format is the bytes
    printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) \
        $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))"
}

# The archives of one input: NAME:ARC_LETTERS, the archive NAME.arc made by `arc LETTERS`.
archive_kinds=(auto:a lzw13:aq store:as)

# archive_inputs SET_DIR: makes the archives of SET_DIR/original once, each holding it as its
# one member "original" (arc keeps 8.3 names, so the names are short). When arc chose method 8 for it
# (method 8), also lzw12.Z: compress's header (0x1F 0x9D, then 0x8C: block mode, 12 bits)
# before the member's code stream, which follows the header of 29 bytes and the width byte.
archive_inputs() {
    local dir=$1 kind name letters size
    for kind in "${archive_kinds[@]}"; do
        name=${kind%%:*}
        letters=${kind#*:}
        [ -s "$dir/$name.arc" ] && continue
        rm -f "$dir/p$name.arc"
        (cd "$dir" && arc "$letters" "p$name.arc" original >/dev/null 2>&1) ||
            fail "arc $letters failed on $dir"
        mv "$dir/p$name.arc" "$dir/$name.arc"
    done
    if [ "$(member_field "$dir/auto.arc" 1 1)" = 8 ] && [ ! -s "$dir/lzw12.Z" ]; then
        size=$(member_field "$dir/auto.arc" 15 4)
        { printf '\x1f\x9d\x8c' && tail -c +31 "$dir/auto.arc" | head -c $((size - 1)); } \
            >"$dir/lzw12.Z.part" || fail "the code stream of $dir/auto.arc could not be written"
        mv "$dir/lzw12.Z.part" "$dir/lzw12.Z"
    fi
}

# check_lzw12_peer SET_DIR: compress -d must expand lzw12.Z to the repeat layer's form
# of the original: put back into an archive as a packed member (method 3), with the name, date,
# CRC and original size of the method 8 one, it must expand under cpmx to the original.
check_lzw12_peer() {
    local dir=$1 arc_file=$1/auto.arc
    compress -d -c "$dir/lzw12.Z" >peer.out 2>peer.log ||
        { cat peer.log >&2; fail "compress -d failed on $dir/lzw12.Z"; }
    {
        printf '\x1a\x03'
        head -c 15 "$arc_file" | tail -c 13
        le32 "$(stat -c %s peer.out)"
        head -c 29 "$arc_file" | tail -c 10
        cat peer.out
        printf '\x1a\x00'
    } >packed.arc
    rm -rf packed-out
    "$cpmx" -q -d packed-out packed.arc || fail "cpmx failed on compress -d's expansion of $dir/lzw12.Z"
    printf '%s\t%s\n' "$dir/original" packed-out/packed/original | "$check_expansion" ||
        fail "compress -d's expansion of $dir/lzw12.Z is not the method 8 member's"
    rm -rf packed-out packed.arc peer.out peer.log
}

# in_folder DIR COMMAND...: COMMAND run inside DIR, from the shell itself (no process around it).
in_folder() {
    local dir=$1 here=$PWD
    shift
    cd "$dir" && "$@"
    local status=$?
    cd "$here"
    return $status
}

# total_size LIST: the sum of the sizes of the files named in LIST, one a line.
total_size() {
    xargs -a "$1" stat -c %s | awk '{ s += $1 } END { print s }'
}

scratch=$corpus/scratch
rm -rf "$scratch"
mkdir -p "$scratch"

# The names of the rows of the peers.
ncompress_row="compress -d (ncompress, -b 12)"
gzip_script_row="uncompress (gzip's script: gzip -d)"
lhasa_row="lhasa pq (-lh5-)"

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

        if [ "$archives_only" = 0 ]; then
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
            z=$set_dir/compress12.Z
            lh5=$set_dir/lh5.lzh
            gz=$set_dir/gzip.gz
            [ "$have_ncompress" = 1 ] && check_peer compress "$original" compress -d -c "$z"
            [ "$have_gzip_script" = 1 ] && check_peer uncompress "$original" "$gzip_script" -c "$z"
            [ "$have_lhasa" = 1 ] && check_peer lhasa "$original" lhasa pq "$lh5"
            [ "$have_gzip" = 1 ] && check_peer gzip "$original" gzip -dc "$gz"

            # One group: each program next to its peer within every round.
            group_clear
            group_add cat "" ./cat.out cat "$original"
            [ "$have_ncompress" = 1 ] && group_add "$ncompress_row" "" ./peer.out compress -d -c "$z"
            group_add devim "" null "$devim" "$set_dir/vimbled.dzt"
            [ "$have_gzip_script" = 1 ] && group_add "$gzip_script_row" "" ./peer.out "$gzip_script" -c "$z"
            [ "$have_gzip" = 1 ] && group_add "gzip -d" "" ./peer.out gzip -dc "$gz"
            group_add "cpmx -f, squeezed" "" null "$cpmx" -f "$set_dir/squeezed.tqt"
            group_add "cpmx -l, headers only" "" null "$cpmx" -l "$set_dir/vimbled.dzt"
            [ "$have_lhasa" = 1 ] && group_add "$lhasa_row" "" ./peer.out lhasa pq "$lh5"
            for revision in 20 00; do
                group_add "torvex, revision 0x$revision" "" null "$torvex" "$set_dir/lzh$revision.lzh"
            done
            run_group

            label="$kind $size MiB"
            floor=$(group_median cat)
            add_row "$label" cat - "$floor" "$bytes" "$floor" - "$(peak_rss_kib cat "$original")"
            if [ "$have_ncompress" = 1 ]; then
                group_row "$label" "$ncompress_row" "" "$(stat -c %s "$z")" "$bytes" "$floor" \
                    "$(peak_rss_kib compress -d -c "$z")"
            fi
            if [ "$have_gzip_script" = 1 ]; then
                group_row "$label" "$gzip_script_row" "" "$(stat -c %s "$z")" "$bytes" "$floor" \
                    "$(peak_rss_kib "$gzip_script" -c "$z")"
            fi
            if [ "$have_lhasa" = 1 ]; then
                group_row "$label" "$lhasa_row" "" "$(stat -c %s "$lh5")" "$bytes" "$floor" \
                    "$(peak_rss_kib lhasa pq "$lh5")"
            fi
            if [ "$have_gzip" = 1 ]; then
                group_row "$label" "gzip -d" "" "$(stat -c %s "$gz")" "$bytes" "$floor" \
                    "$(peak_rss_kib gzip -dc "$gz")"
            fi
            peer=""
            [ "$have_ncompress" = 1 ] && peer=$ncompress_row
            dzt=$set_dir/vimbled.dzt
            group_row "$label" devim "$peer" "$(stat -c %s "$dzt")" "$bytes" "$floor" \
                "$(peak_rss_kib "$devim" "$dzt")"
            tqt=$set_dir/squeezed.tqt
            group_row "$label" "cpmx -f, squeezed" "" "$(stat -c %s "$tqt")" "$bytes" "$floor" \
                "$(peak_rss_kib "$cpmx" -f "$tqt")"
            # The listing reads what the header records and decodes nothing, so its time does not
            # grow with the size (its MB/s is of the expansion it did not make).
            group_row "$label" "cpmx -l, headers only" "" "$(stat -c %s "$dzt")" "$bytes" "$floor" \
                "$(peak_rss_kib "$cpmx" -l "$dzt")"
            peer=""
            [ "$have_lhasa" = 1 ] && peer=$lhasa_row
            for revision in 20 00; do
                lzh=$set_dir/lzh$revision.lzh
                group_row "$label" "torvex, revision 0x$revision" "$peer" "$(stat -c %s "$lzh")" \
                    "$bytes" "$floor" "$(peak_rss_kib "$torvex" "$lzh")"
            done
            rm -f "$devim_name" "$torvex_name" cat.out peer.out
        fi

        # The archives: cpmx and nomarch on each, and compress -d on the method 8 member's code
        # stream, each expansion checked before anything is timed.
        if [ "$have_archives" = 1 ]; then
            archive_inputs "$set_dir"
            mkdir -p out nomarch
            for entry in "${archive_kinds[@]}"; do
                name=${entry%%:*}
                "$cpmx" -q -f -d out "$set_dir/$name.arc" ||
                    fail "cpmx failed on $set_dir/$name.arc"
                printf '%s\t%s\n' "$original" "out/$name/original" | "$check_expansion" ||
                    fail "cpmx's expansion of $set_dir/$name.arc is wrong"
                rm -f nomarch/original
                in_folder nomarch nomarch "$set_dir/$name.arc" >/dev/null ||
                    fail "nomarch failed on $set_dir/$name.arc"
                printf '%s\t%s\n' "$original" nomarch/original | "$check_expansion" ||
                    fail "nomarch's expansion of $set_dir/$name.arc is wrong"
            done
            lzw12=$set_dir/lzw12.Z
            have_lzw12=0
            if [ "$have_ncompress" = 1 ] && [ -s "$lzw12" ]; then
                check_lzw12_peer "$set_dir"
                have_lzw12=1
            fi

            # Each archive's row names the command that made it and the method arc chose.
            group_clear
            group_add cat "" ./cat.out cat "$original"
            lzw12_row="compress -d (ncompress), the method 8 member's code stream"
            [ "$have_lzw12" = 0 ] || group_add "$lzw12_row" "" ./peer.out compress -d -c "$lzw12"
            archive_rows=()
            for entry in "${archive_kinds[@]}"; do
                name=${entry%%:*}
                row="arc ${entry#*:}: $(method_name "$(member_field "$set_dir/$name.arc" 1 1)")"
                archive_rows+=("$name:$row")
                group_add "cpmx -f -d OUT, $row" "rm -f out/$name/original" null \
                    "$cpmx" -q -f -d out "$set_dir/$name.arc"
                group_add "nomarch, $row" "rm -f nomarch/original" null \
                    in_folder nomarch nomarch "$set_dir/$name.arc"
            done
            run_group

            label="$kind $size MiB"
            floor=$(group_median cat)
            add_row "$label" cat - "$floor" "$bytes" "$floor" - "$(peak_rss_kib cat "$original")"
            if [ "$have_lzw12" = 1 ]; then
                group_row "$label" "$lzw12_row" "" "$(stat -c %s "$lzw12")" "$bytes" "$floor" \
                    "$(peak_rss_kib compress -d -c "$lzw12")"
            fi
            for entry in "${archive_rows[@]}"; do
                name=${entry%%:*}
                row=${entry#*:}
                archive=$set_dir/$name.arc
                compressed=$(stat -c %s "$archive")
                # shellcheck disable=SC2016 # the arguments of sh
                group_row "$label" "nomarch, $row" "" "$compressed" "$bytes" "$floor" \
                    "$(peak_rss_kib sh -c 'cd "$1" && exec nomarch "$2"' sh nomarch "$archive")"
                rss=$(peak_rss_kib "$cpmx" -q -f -d out "$archive")
                group_row "$label" "cpmx -f -d OUT, $row" "nomarch, $row" "$compressed" "$bytes" \
                    "$floor" "$rss"
                if [ "$have_lzw12" = 1 ] && [ "$name" = auto ]; then
                    # The same runs against compress -d on the member's code stream: the LZW
                    # and, on cpmx's side, the repeat layer, the CRC and the file.
                    add_row "$label" "cpmx -f -d OUT, $row, ÷ compress -d on its code stream" \
                        "$compressed" "$(group_median "cpmx -f -d OUT, $row")" "$bytes" "$floor" \
                        "$(group_ratio "cpmx -f -d OUT, $row" "$lzw12_row")" "$rss"
                fi
            done
            rm -rf out nomarch cat.out peer.out
        fi
        cd "$corpus"
    done
done

# --- The batch. ---

if [ "$archives_only" = 0 ]; then

    batch=$corpus/batch
    work=$scratch/batch
    mkdir -p "$work"
    head -n "$batch_count" "$batch/list" >"$work/list"
    cut -f 1 "$work/list" | sed "s|^|$batch/|" >"$work/originals"
    cut -f 2 "$work/list" | sed "s|^|$batch/|" >"$work/vimbled"
    cut -f 3 "$work/list" | sed "s|^|$batch/|" >"$work/lzh"
    batch_bytes=$(total_size "$work/originals")
    batch_label="batch of $batch_count ($(awk -v b="$batch_bytes" 'BEGIN { printf "%.1f MiB", b / 1048576 }'))"

    # As few runs as the argument space allows: ARG_MAX less the environment and a margin.
    arg_space=$(($(getconf ARG_MAX) - $(env | wc -c) - 4096))
    devim_runs=$(xargs -s "$arg_space" -a "$work/vimbled" echo | wc -l)
    runs_text="$devim_runs run"
    [ "$devim_runs" = 1 ] || runs_text="$devim_runs runs"

    # The .Z twins of the batch, made once: z/NAME.Z beside original/NAME, which compress -d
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

    # The inputs of each program, as hard links in a folder of their own: twins/KIND holds links
    # to the files of the list KIND, and run/KIND is made from it by cp -al before every run.
    for list in vimbled lzh z; do
        [ -s "$work/$list" ] || continue
        mkdir -p "$work/twins/$list"
        xargs -a "$work/$list" cp -l -t "$work/twins/$list"
        xargs -a "$work/$list" -n 1 basename >"$work/$list-names"
    done
    # fresh KIND: the command that makes run/KIND afresh, hard links to the twins.
    fresh() {
        printf 'rm -rf %q && cp -al %q %q' "$work/run/$1" "$work/twins/$1" "$work/run/$1"
    }
    mkdir -p "$work/run"

    # Each program's expansions of the batch checked before anything is timed.
    eval "$(fresh vimbled)"
    (cd "$work/run/vimbled" && xargs -s "$arg_space" -a "$work/vimbled-names" "$devim") \
        >"$work/devim.log" || fail "devim failed on the batch"
    if grep -q '\*\*\*\*\*' "$work/devim.log"; then
        grep '\*\*\*\*\*' "$work/devim.log" | head >&2
        fail "devim reported failures on the batch"
    fi
    paste "$work/originals" <(cut -f 4 "$work/list" | sed "s|^|$work/run/vimbled/|") |
        "$check_expansion" || fail "devim's expansions of the batch are wrong"
    # cpmx writes the same names as devim, into OUT; with -j 1 when it takes -j.
    cpmx_options=(-d "$work/cpmx-out")
    cpmx_row="cpmx -d OUT"
    if "$cpmx" --help 2>&1 | grep -q -- '^ *-j '; then
        cpmx_options=(-j 1 -d "$work/cpmx-out")
        cpmx_row="cpmx -j 1 -d OUT"
    fi
    (cd "$work" && xargs -s "$arg_space" -a "$work/vimbled" "$cpmx" "${cpmx_options[@]}") ||
        fail "cpmx failed on the batch"
    paste "$work/originals" <(cut -f 4 "$work/list" | sed "s|^|$work/cpmx-out/|") |
        "$check_expansion" || fail "cpmx's expansions of the batch are wrong"
    rm -rf "$work/cpmx-out"
    eval "$(fresh lzh)"
    (cd "$work/run/lzh" && xargs -n 1 -a "$work/lzh-names" "$torvex") >/dev/null ||
        fail "torvex failed on the batch"
    paste "$work/originals" <(cut -f 5 "$work/list" | sed "s|^|$work/run/lzh/|") |
        "$check_expansion" --record-fill || fail "torvex's expansions of the batch are wrong"
    original_names() {
        paste "$work/originals" <(cut -f 1 "$work/list" | xargs -n 1 basename | sed "s|^|$work/run/z/|")
    }
    if [ "$have_ncompress" = 1 ]; then
        for split in "-s $arg_space" "-n 1"; do
            eval "$(fresh z)"
            # shellcheck disable=SC2086 # the xargs option and its value
            (cd "$work/run/z" && xargs $split -a "$work/z-names" compress -d -f) ||
                fail "compress -d failed on the batch"
            original_names | "$check_expansion" || fail "compress -d's expansions of the batch are wrong"
        done
        if [ "$have_gzip_script" = 1 ]; then
            eval "$(fresh z)"
            (cd "$work/run/z" && xargs -s "$arg_space" -a "$work/z-names" "$gzip_script" -f) ||
                fail "uncompress failed on the batch"
            original_names | "$check_expansion" || fail "uncompress's expansions of the batch are wrong"
        fi
    fi

    # in_run KIND COMMAND...: COMMAND run inside run/KIND.
    in_run() {
        local dir=$work/run/$1
        shift
        cd "$dir" && "$@"
        local status=$?
        cd "$work"
        return $status
    }
    cd "$work"

    # One run for all files: cat, compress -d, devim, gzip's script and cpmx side by side.
    group_clear
    group_add "cat, $runs_text" "" ./cat.out xargs -s "$arg_space" -a "$work/originals" cat
    if [ "$have_ncompress" = 1 ]; then
        group_add "compress -d -f, $runs_text" "$(fresh z)" null \
            in_run z xargs -s "$arg_space" -a "$work/z-names" compress -d -f
    fi
    group_add "devim, $runs_text" "$(fresh vimbled)" null \
        in_run vimbled xargs -s "$arg_space" -a "$work/vimbled-names" "$devim"
    group_add "$cpmx_row, $runs_text" "rm -rf $(printf '%q' "$work/cpmx-out")" null \
        xargs -s "$arg_space" -a "$work/vimbled" "$cpmx" "${cpmx_options[@]}"
    if [ "$have_gzip_script" = 1 ]; then
        group_add "uncompress (gzip's script), $runs_text" "$(fresh z)" null \
            in_run z xargs -s "$arg_space" -a "$work/z-names" "$gzip_script" -f
    fi
    run_group
    peer=""
    [ "$have_ncompress" = 1 ] && peer="compress -d -f, $runs_text"
    # batch_row NAME PEER COMPRESSED_LIST FLOOR PREPARE COMMAND...: the row of NAME, its peak RSS
    # from one more run of COMMAND after PREPARE.
    batch_row() {
        local name=$1 versus=$2 list=$3 floor_seconds=$4 prepare_step=$5 compressed=-
        shift 5
        [ "$list" = - ] || compressed=$(total_size "$list")
        [ -z "$prepare_step" ] || eval "$prepare_step"
        group_row "$batch_label" "$name" "$versus" "$compressed" "$batch_bytes" "$floor_seconds" \
            "$(peak_rss_kib "$@")" "$batch_count"
    }
    floor_one=$(group_median "cat, $runs_text")
    batch_row "cat, $runs_text" "" - "$floor_one" "" xargs -s "$arg_space" -a "$work/originals" cat
    if [ "$have_ncompress" = 1 ]; then
        eval "$(fresh z)"
        cd "$work/run/z"
        batch_row "compress -d -f, $runs_text" "" "$work/z" "$floor_one" "" \
            xargs -s "$arg_space" -a "$work/z-names" compress -d -f
        cd "$work"
    fi
    eval "$(fresh vimbled)"
    cd "$work/run/vimbled"
    batch_row "devim, $runs_text" "$peer" "$work/vimbled" "$floor_one" "" \
        xargs -s "$arg_space" -a "$work/vimbled-names" "$devim"
    cd "$work"
    batch_row "$cpmx_row, $runs_text" "$peer" "$work/vimbled" "$floor_one" \
        "rm -rf $(printf '%q' "$work/cpmx-out")" \
        xargs -s "$arg_space" -a "$work/vimbled" "$cpmx" "${cpmx_options[@]}"
    rm -rf "$work/cpmx-out"
    if [ "$have_gzip_script" = 1 ]; then
        eval "$(fresh z)"
        cd "$work/run/z"
        batch_row "uncompress (gzip's script), $runs_text" "" "$work/z" "$floor_one" "" \
            xargs -s "$arg_space" -a "$work/z-names" "$gzip_script" -f
        cd "$work"
    fi

    # Every core: cpmx's jobs against one compress -d run over the batch and against the way a
    # user spreads compress -d over every core, both sides creating files.
    if [ "$have_ncompress" = 1 ] && [ "$cpmx_row" != "cpmx -d OUT" ]; then
        cores=$(nproc)
        spread_row="compress -d -f, xargs -P $cores -n 100"
        one_row="compress -d -f, $runs_text"
        jobs_row="cpmx -d OUT (-j $cores by default), $runs_text"
        serial_row="cpmx -j 1 -d OUT, $runs_text"
        group_clear
        group_add "cat, $runs_text" "" ./cat.out xargs -s "$arg_space" -a "$work/originals" cat
        group_add "$one_row" "$(fresh z)" null \
            in_run z xargs -s "$arg_space" -a "$work/z-names" compress -d -f
        group_add "$spread_row" "$(fresh z)" null \
            in_run z xargs -P "$cores" -n 100 -a "$work/z-names" compress -d -f
        group_add "$serial_row" "rm -rf $(printf '%q' "$work/cpmx-out")" null \
            xargs -s "$arg_space" -a "$work/vimbled" "$cpmx" -j 1 -d "$work/cpmx-out"
        group_add "$jobs_row" "rm -rf $(printf '%q' "$work/cpmx-out")" null \
            xargs -s "$arg_space" -a "$work/vimbled" "$cpmx" -d "$work/cpmx-out"
        run_group
        # The jobs' expansions checked as the one-at-a-time run's were.
        paste "$work/originals" <(cut -f 4 "$work/list" | sed "s|^|$work/cpmx-out/|") |
            "$check_expansion" || fail "cpmx's expansions of the batch with jobs are wrong"
        floor_jobs=$(group_median "cat, $runs_text")
        eval "$(fresh z)"
        cd "$work/run/z"
        batch_row "$spread_row" "" "$work/z" "$floor_jobs" "" \
            xargs -P "$cores" -n 100 -a "$work/z-names" compress -d -f
        cd "$work"
        for versus in "$one_row" "$spread_row" "$serial_row"; do
            ratio=$(group_ratio "$jobs_row" "$versus")
            rss=n/a
            if [ "$versus" = "$one_row" ]; then
                rm -rf "$work/cpmx-out"
                rss=$(peak_rss_kib xargs -s "$arg_space" -a "$work/vimbled" "$cpmx" -d "$work/cpmx-out")
            fi
            add_row "$batch_label" "$jobs_row, ÷ $versus" "$(total_size "$work/vimbled")" \
                "$(group_median "$jobs_row")" "$batch_bytes" "$floor_jobs" "$ratio" "$rss" "$batch_count"
        done
        rm -rf "$work/cpmx-out"

        # The modes that write nothing, and -f over outputs that all exist: the default jobs
        # against one job, side by side; the default is never to be the slower.
        group_clear
        for mode in -t -l -lt; do
            group_add "cpmx $mode -j 1, $runs_text" "" null \
                xargs -s "$arg_space" -a "$work/vimbled" "$cpmx" "$mode" -j 1
            group_add "cpmx $mode (-j $cores by default), $runs_text" "" null \
                xargs -s "$arg_space" -a "$work/vimbled" "$cpmx" "$mode"
        done
        (xargs -s "$arg_space" -a "$work/vimbled" "$cpmx" -q -d "$work/cpmx-out") ||
            fail "cpmx failed on the batch"
        group_add "cpmx -f -j 1 -d OUT, $runs_text" "" null \
            xargs -s "$arg_space" -a "$work/vimbled" "$cpmx" -f -j 1 -d "$work/cpmx-out"
        group_add "cpmx -f -d OUT (-j $cores by default), $runs_text" "" null \
            xargs -s "$arg_space" -a "$work/vimbled" "$cpmx" -f -d "$work/cpmx-out"
        run_group
        for mode in -t -l -lt "-f"; do
            serial="cpmx $mode -j 1, $runs_text"
            default="cpmx $mode (-j $cores by default), $runs_text"
            if [ "$mode" = -f ]; then
                serial="cpmx -f -j 1 -d OUT, $runs_text"
                default="cpmx -f -d OUT (-j $cores by default), $runs_text"
            fi
            add_row "$batch_label" "$default, ÷ $serial" "$(total_size "$work/vimbled")" \
                "$(group_median "$default")" "$batch_bytes" "$floor_jobs" \
                "$(group_ratio "$default" "$serial")" n/a "$batch_count"
        done
        rm -rf "$work/cpmx-out"
    fi

    # Once per file: cat, the static copy, compress -d and torvex side by side. The static
    # copy, a program linked as torvex is that only copies its input to a new file, is the
    # floor of one process per file.
    group_clear
    group_add "cat, once per file" "" ./cat.out xargs -n 1 -a "$work/originals" cat
    group_add "static copy, once per file" "$(fresh lzh)" null \
        in_run lzh xargs -n 1 -a "$work/lzh-names" "$static_copy"
    if [ "$have_ncompress" = 1 ]; then
        group_add "compress -d -f, once per file" "$(fresh z)" null \
            in_run z xargs -n 1 -a "$work/z-names" compress -d -f
    fi
    group_add "torvex, once per file" "$(fresh lzh)" null \
        in_run lzh xargs -n 1 -a "$work/lzh-names" "$torvex"
    run_group
    peer=""
    [ "$have_ncompress" = 1 ] && peer="compress -d -f, once per file"
    floor_each=$(group_median "cat, once per file")
    batch_row "cat, once per file" "" - "$floor_each" "" xargs -n 1 -a "$work/originals" cat
    if [ "$have_ncompress" = 1 ]; then
        eval "$(fresh z)"
        cd "$work/run/z"
        batch_row "compress -d -f, once per file" "" "$work/z" "$floor_each" "" \
            xargs -n 1 -a "$work/z-names" compress -d -f
        cd "$work"
    fi
    eval "$(fresh lzh)"
    cd "$work/run/lzh"
    batch_row "torvex, once per file" "$peer" "$work/lzh" "$floor_each" "" \
        xargs -n 1 -a "$work/lzh-names" "$torvex"
    cd "$work"
    eval "$(fresh lzh)"
    cd "$work/run/lzh"
    batch_row "static copy, once per file" "" "$work/lzh" "$floor_each" "" \
        xargs -n 1 -a "$work/lzh-names" "$static_copy"
    add_row "$batch_label" "torvex, once per file, ÷ static copy" "$(total_size "$work/lzh")" \
        "$(group_median "torvex, once per file")" "$batch_bytes" "$floor_each" \
        "$(group_ratio "torvex, once per file" "static copy, once per file")" n/a "$batch_count"
    cd "$work"
fi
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
echo "Timing: side by side, one warm-up round, then $runs rounds in which every program of an"
echo "input runs once; the time is the median over the rounds, and ÷ peer the median over the"
echo "rounds of our time divided by the peer's in the same round. MB/s is 10^6 bytes of"
echo "expanded output per second."
echo "x cat is the time divided by that of cat copying the expanded bytes to a file (the I/O"
echo "floor); ÷ peer divides devim's and cpmx's vimbled rows by compress -d (ncompress) and"
echo "torvex's by lhasa, and torvex once per file by compress -d once per file; cpmx's archive"
echo "rows by nomarch on the same archive, and the method 8 one also by compress -d on the"
echo "member's code stream. Peak RSS from one run with GNU time (for the batch: the largest"
echo "process)."
peers=()
[ "$have_ncompress" = 1 ] && peers+=("ncompress $(dpkg-query -W -f '${Version}' ncompress 2>/dev/null || echo '?')")
[ "$have_lhasa" = 1 ] && peers+=("lhasa $(dpkg-query -W -f '${Version}' lhasa 2>/dev/null || echo '?')" \
    "jlha-utils $(dpkg-query -W -f '${Version}' jlha-utils 2>/dev/null || echo '?')")
[ "$have_gzip" = 1 ] && peers+=("gzip $(dpkg-query -W -f '${Version}' gzip 2>/dev/null || echo '?')")
[ "$have_archives" = 1 ] && peers+=("arc $(dpkg-query -W -f '${Version}' arc 2>/dev/null || echo '?')" \
    "nomarch $(dpkg-query -W -f '${Version}' nomarch 2>/dev/null || echo '?')")
if [ ${#peers[@]} -gt 0 ]; then
    peer_list=$(IFS=,; echo "${peers[*]}")
    echo "Peers: ${peer_list//,/, }"
fi
echo
echo "| input | program | compressed | median wall time | MB/s | x cat | ÷ peer | peak RSS |"
echo "| --- | --- | --- | --- | --- | --- | --- | --- |"
printf '%s\n' "${rows[@]}"
