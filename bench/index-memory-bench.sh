#!/usr/bin/env bash
# Peak memory (resident set, /usr/bin/time) of a pass that refuses an index: the
# signed test build against a forged index of minimal records just under the 16 MiB
# cap (signature checked before any record is parsed), against an index announced
# at 400 MiB (one long line, refused before its body) and the same sent chunked
# (cut at the cap), with a pass over a one-file index for reference.
# Usage: bench/index-memory-bench.sh [build folder]
set -euo pipefail
build=${1:-build/linux}
cmake --build "$build" --target quellwind_e2e_signed >/dev/null
build=$(cd "$build" && pwd)
work=$(mktemp -d)
trap 'kill $server 2>/dev/null || true; rm -rf "$work"' EXIT
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
base="http://127.0.0.1:$port"

# The forged index: records of one-byte names up to the cap, signed as another text.
python3 - "$work" "$base" <<'PY'
import sys
work, base = sys.argv[1], sys.argv[2]
record = ("%s/f\nf\n1\n" % base).encode()
small = b"QUELLWIND_HEADER\n" + record
with open(work + "/small.idx", "wb") as f:
    f.write(small)
count = (16 * 1024 * 1024 - 100) // len(record)
with open(work + "/forged.idx", "wb") as f:
    f.write(b"QUELLWIND_HEADER\n" + record * count)
PY
minisign -S -s "$build/test-keys/test.key" -m "$work/small.idx" -x "$work/small.idx.minisig" >/dev/null
cp "$work/small.idx.minisig" "$work/forged.idx.minisig"

python3 - "$work" "$port" <<'PY' &
import http.server, sys
work, port = sys.argv[1], int(sys.argv[2])
LONG = 400 * 1024 * 1024
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def do_GET(self):
        try:
            if self.path.startswith("/long") or self.path.startswith("/chunked"):
                self.send_response(200)
                chunked = self.path.startswith("/chunked")
                if chunked:
                    self.send_header("Transfer-Encoding", "chunked")
                else:
                    self.send_header("Content-Length", str(LONG))
                self.end_headers()
                piece = b"x" * 65536
                for _ in range(LONG // len(piece)):
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece) if chunked else piece)
                if chunked:
                    self.wfile.write(b"0\r\n\r\n")
                return
            with open(work + self.path, "rb") as f:
                body = f.read()
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        except (OSError, ValueError):
            self.close_connection = True
http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()
PY
server=$!
for _ in $(seq 50); do curl -s -o /dev/null "$base/small.idx" && break; sleep 0.1; done

measure() {
  rm -rf "$work/mod" && mkdir "$work/mod"
  /usr/bin/time -o "$work/rss" -f '%M' "$build/quellwind-e2e-signed" -n -C "$work/mod" \
    --index-url "$2" >/dev/null 2>&1 || true
  printf '%-52s peak RSS %6d KiB\n' "$1" "$(cat "$work/rss" | tail -n 1)"
}
measure "a one-record index (reference)" "$base/small.idx"
measure "forged index of minimal records, 16 MiB, refused" "$base/forged.idx"
measure "index announced at 400 MiB, refused" "$base/long.idx"
measure "index sent chunked without end, cut at 16 MiB" "$base/chunked.idx"
