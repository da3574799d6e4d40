#!/usr/bin/env bash
# bench/disk.sh
#
# cpmx over CP/M disk images, beside the CP/M file-system tools run as black boxes. The image
# is the Altair simulator's 8 MB hard disk (the tools' 8megAltairSIMH format), made with
# mkfs.cpm and filled by cpmcp, one call per user area, with 900 small files of 1 to 12 KiB in
# users 0, 1 and 2. cpmx expands it, told nothing of its format, into a folder made afresh
# (not timed), with its default jobs and with -j 1; cpmcp copies every file out, one call per
# user area, told the format. Before any time is taken, cpmx's files are compared with
# cpmcp's, byte for byte. Beside them: detection alone (cpmx -l of a floppy image and of the
# hard disk), and cpmx -t over 2000 ordinary files of disk-like sizes that are no image
# (text and noise), which each cost the detection a look; and cpmx -r -t over a tree of 10 000
# ordinary files (text, noise, and both compressed by gzip, zstd and compress), against a
# build of cpmx that tries no file as a disk image, for what the trying costs.
#
# Programs that are compared run in turn, round after round, after one warm-up round; a time
# is the median over the rounds, and "÷ cpmcp" the median of the rounds' ratios.
#
# Settings, from the environment: BENCH_BUILD_DIR (the Release build, default build-bench),
# BENCH_CORPUS (default ${TMPDIR:-/tmp}/cpm-expanders-bench), BENCH_RUNS (default 5).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
corpus=${BENCH_CORPUS:-${TMPDIR:-/tmp}/cpm-expanders-bench}/disk
runs=${BENCH_RUNS:-5}
format=8megAltairSIMH

for tool in mkfs.cpm cpmcp; do
    if ! command -v "$tool" >/dev/null; then
        echo "bench/disk.sh: $tool (cpmtools) is not installed" >&2
        exit 1
    fi
done
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target cpmx cpmx_no_disk_detection -j "${BENCH_BUILD_JOBS:-4}" >/dev/null
cpmx=$build/cpmx/cpmx
undetecting=$build/bench/cpmx_no_disk_detection

# The corpus: the hard disk, a floppy, and the ordinary files.
if [ ! -f "$corpus/done" ]; then
    rm -rf "$corpus"
    mkdir -p "$corpus/files" "$corpus/plain"
    (
        cd "$corpus/files"
        for user in 0 1 2; do
            mkdir -p "u$user"
            for i in $(seq 1 300); do
                head -c $(((i * 37 + user * 11) % 12288 + 1024)) /dev/urandom >"u$user/F$i.DAT"
            done
        done
    )
    mkfs.cpm -f "$format" "$corpus/hd.img" >/dev/null
    for user in 0 1 2; do
        (cd "$corpus/files/u$user" && cpmcp -f "$format" "$corpus/hd.img" ./* "$user:")
    done
    mkfs.cpm -f pcw "$corpus/floppy.img" >/dev/null
    (cd "$corpus/files/u0" && cpmcp -f pcw "$corpus/floppy.img" F1.DAT F2.DAT F3.DAT F4.DAT 0:)
    for i in $(seq 1 1000); do
        head -c $((i * 97 % 200000 + 16384)) /dev/urandom >"$corpus/plain/noise$i"
        head -c $((i * 89 % 150000 + 16384)) < <(base64 "$corpus/plain/noise$i") >"$corpus/plain/text$i"
    done
    touch "$corpus/done"
fi
# The tree of 10 000 ordinary files: text, noise, and both compressed by gzip, zstd and
# compress where they are installed, mostly of 1 to 16 KiB, one in a hundred of a floppy's
# size.
if [ ! -f "$corpus/tree-done" ]; then
    rm -rf "$corpus/tree"
    python3 - "$corpus/tree" <<'PYTHON'
import base64, os, random, sys
root = sys.argv[1]
random.seed(1978)
floppies = [92160, 184320, 256256, 368640, 409600, 737280, 819200, 1474560]
for i in range(10000):
    folder = os.path.join(root, "d%02d" % (i % 50))
    os.makedirs(folder, exist_ok=True)
    size = random.choice(floppies) if i % 97 == 7 else random.randint(1024, 16384)
    noise = random.randbytes(size)
    if i % 2 == 0:
        data = noise
        name = "noise%d.bin" % i
    else:
        text = base64.encodebytes(noise)
        data = text[:size]
        name = "text%d.txt" % i
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
PYTHON
    (
        cd "$corpus/tree"
        for folder in d*; do
            files=("$folder"/*)
            case $folder in
                d0[0-9]) command -v gzip >/dev/null && gzip -q "${files[@]}" ;;
                d1[0-9]) command -v zstd >/dev/null && zstd -q --rm "${files[@]}" ;;
                d2[0-9]) command -v compress >/dev/null && compress -f "${files[@]}" 2>/dev/null ;;
            esac
        done
        true
    )
    touch "$corpus/tree-done"
fi

scratch=$corpus/scratch
fresh() { rm -rf "$scratch" && mkdir -p "$scratch/cpmcp"/{0,1,2}; }
# Microseconds taken by the command.
timed() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
}
run_cpmcp() { for user in 0 1 2; do cpmcp -f "$format" "$corpus/hd.img" "$user:*" "$scratch/cpmcp/$user/"; done; }

# The check: every file cpmcp copies out, cpmx gives too, byte for byte.
fresh
run_cpmcp
"$cpmx" -q -d "$scratch/cpmx" "$corpus/hd.img"
for user in 0 1 2; do
    folder=$scratch/cpmx/hd
    [ "$user" = 0 ] || folder=$folder/user$user
    for file in "$scratch/cpmcp/$user"/*; do
        name=$(basename "$file" | tr a-z A-Z)
        if ! cmp -s "$file" "$folder/$name"; then
            echo "bench/disk.sh: cpmx's $user:$name differs from cpmcp's" >&2
            exit 1
        fi
    done
done

declare -a cpmcp_times cpmx_times single_times
for round in $(seq 0 "$runs"); do
    fresh
    t_cpmcp=$(timed run_cpmcp)
    fresh
    t_cpmx=$(timed "$cpmx" -q -d "$scratch/cpmx" "$corpus/hd.img")
    fresh
    t_single=$(timed "$cpmx" -q -j 1 -d "$scratch/cpmx" "$corpus/hd.img")
    if [ "$round" -gt 0 ]; then
        cpmcp_times+=("$t_cpmcp")
        cpmx_times+=("$t_cpmx $t_cpmcp")
        single_times+=("$t_single $t_cpmcp")
    fi
done
median() { sort -n | sed -n "$((runs / 2 + 1))p"; }
ms() { awk '{ printf "%.1f", $1 / 1000 }'; }
row() {
    local label=$1
    shift
    local times=("$@")
    local time ratio
    time=$(printf '%s\n' "${times[@]}" | awk '{ print $1 }' | median | ms)
    ratio=$(printf '%s\n' "${times[@]}" | awk '{ printf "%.3f\n", $1 / $2 }' | median)
    printf '%-40s %10s ms %8s\n' "$label" "$time" "$ratio"
}
printf '%-40s %13s %8s\n' "8 MB hard disk, 900 files, 3 users" "time" "÷ cpmcp"
printf '%-40s %10s ms %8s\n' "cpmcp, one call per user area" \
    "$(printf '%s\n' "${cpmcp_times[@]}" | median | ms)" "1"
row "cpmx (default jobs), told nothing" "${cpmx_times[@]}"
row "cpmx -j 1, told nothing" "${single_times[@]}"

declare -a floppy hard plain
for round in $(seq 0 "$runs"); do
    f=$(timed "$cpmx" -l "$corpus/floppy.img")
    h=$(timed "$cpmx" -l "$corpus/hd.img")
    p=$(timed "$cpmx" -q -t -j 1 -r "$corpus/plain")
    if [ "$round" -gt 0 ]; then
        floppy+=("$f")
        hard+=("$h")
        plain+=("$p")
    fi
done
echo
printf '%-40s %10s ms\n' "cpmx -l of a 180K floppy (one process)" "$(printf '%s\n' "${floppy[@]}" | median | ms)"
printf '%-40s %10s ms\n' "cpmx -l of the 8 MB hard disk" "$(printf '%s\n' "${hard[@]}" | median | ms)"
printf '%-40s %10s ms\n' "cpmx -t -j 1 of 2000 files, no image" "$(printf '%s\n' "${plain[@]}" | median | ms)"

# What trying every file as a disk image costs a tree of files that are none: cpmx -r -t
# against the same program built to try none, with the default jobs and with -j 1.
declare -a tried untried tried1 untried1
for round in $(seq 0 "$runs"); do
    u=$(timed "$undetecting" -q -t -r "$corpus/tree")
    t=$(timed "$cpmx" -q -t -r "$corpus/tree")
    u1=$(timed "$undetecting" -q -t -j 1 -r "$corpus/tree")
    t1=$(timed "$cpmx" -q -t -j 1 -r "$corpus/tree")
    if [ "$round" -gt 0 ]; then
        tried+=("$t $u")
        untried+=("$u $u")
        tried1+=("$t1 $u1")
        untried1+=("$u1 $u1")
    fi
done
echo
printf '%-40s %13s %8s\n' "10 000 ordinary files, cpmx -q -t -r" "time" "÷ none"
row "trying none as a disk image" "${untried[@]}"
row "trying each as a disk image" "${tried[@]}"
row "-j 1, trying none" "${untried1[@]}"
row "-j 1, trying each" "${tried1[@]}"
