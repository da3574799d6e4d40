#!/usr/bin/env python3
"""Serves a folder on 127.0.0.1 as a static host of the page should: every answer says
"Cache-Control: no-cache", so that the browser asks again (a cheap question, answered "not
modified" while the file is the same) before it uses a copy it holds, and a new build is seen
at once; .wasm files have the type application/wasm.

    serve.py FOLDER PORT
"""

import functools
import http.server
import sys


class PageHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                          **{".wasm": "application/wasm",
                             ".webmanifest": "application/manifest+json",
                             ".js": "text/javascript"})

    def end_headers(self):
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()


def main():
    folder, port = sys.argv[1], int(sys.argv[2])
    handler = functools.partial(PageHandler, directory=folder)
    with http.server.ThreadingHTTPServer(("127.0.0.1", port), handler) as server:
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
