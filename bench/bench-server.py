#!/usr/bin/env python3
"""The update server of the network benchmark: serves one folder over HTTP/1.1 with
keep-alive, as a usual web server does: ETag and Last-Modified on every file, 304 for
a matching If-None-Match or If-Modified-Since, 206 for "Range: bytes=N-" while an
If-Range still matches. Counts the body bytes it sends.

  bench-server.py --port PORT --root DIR

Control paths (not counted): GET /_stats gives "body BYTES requests N" and starts
counting from zero; GET /_break/<BYTES>/<path> makes the next GET of /<path> stop
after BYTES bytes of its body and close the connection (a link that breaks)."""

import argparse
import email.utils
import http.server
import os
import threading


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.body = 0
        self.requests = 0
        self.breaks = {}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--root", required=True)
    args = parser.parse_args()
    root = os.path.realpath(args.root)
    state = State()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        disable_nagle_algorithm = True

        def log_message(self, *a):
            pass

        def reply(self, status, headers, body=b""):
            self.send_response(status)
            for name, value in headers:
                self.send_header(name, value)
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            path = self.path.split("?", 1)[0]
            if path == "/_stats":
                with state.lock:
                    text = f"body {state.body} requests {state.requests}\n".encode()
                    state.body = state.requests = 0
                self.reply(200, [("Content-Length", str(len(text)))], text)
                return
            if path.startswith("/_break/"):
                _, _, size, target = path.split("/", 3)
                with state.lock:
                    state.breaks["/" + target] = int(size)
                self.reply(200, [("Content-Length", "0")])
                return
            local = os.path.realpath(os.path.join(root, path.lstrip("/")))
            if not local.startswith(root + os.sep) or not os.path.isfile(local):
                self.reply(404, [("Content-Length", "0")])
                return
            info = os.stat(local)
            etag = f'"{info.st_size:x}-{info.st_mtime_ns:x}"'
            modified = email.utils.formatdate(info.st_mtime, usegmt=True)
            validators = [("ETag", etag), ("Last-Modified", modified)]
            with state.lock:
                state.requests += 1
                cut = state.breaks.pop(path, None)
            none_match = self.headers.get("If-None-Match")
            since = self.headers.get("If-Modified-Since")
            if (none_match is not None and none_match == etag) or (
                none_match is None and since == modified
            ):
                self.reply(304, validators)
                return
            start = 0
            status = 200
            headers = list(validators)
            ranged = self.headers.get("Range", "")
            if_range = self.headers.get("If-Range")
            if ranged.startswith("bytes=") and ranged.endswith("-") and ranged[6:-1].isdigit():
                first = int(ranged[6:-1])
                if first < info.st_size and if_range in (None, etag, modified):
                    start, status = first, 206
                    headers.append(
                        ("Content-Range", f"bytes {first}-{info.st_size - 1}/{info.st_size}")
                    )
            headers.append(("Content-Length", str(info.st_size - start)))
            headers.append(("Content-Type", "application/octet-stream"))
            self.send_response(status)
            for name, value in headers:
                self.send_header(name, value)
            self.end_headers()
            # sendfile, as a usual web server sends a static file: copying it through
            # Python would take a core of its own on a small machine, and be timed as
            # the client's.
            with open(local, "rb") as data:
                left = info.st_size - start if cut is None else min(cut, info.st_size - start)
                sent = self.connection.sendfile(data, start, left) if left > 0 else 0
                with state.lock:
                    state.body += sent
            if cut is not None:
                self.close_connection = True

    class Server(http.server.ThreadingHTTPServer):
        daemon_threads = True

        def handle_error(self, request, client_address):
            pass

    Server(("127.0.0.1", args.port), Handler).serve_forever()


if __name__ == "__main__":
    main()
