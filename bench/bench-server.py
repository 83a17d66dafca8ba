#!/usr/bin/env python3
"""The update server of the network benchmark: serves one folder over HTTP/1.1 with
keep-alive, as a usual web server does: ETag and Last-Modified on every file, 304 for
a matching If-None-Match or If-Modified-Since, 206 for "Range: bytes=N-" while an
If-Range still matches, and ranges with ends ("bytes=a-b,c-d") as nginx answers them:
one as a 206 with its Content-Range, several as multipart/byteranges. Counts the body
bytes it sends.

  bench-server.py --port PORT --root DIR [--ranges multipart|single|none] [--log]

--ranges single answers a request for several ranges with 200 and the whole file (as
servers that refuse them do); none ignores Range altogether. Answers with ranges say
so (Accept-Ranges: bytes), as nginx's do; those of none do not.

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


def closed_ranges(header, size):
    """The (first, last) pairs of "bytes=a-b,c-d" (every range with an end, within the
    file, in order); [] for anything else, which is then answered as before."""
    if not header.startswith("bytes="):
        return []
    spans = []
    for part in header[6:].split(","):
        first, dash, last = part.strip().partition("-")
        if not dash or not first.isdigit() or not last.isdigit():
            return []
        first, last = int(first), min(int(last), size - 1)
        if first > last:
            return []
        spans.append((first, last))
    return spans


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--ranges", choices=["multipart", "single", "none"], default="multipart")
    parser.add_argument("--log", action="store_true", help="log each request on standard error")
    args = parser.parse_args()
    root = os.path.realpath(args.root)
    state = State()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        disable_nagle_algorithm = True

        def log_message(self, *a):
            if args.log:
                http.server.BaseHTTPRequestHandler.log_message(self, *a)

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
            if args.ranges != "none":
                served = validators + [("Accept-Ranges", "bytes")]
            else:
                served = validators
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
            headers = list(served)
            ranged = self.headers.get("Range", "") if args.ranges != "none" else ""
            if_range = self.headers.get("If-Range")
            spans = closed_ranges(ranged, info.st_size)
            if spans and if_range in (None, etag, modified):
                if len(spans) == 1 or args.ranges == "multipart":
                    self.send_ranges(local, info.st_size, spans, served)
                    return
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

        def send_ranges(self, local, size, spans, validators):
            """206 with one range, or with several as multipart/byteranges."""
            sent = 0
            with open(local, "rb") as data:
                if len(spans) == 1:
                    first, last = spans[0]
                    self.send_response(206)
                    for name, value in validators + [
                        ("Content-Range", f"bytes {first}-{last}/{size}"),
                        ("Content-Length", str(last - first + 1)),
                        ("Content-Type", "application/octet-stream"),
                    ]:
                        self.send_header(name, value)
                    self.end_headers()
                    sent = self.connection.sendfile(data, first, last - first + 1)
                else:
                    boundary = "QWBENCHBOUNDARY"
                    heads = [
                        (f"\r\n--{boundary}\r\nContent-Type: application/octet-stream\r\n"
                         f"Content-Range: bytes {first}-{last}/{size}\r\n\r\n").encode()
                        for first, last in spans
                    ]
                    tail = f"\r\n--{boundary}--\r\n".encode()
                    length = sum(len(h) for h in heads) + len(tail)
                    length += sum(last - first + 1 for first, last in spans)
                    self.send_response(206)
                    for name, value in validators + [
                        ("Content-Type", f"multipart/byteranges; boundary={boundary}"),
                        ("Content-Length", str(length)),
                    ]:
                        self.send_header(name, value)
                    self.end_headers()
                    for head, (first, last) in zip(heads, spans):
                        self.wfile.write(head)
                        self.wfile.flush()
                        sent += self.connection.sendfile(data, first, last - first + 1)
                    self.wfile.write(tail)
            with state.lock:
                state.body += sent

    class Server(http.server.ThreadingHTTPServer):
        daemon_threads = True

        def handle_error(self, request, client_address):
            pass

    Server(("127.0.0.1", args.port), Handler).serve_forever()


if __name__ == "__main__":
    main()
