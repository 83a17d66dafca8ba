"""A small update server for the end-to-end tests: 127.0.0.1 only, one route table
that each test fills in, and a log of the requested paths."""

import base64
import http.server
import threading
import time


class Route:
    """What the server answers for one path.

    mode: "ok" (the body at once), "slow" (chunks of `chunk` bytes with `delay`
    seconds between them), "stall" (the first `chunk` bytes, then nothing until the
    server is told to go on), "status" (the status code `status` with a short body),
    "endless" (status `status`, a chunked body repeating `body` that ends only after
    ENDLESS_CAP bytes, so a client that takes it all is caught but does not fill the
    disk).

    `length`: the Content-Length announced instead of the body's (a server that lies);
    the connection closes after the body. `headers`: more header lines of a "status"
    answer (name -> value), such as a busy server's Retry-After.

    With `etag` or `last_modified`, an "ok" route answers as a caching-aware server:
    304 to a matching If-None-Match (or, without one, If-Modified-Since), 206 with
    the rest to "Range: bytes=N-" while If-Range (if sent) still matches; either can
    be switched off (`conditions`, `ranges`). `break_at`: the body stops after that
    many bytes and the connection closes, although its length said more.
    """

    def __init__(self, body=b"", mode="ok", chunk=4096, delay=0.0, status=200, login=None,
                 etag=None, last_modified=None, conditions=True, ranges=True, break_at=None,
                 length=None, headers=None):
        self.length = length
        self.headers = headers or {}
        self.etag = etag
        self.last_modified = last_modified
        self.conditions = conditions
        self.ranges = ranges
        self.break_at = break_at
        self.body = body
        self.mode = mode
        self.chunk = chunk
        self.delay = delay
        self.status = status
        self.login = login  # "user:password" the body is for, asked by 401
        self.streaming = threading.Event()  # its slow or stalled body has begun


ENDLESS_CAP = 64 * 1024 * 1024


class UpdateServer:
    def __init__(self, port, tls=None):
        """`tls`: an ssl.SSLContext to serve HTTPS with (port 0: any free one, then
        in self.port)."""
        self.routes = {}
        self.requests = []
        self.heads = []         # (path, request headers) of each GET
        self.connections = 0
        self.body_bytes = 0     # body bytes sent on "ok" routes
        self.lock = threading.Lock()
        self.go_on = threading.Event()      # ends a stall
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"
            disable_nagle_algorithm = True

            def log_message(self, *args):
                pass

            def setup(self):
                super().setup()
                with owner.lock:
                    owner.connections += 1

            def do_GET(self):
                path = self.path.split("?", 1)[0]
                with owner.lock:
                    owner.requests.append(path)
                    owner.heads.append((path, dict(self.headers.items())))
                    route = owner.routes.get(path)
                if route is None:
                    route = Route(b"not here\n", mode="status", status=404)
                try:
                    owner._answer(self, route)
                except (BrokenPipeError, ConnectionResetError):
                    pass

        class Server(http.server.ThreadingHTTPServer):
            daemon_threads = True

            def handle_error(self, request, client_address):
                pass  # clients that are killed or cancel drop their connections

        self.httpd = Server(("127.0.0.1", port), Handler)
        if tls is not None:
            self.httpd.socket = tls.wrap_socket(self.httpd.socket, server_side=True)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def _answer(self, handler, route):
        if route.login is not None:
            expected = "Basic " + base64.b64encode(route.login.encode()).decode()
            if handler.headers.get("Authorization") != expected:
                body = b"login required\n"
                handler.send_response(401)
                handler.send_header("WWW-Authenticate", 'Basic realm="mod"')
                handler.send_header("Content-Length", str(len(body)))
                handler.end_headers()
                handler.wfile.write(body)
                return
        if route.mode == "endless":
            self._answer_endless(handler, route)
            return
        if route.mode == "status":
            handler.send_response(route.status)
            for name, value in route.headers.items():
                handler.send_header(name, value)
            handler.send_header("Content-Length", str(len(route.body)))
            handler.end_headers()
            handler.wfile.write(route.body)
            return
        if route.mode == "ok" and (route.etag or route.last_modified):
            self._answer_validated(handler, route)
            return
        handler.send_response(200)
        handler.send_header("Content-Type", "application/octet-stream")
        if route.mode == "short":
            # Announces more than it sends, then closes: a truncated body.
            handler.send_header("Content-Length", str(len(route.body) + 100))
            handler.end_headers()
            handler.wfile.write(route.body)
            handler.close_connection = True
            return
        handler.send_header("Content-Length", str(route.length if route.length is not None
                                                  else len(route.body)))
        if route.etag:
            handler.send_header("ETag", route.etag)
        handler.end_headers()
        if route.length is not None:
            handler.close_connection = True
        if route.mode == "ok":
            handler.wfile.write(route.body)
            return
        sent = 0
        while sent < len(route.body):
            piece = route.body[sent:sent + route.chunk]
            handler.wfile.write(piece)
            handler.wfile.flush()
            sent += len(piece)
            route.streaming.set()
            if route.mode == "stall":
                self.go_on.wait(60)
                handler.close_connection = True
                return
            time.sleep(route.delay)

    def _answer_endless(self, handler, route):
        handler.send_response(route.status)
        if route.status == 401:
            handler.send_header("WWW-Authenticate", 'Basic realm="mod"')
        handler.send_header("Transfer-Encoding", "chunked")
        handler.end_headers()
        piece = route.body * max(1, 65536 // max(1, len(route.body)))
        sent = 0
        while sent < ENDLESS_CAP:
            handler.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            sent += len(piece)
            route.streaming.set()
        handler.wfile.write(b"0\r\n\r\n")
        handler.close_connection = True

    def _answer_validated(self, handler, route):
        validators = []
        if route.etag:
            validators.append(("ETag", route.etag))
        if route.last_modified:
            validators.append(("Last-Modified", route.last_modified))
        none_match = handler.headers.get("If-None-Match")
        since = handler.headers.get("If-Modified-Since")
        unchanged = (none_match == route.etag if none_match is not None
                     else since is not None and since == route.last_modified)
        if route.conditions and unchanged:
            handler.send_response(304)
            for name, value in validators:
                handler.send_header(name, value)
            handler.end_headers()
            return
        start, status, extra = 0, 200, []
        asked = handler.headers.get("Range", "")
        if_range = handler.headers.get("If-Range")
        if (route.ranges and asked.startswith("bytes=") and asked.endswith("-")
                and asked[6:-1].isdigit() and int(asked[6:-1]) < len(route.body)
                and if_range in (None, route.etag, route.last_modified)):
            start, status = int(asked[6:-1]), 206
            extra = [("Content-Range", "bytes %d-%d/%d" % (start, len(route.body) - 1,
                                                           len(route.body)))]
        handler.send_response(status)
        for name, value in validators + extra:
            handler.send_header(name, value)
        handler.send_header("Content-Type", "application/octet-stream")
        handler.send_header("Content-Length", str(len(route.body) - start))
        handler.end_headers()
        end = len(route.body) if route.break_at is None else min(len(route.body),
                                                                  start + route.break_at)
        handler.wfile.write(route.body[start:end])
        with self.lock:
            self.body_bytes += end - start
        if route.break_at is not None:
            handler.close_connection = True

    def set_routes(self, routes):
        with self.lock:
            self.routes = routes  # the tests change routes after publishing them
            self.requests = []
            self.heads = []
            self.connections = 0
            self.body_bytes = 0
        self.go_on.clear()

    def take_requests(self):
        with self.lock:
            taken, self.requests = self.requests, []
        return taken

    def close(self):
        self.go_on.set()
        self.httpd.shutdown()
        self.httpd.server_close()
