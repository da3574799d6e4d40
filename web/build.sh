#!/bin/sh
# Builds the web page: the decoders compiled to WebAssembly with Debian's emscripten, in a
# build folder of its own, and the page beside them in web/dist/. When emscripten is missing
# and this runs as root, it is installed first.
#
# Settings: WEB_BUILD_DIR (default build-web/ at the top of the source tree), WEB_JOBS
# (compile jobs, default 4).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${WEB_BUILD_DIR:-$root/build-web}

# Debian's emscripten runs its JavaScript tools with whatever node comes first on PATH; a
# node that is not Debian's own finds their modules (acorn) only through NODE_PATH.
NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs
export NODE_PATH

if ! command -v emcmake >/dev/null 2>&1; then
    if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
        echo "Installing emscripten" >&2
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        apt-get install -y -qq emscripten >/dev/null
    else
        echo "web/build.sh: emscripten is missing; install it (Debian: apt-get install emscripten)" >&2
        exit 1
    fi
fi

emcmake cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DWEB_DIST_DIR="$here/dist" >/dev/null
cmake --build "$build" --target web --parallel "${WEB_JOBS:-4}"
