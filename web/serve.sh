#!/bin/sh
# Builds the web page and serves it on this machine only: http://127.0.0.1:PORT/ (8000
# unless given). Open that address in a browser, drop files on the page and save what comes
# out; nothing leaves the browser. Ctrl-C stops the server. Every answer says
# "Cache-Control: no-cache", as a static host of the page should (see serve.py).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
port=${1:-8000}

"$here/build.sh"
echo "Serving $here/dist on http://127.0.0.1:$port/ (Ctrl-C stops)"
exec python3 "$here/serve.py" "$here/dist" "$port"
