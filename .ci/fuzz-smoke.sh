#!/usr/bin/env bash
# Fuzz smoke for continuous integration: installs Clang and its fuzzer runtime when missing,
# builds the fuzz targets with tiny blocks in their own build directory, so that the small
# inputs a fuzzer makes cross every block edge, and runs each for about 30 seconds on its
# seeds, all at the same time, with a per-input time limit that catches hangs. Corpora and
# findings go to a scratch directory; a finding fails the run and its log is shown.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(clang libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}"
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
FUZZ_TINY_BLOCKS=1 FUZZ_BUILD_DIR=build-fuzz-smoke FUZZ_CORPORA="$scratch" fuzz/run.sh "${FUZZ_SMOKE_SECONDS:-30}" ||
    status=$?
if [ "$status" -ne 0 ]; then
    for log in "$scratch"/logs/*.log; do
        echo "== $log"
        tail -n 60 "$log"
    done
fi
exit "$status"
