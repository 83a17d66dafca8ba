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
    server is told to go on), "status" (the status code `status` with a short body).
    """

    def __init__(self, body=b"", mode="ok", chunk=4096, delay=0.0, status=200, login=None):
        self.body = body
        self.mode = mode
        self.chunk = chunk
        self.delay = delay
        self.status = status
        self.login = login  # "user:password" the body is for, asked by 401
        self.streaming = threading.Event()  # its slow or stalled body has begun


class UpdateServer:
    def __init__(self, port):
        self.routes = {}
        self.requests = []
        self.lock = threading.Lock()
        self.go_on = threading.Event()      # ends a stall
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                path = self.path.split("?", 1)[0]
                with owner.lock:
                    owner.requests.append(path)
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
        if route.mode == "status":
            handler.send_response(route.status)
            handler.send_header("Content-Length", str(len(route.body)))
            handler.end_headers()
            handler.wfile.write(route.body)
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
        handler.send_header("Content-Length", str(len(route.body)))
        handler.end_headers()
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

    def set_routes(self, routes):
        with self.lock:
            self.routes = routes  # the tests change routes after publishing them
            self.requests = []
        self.go_on.clear()

    def take_requests(self):
        with self.lock:
            taken, self.requests = self.requests, []
        return taken

    def close(self):
        self.go_on.set()
        self.httpd.shutdown()
        self.httpd.server_close()
