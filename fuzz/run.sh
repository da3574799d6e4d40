#!/usr/bin/env bash
# fuzz/run.sh SECONDS [TARGET...]
#
# Builds the fuzz targets (Clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs every target, or the ones named, for SECONDS seconds, all at the same time. Each
# starts from its seeds in fuzz/seeds/TARGET (and the sample files in examples/ that suit it)
# and keeps the corpus it grows outside the repository, in FUZZ_CORPORA/TARGET. Every input
# gets at most 5 seconds, so a hang counts as a finding, and at most 256 MB.
#
# Settings, from the environment:
#   FUZZ_BUILD_DIR    build directory (default: build-fuzz in the repository)
#   FUZZ_CORPORA      where corpora, logs and findings go
#                     (default: ~/.cache/cpm-expanders-fuzz)
#   FUZZ_MERGE_SEEDS  1: afterwards, add to fuzz/seeds/TARGET the few corpus inputs that
#                     bring coverage the seeds lack, to be committed if worth keeping
#   FUZZ_TINY_BLOCKS  1: build the decoders with tiny blocks (default build directory
#                     build-fuzz-tiny), so that small inputs cross every block edge
#   FUZZ_JOBS         fuzzing processes per target (default 1); SECONDS is the wall time,
#                     so a target gets about FUZZ_JOBS times SECONDS of CPU time
#
# Exit status 0 when no target found anything; 1 otherwise, with the findings listed.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
    echo "usage: fuzz/run.sh SECONDS [TARGET...]" >&2
    exit 2
fi
seconds=$1
shift
tiny=${FUZZ_TINY_BLOCKS:-0}
jobs=${FUZZ_JOBS:-1}
if [ "$tiny" = 1 ]; then
    build=${FUZZ_BUILD_DIR:-$root/build-fuzz-tiny}
    tiny_flag=ON
    # Tiny blocks: a few KiB already cross hundreds of edges.
    max_len=65536
else
    build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
    tiny_flag=OFF
    # Room for the seeds of several full-sized blocks.
    max_len=262144
fi
corpora=${FUZZ_CORPORA:-${XDG_CACHE_HOME:-$HOME/.cache}/cpm-expanders-fuzz}
all_targets=(devim_file devim_arguments devim_round_trip torvex_run torvex_round_trip cpmx_file
    squeeze_file lbr_library arc_lzw cpmfs_image imd_image dsk_image simh_floppy
    teledisk_image)
mkdir -p "$corpora/logs" "$corpora/findings"
build_log=$corpora/logs/build.log
quietly() {
    if ! "$@" >>"$build_log" 2>&1; then
        tail -n 40 "$build_log" >&2
        echo "fuzz/run.sh: build failed; see $build_log" >&2
        exit 2
    fi
}

: >"$build_log"
quietly cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DBUILD_FUZZERS=ON \
    -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTINY_BLOCKS="$tiny_flag"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    # Every target this tree defines.
    known=$(cmake --build "$build" --target help)
    for t in "${all_targets[@]}"; do
        if grep -qE "(\.\.\. |^)${t}_fuzzer(:|\$)" <<<"$known"; then
            targets+=("$t")
        fi
    done
fi
build_targets=()
for t in "${targets[@]}"; do
    build_targets+=("${t}_fuzzer")
done
quietly cmake --build "$build" -j "$(nproc)" --target "${build_targets[@]}"

# cpmx takes every format, so its dictionary is all of theirs.
cat "$root/fuzz/devim.dict" "$root/fuzz/torvex.dict" "$root/fuzz/squeeze.dict" \
    "$root/fuzz/lbr.dict" "$root/fuzz/arc.dict" >"$corpora/cpmx.dict"
dictionary_of() {
    case $1 in
        devim_*) echo "$root/fuzz/devim.dict" ;;
        cpmx_*) echo "$corpora/cpmx.dict" ;;
        squeeze_*) echo "$root/fuzz/squeeze.dict" ;;
        lbr_*) echo "$root/fuzz/lbr.dict" ;;
        arc_*) echo "$root/fuzz/arc.dict" ;;
        cpmfs_*) echo "$root/fuzz/cpmfs.dict" ;;
        imd_* | dsk_* | simh_* | teledisk_*) echo "$root/fuzz/containers.dict" ;;
        *) echo "$root/fuzz/torvex.dict" ;;
    esac
}
samples_of() { case $1 in devim_file) echo dzt ;; torvex_run) echo lzh ;; cpmx_file) echo dzt lzh tqt lbr arc ;; squeeze_file) echo tqt ;; lbr_library) echo lbr ;; *) echo "" ;; esac; }

# Keep the heap's quarantine small, so that memory stays well under the per-input limit.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=32:malloc_context_size=10}
stamp=$(date +%s)
pids=()
for t in "${targets[@]}"; do
    corpus=$corpora/$t
    mkdir -p "$corpus"
    for extension in $(samples_of "$t"); do
        for sample in "$root"/examples/*."$extension"; do
            [ -f "$sample" ] && cp -n "$sample" "$corpus/"
        done
    done
    parallel=()
    if [ "$jobs" -gt 1 ]; then
        # Child processes that share one corpus; a crash, a hang or running out of memory in
        # any of them still ends the run as a finding.
        parallel=(-fork="$jobs" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0)
    fi
    "$build/fuzz/${t}_fuzzer" "${parallel[@]}" -max_total_time="$seconds" -timeout=5 \
        -rss_limit_mb=256 -max_len="$max_len" -print_final_stats=1 -dict="$(dictionary_of "$t")" \
        -artifact_prefix="$corpora/findings/$t-" "$corpus" "$root/fuzz/seeds/$t" \
        >"$corpora/logs/$t.log" 2>&1 &
    pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
    t=${targets[$i]}
    status=0
    wait "${pids[$i]}" || status=$?
    log=$corpora/logs/$t.log
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    if [ -z "$runs" ]; then
        # Several processes: the parent's last status line counts the runs of all of them.
        runs=$(grep -oE '^#[0-9]+' "$log" | tail -n 1 | tr -d '#' || true)
    fi
    coverage=$(grep -E '^#[0-9]+' "$log" | tail -n 1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
    if [ "$status" -ne 0 ]; then
        failed=1
        echo "$t: FOUND A FAULT after ${runs:-?} runs (exit $status); see $log"
    else
        echo "$t: ${runs:-?} runs in ${seconds}s on $jobs process(es), ${coverage:-no coverage line}"
    fi
done
new_findings=$(find "$corpora/findings" -type f -newermt "@$stamp" | sort)
if [ -n "$new_findings" ]; then
    failed=1
    echo "findings (reproduce with: BINARY FILE):"
    echo "$new_findings"
fi

if [ "${FUZZ_MERGE_SEEDS:-0}" = 1 ]; then
    for t in "${targets[@]}"; do
        # Edges only, not hit counts: the few inputs that reach code the seeds do not.
        "$build/fuzz/${t}_fuzzer" -merge=1 -use_counters=0 -use_value_profile=0 \
            -dict="$(dictionary_of "$t")" "$root/fuzz/seeds/$t" "$corpora/$t" \
            >>"$corpora/logs/$t.merge.log" 2>&1
    done
    git -C "$root" status --short -- fuzz/seeds
fi
exit $failed
