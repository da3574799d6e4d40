#!/bin/sh
# Builds both programs and expands every sample file of this folder into a fresh temporary
# folder, showing what each program reports and what it leaves there.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")

cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" --parallel 4 --target devim $( [ -f "$root/torvex/CMakeLists.txt" ] && echo torvex ) >/dev/null

out=$(mktemp -d)
cd "$out"
echo "Expanding into $out"
echo
echo "\$ devim $here/*.dzt"
"$root/build/devim/devim" "$here"/*.dzt
for lzh in "$here"/*.lzh; do
    [ -e "$lzh" ] || continue
    echo "\$ torvex $lzh"
    "$root/build/torvex/torvex" "$lzh"
    echo
done
echo "Files written:"
ls -l "$out"
