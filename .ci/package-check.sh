#!/usr/bin/env bash
# Package check: checks that the manual pages render without a warning, builds the Debian
# package and the tarball from a build directory of its own, checks that both hold the two
# programs and their manual pages and that the packaged programs run, and, where lintian can
# be had, that lintian finds no error in the package.
set -euo pipefail
cd "$(dirname "$0")/.."

# What packaging needs on a fresh Debian machine: dpkg-shlibdeps (dpkg-dev) and file for the
# dependencies, groff for the page check. lintian is wanted but not required.
needed=(cmake g++ make dpkg-dev file groff-base gzip)
missing=()
for p in "${needed[@]}" lintian; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "package-check: not root, cannot install: ${missing[*]}" >&2
    else
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        required=()
        for p in "${missing[@]}"; do
            [ "$p" = lintian ] || required+=("$p")
        done
        if [ ${#required[@]} -gt 0 ]; then
            apt-get install -y -qq "${required[@]}" >/dev/null
        fi
        if [[ " ${missing[*]} " == *" lintian "* ]]; then
            apt-get install -y -qq --no-install-recommends lintian >/dev/null 2>&1 \
                || echo "package-check: lintian is not available here; skipping it"
        fi
    fi
fi

build=build-pkg
programs=(devim)
if [ -f torvex/CMakeLists.txt ]; then
    programs+=(torvex)
fi
if [ -f cpmx/CMakeLists.txt ]; then
    programs+=(cpmx)
fi
# The manual pages render without a single warning (the test suite does the same, but skips
# it on a machine without groff or mandoc; here they have just been installed).
for program in "${programs[@]}"; do
    cmake -DPAGE="man/$program.1" -DGROFF="$(command -v groff || true)" \
          -DMANDOC="$(command -v mandoc || true)" -P tests/install/lint_man_page.cmake
done
echo "package-check: man/*.1 render without warnings"

# Only the programs are built: the package needs nothing else.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWARNINGS_AS_ERRORS=ON \
      -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" >/dev/null

rm -f "$build"/*.deb "$build"/*.tar.gz
(cd "$build" && cpack -G DEB >/dev/null && cpack -G TGZ >/dev/null)
deb=$(ls "$build"/*.deb)
tgz=$(ls "$build"/*.tar.gz)

echo "== dpkg-deb -c $(basename "$deb")"
listing=$(dpkg-deb -c "$deb")
echo "$listing"
dpkg-deb -f "$deb" Package Version Section Maintainer Depends

failures=0
expect_entry() {  # expect_entry <listing> <path>: the path is in the listing
    if ! grep -Eq "(^|[[:space:]])$2\$" <<<"$1"; then
        echo "package-check: $2 is missing" >&2
        failures=$((failures + 1))
    fi
}
for program in "${programs[@]}"; do
    expect_entry "$listing" "\./usr/bin/$program"
    expect_entry "$listing" "\./usr/share/man/man1/$program\.1\.gz"
done
tarball=$(tar -tzf "$tgz")
for program in "${programs[@]}"; do
    expect_entry "$tarball" "[^ ]*/bin/$program"
    expect_entry "$tarball" "[^ ]*/share/man/man1/$program\.1"
done

# The packaged programs run and answer with their usage texts.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
if ! "$unpacked/usr/bin/devim" | grep -q '^Usage : devim '; then
    echo "package-check: the packaged devim does not run" >&2
    failures=$((failures + 1))
fi
if [ -x "$unpacked/usr/bin/torvex" ] && ! { "$unpacked/usr/bin/torvex" 2>&1 || true; } | grep -q '^TORVEX '; then
    echo "package-check: the packaged torvex does not run" >&2
    failures=$((failures + 1))
fi

if [ -x "$unpacked/usr/bin/cpmx" ] && ! "$unpacked/usr/bin/cpmx" --version | grep -q '^cpmx '; then
    echo "package-check: the packaged cpmx does not run" >&2
    failures=$((failures + 1))
fi

if command -v lintian >/dev/null; then
    echo "== lintian $(basename "$deb")"
    if ! lintian --allow-root --fail-on error "$deb"; then
        echo "package-check: lintian found errors" >&2
        failures=$((failures + 1))
    fi
fi

if [ "$failures" -ne 0 ]; then
    echo "package-check: $failures failure(s)" >&2
    exit 1
fi
echo "package-check: $(basename "$deb") and $(basename "$tgz") are complete"
