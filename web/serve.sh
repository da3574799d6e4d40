#!/bin/sh
# Builds the web page and serves it on this machine only: http://127.0.0.1:PORT/ (8000
# unless given). Open that address in a browser, drop files on the page and save what comes
# out; nothing leaves the browser. Ctrl-C stops the server.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
port=${1:-8000}

"$here/build.sh"
echo "Serving $here/dist on http://127.0.0.1:$port/ (Ctrl-C stops)"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$here/dist"
