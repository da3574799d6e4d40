#!/bin/sh
# Builds the programs and expands every sample file of this folder into a fresh temporary
# folder, showing what each program reports and what it leaves there: devim and torvex
# each with their own files, then cpmx with all of them at once (the squeezed file, the
# library and the archive too, which only cpmx reads), into a folder of its own. The folder is
# removed when the script ends, however it ends.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")

cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" --parallel 4 --target devim $( [ -f "$root/torvex/CMakeLists.txt" ] && echo torvex ) \
    $( [ -f "$root/cpmx/CMakeLists.txt" ] && echo cpmx ) >/dev/null

out=$(mktemp -d)
trap 'cd / && rm -rf "$out"' EXIT
cd "$out"
echo "Expanding into $out (removed at the end)"
echo
echo "\$ devim $here/*.dzt"
"$root/build/devim/devim" "$here"/*.dzt
for lzh in "$here"/*.lzh; do
    [ -e "$lzh" ] || continue
    echo "\$ torvex $lzh"
    "$root/build/torvex/torvex" "$lzh"
    echo
done
if [ -x "$root/build/cpmx/cpmx" ]; then
    echo "\$ cpmx -l $here/*.dzt $here/*.lzh $here/*.tqt $here/*.lbr $here/*.arc"
    "$root/build/cpmx/cpmx" -l "$here"/*.dzt "$here"/*.lzh "$here"/*.tqt "$here"/*.lbr "$here"/*.arc
    echo
    echo "\$ cpmx -v -d cpmx $here/*.dzt $here/*.lzh $here/*.tqt $here/*.lbr $here/*.arc"
    "$root/build/cpmx/cpmx" -v -d cpmx "$here"/*.dzt "$here"/*.lzh "$here"/*.tqt "$here"/*.lbr "$here"/*.arc
    echo
fi
echo "Files written:"
ls -lR "$out"
