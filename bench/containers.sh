#!/usr/bin/env bash
# bench/containers.sh
#
# cpmx over one disk in each container beside the same disk as a raw image. The disk is a
# PCW 720K floppy made with mkfs.cpm and filled by cpmcp with 120 files of 1 to 6 KiB; the
# disk-image tools (dsktrans, a black box) write it as an ImageDisk, a DSK, an Extended DSK
# and a plain TeleDisk image, and our test encoder (tools/diskimage, teledisk_compress) writes
# that TeleDisk image in its compressed form (td), which the tools read back into the raw
# image before it is used (they cannot write it). Before any time is taken, the files cpmx gives from each
# container are compared with those it gives from the raw image. cpmx expands each, told
# nothing of its format, into a folder made afresh (not timed), with -j 1; "÷ raw" is the
# median of the rounds' ratios of the container's time to the raw image's.
#
# Settings, from the environment: BENCH_BUILD_DIR (the Release build, default build-bench),
# BENCH_CORPUS (default ${TMPDIR:-/tmp}/cpm-expanders-bench), BENCH_RUNS (default 7).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
corpus=${BENCH_CORPUS:-${TMPDIR:-/tmp}/cpm-expanders-bench}/containers
runs=${BENCH_RUNS:-7}

for tool in mkfs.cpm cpmcp dsktrans; do
    if ! command -v "$tool" >/dev/null; then
        echo "bench/containers.sh: $tool is not installed" >&2
        exit 1
    fi
done
# The tests' encoders too (run.sh leaves them out), for the compressed TeleDisk image.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCHMARKS=ON -DBUILD_TESTING=ON \
    >/dev/null
cmake --build "$build" --target cpmx teledisk_compress -j "${BENCH_BUILD_JOBS:-4}" >/dev/null
cpmx=$build/cpmx/cpmx
teledisk_compress=$build/tools/diskimage/teledisk_compress

containers=(imd dsk edsk tele td)
if [ ! -f "$corpus/done" ]; then
    rm -rf "$corpus"
    mkdir -p "$corpus/files"
    for i in $(seq 1 120); do
        head -c $(((i * 41) % 5120 + 1024)) /dev/urandom >"$corpus/files/F$i.DAT"
    done
    mkfs.cpm -f cf2dd "$corpus/disk.img" >/dev/null
    (cd "$corpus/files" && cpmcp -f cf2dd "$corpus/disk.img" ./* 0:)
    # The whole disk, as the containers hold it: the tools' image ends after its last sector
    # in use, and what follows reads as never written.
    cp "$corpus/disk.img" "$corpus/disk.raw"
    size=$(stat -c %s "$corpus/disk.raw")
    head -c $((737280 - size)) /dev/zero | tr '\0' '\345' >>"$corpus/disk.raw"
    for type in imd dsk edsk tele; do
        dsktrans -itype raw -format pcw720 "$corpus/disk.raw" -otype "$type" \
            "$corpus/disk.$type" >/dev/null 2>&1
    done
    touch "$corpus/done"
fi
if [ ! -f "$corpus/disk.td" ]; then
    "$teledisk_compress" "$corpus/disk.tele" "$corpus/disk.td.part"
    rm -f "$corpus/disk.td.img"
    dsktrans -itype tele "$corpus/disk.td.part" -otype raw -format pcw720 "$corpus/disk.td.img" \
        >/dev/null 2>&1
    if ! cmp -s "$corpus/disk.td.img" "$corpus/disk.raw"; then
        echo "bench/containers.sh: dsktrans does not read disk.td back into the raw image" >&2
        exit 1
    fi
    rm -f "$corpus/disk.td.img"
    mv "$corpus/disk.td.part" "$corpus/disk.td"
fi

scratch=$corpus/scratch
fresh() { rm -rf "$scratch" && mkdir -p "$scratch"; }
timed() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
}

# The check: each container gives the raw image's files.
fresh
"$cpmx" -q -d "$scratch/raw" "$corpus/disk.raw"
for type in "${containers[@]}"; do
    "$cpmx" -q -d "$scratch/$type" "$corpus/disk.$type"
    if ! diff -r "$scratch/raw/disk" "$scratch/$type/disk" >/dev/null; then
        echo "bench/containers.sh: the files of disk.$type differ from the raw image's" >&2
        exit 1
    fi
done

declare -A times
for round in $(seq 0 "$runs"); do
    fresh
    raw=$(timed "$cpmx" -q -j 1 -d "$scratch/out" "$corpus/disk.raw")
    for type in "${containers[@]}"; do
        fresh
        t=$(timed "$cpmx" -q -j 1 -d "$scratch/out" "$corpus/disk.$type")
        if [ "$round" -gt 0 ]; then
            times[$type]+="$t $raw"$'\n'
        fi
    done
    if [ "$round" -gt 0 ]; then
        times[raw]+="$raw $raw"$'\n'
    fi
done
median() { sort -n | sed -n "$((runs / 2 + 1))p"; }
printf '%-40s %13s %8s\n' "PCW 720K floppy, 120 files, cpmx -j 1" "time" "÷ raw"
for type in raw "${containers[@]}"; do
    time=$(printf '%s' "${times[$type]}" | awk 'NF { print $1 }' | median |
        awk '{ printf "%.1f", $1 / 1000 }')
    ratio=$(printf '%s' "${times[$type]}" | awk 'NF { printf "%.3f\n", $1 / $2 }' | median)
    printf '%-40s %10s ms %8s\n' "$type" "$time" "$ratio"
done
