#!/usr/bin/env bash
# The web page in continuous integration: installs emscripten, Chromium, its driver and
# Selenium when missing, and axe-core from npm, builds the page (web/build.sh), runs the
# JavaScript tests and the WebAssembly build's cases under Node, then the page end to end in
# headless Chromium, whose downloads are compared with the native programs' files. Where
# Chromium cannot start, the browser test is skipped with a note; every other failure fails
# the run.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(emscripten chromium chromium-driver python3-selenium)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# The native programs whose files the downloads must equal, and the test LZH encoder that
# makes a long file for the progress bar.
if [ ! -x build/devim/devim ] || [ ! -x build/torvex/torvex ] || [ ! -x build/cpmx/cpmx ] ||
    [ ! -x build/tools/lzh/lzh ]; then
    cmake --preset default >/dev/null
    cmake --build --preset default --target devim torvex cpmx lzh >/dev/null
fi

web/build.sh

# axe-core from the npm registry, for the browser test's accessibility checks, in the build
# folder of the page.
axe_version=4.14.1
axe=build-web/npm/node_modules/axe-core/axe.min.js
if ! grep -qs "\"version\": \"$axe_version\"" build-web/npm/node_modules/axe-core/package.json; then
    if ! command -v npm >/dev/null 2>&1; then
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        apt-get install -y -qq npm >/dev/null
    fi
    mkdir -p build-web/npm
    npm install --no-save --no-audit --no-fund --prefix build-web/npm "axe-core@$axe_version" \
        >/dev/null
fi

# A node that is not Debian's fetches the module's .wasm with a fetch of its own that cannot
# read files; the tests hand the module its bytes, and this keeps any other load off it.
echo "== JavaScript and WebAssembly tests under Node"
for script in web/*.js; do
    node --check "$script"
done
node --no-experimental-fetch --test tests/web/zip_test.js tests/web/text_test.js \
    tests/web/rows_test.js tests/web/folders_test.js tests/web/wasm_test.js

# Selenium comes from Debian, so Debian's python runs the browser test.
python=python3
if [ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import selenium' 2>/dev/null; then
    python=/usr/bin/python3
fi
echo "== The page in headless Chromium"
status=0
"$python" tests/web/browser_test.py --dist web/dist --devim build/devim/devim \
    --torvex build/torvex/torvex --cpmx build/cpmx/cpmx --lzh build/tools/lzh/lzh --axe "$axe" ||
    status=$?
if [ "$status" -eq 77 ]; then
    echo "NOTE: the browser test was skipped: Chromium cannot start on this machine."
    status=0
fi
exit "$status"
