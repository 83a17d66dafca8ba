#!/usr/bin/env bash
# Peak memory (resident set, /usr/bin/time) and seconds of a pass over a hostile
# index. The signed test build refuses: a forged index of minimal records just under
# the 16 MiB cap (signature checked before any record is parsed), an index announced
# at 400 MiB (one long line, refused before its body) and the same sent chunked (cut
# at the cap). The unsigned test build reads every record: minimal records up to the
# cap all naming one current file, the same followed by a manifest header (the
# manifest sorts every name before it finds them alike), and the most distinct names
# that fit with a valid manifest hashing each (names no pass may write, so no file is
# fetched). Each build also runs over a one-file index for reference.
# Usage: bench/index-memory-bench.sh [build folder]
# (a folder without CMakeCache.txt is taken as it is: the programs and test-keys/ of
# an earlier build, to compare against)
set -euo pipefail
build=${1:-build/linux}
if [ -f "$build/CMakeCache.txt" ]; then
  cmake --build "$build" --target quellwind_e2e quellwind_e2e_signed >/dev/null
fi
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
limit = 16 * 1024 * 1024
count = (limit - 100) // len(record)
with open(work + "/forged.idx", "wb") as f:
    f.write(b"QUELLWIND_HEADER\n" + record * count)
with open(work + "/current.idx", "wb") as f:
    f.write(b"QUELLWIND_HEADER\n" + record * count)
count = (limit - 200) // len(record)
with open(work + "/duplicates.idx", "wb") as f:
    f.write(b"QUELLWIND_HEADER\n" + record * count + b"\nQUELLWIND_MANIFEST 1\nrelease 1\n")
# Each name has a record and a hash line: "/" and a number, refused as climbing out.
head = b"QUELLWIND_HEADER\n"
tail = b"\nQUELLWIND_MANIFEST 1\nrelease 1\n"
names = []
size = len(head) + len(tail)
while True:
    name = b"/%x" % len(names)
    cost = len(b"x\n%s\n1\n" % name) + len(b"sha256 %s %s\n" % (b"0" * 64, name))
    if size + cost > limit:
        break
    size += cost
    names.append(name)
with open(work + "/hashed.idx", "wb") as f:
    f.write(head + b"".join(b"x\n%s\n1\n" % n for n in names) + tail +
            b"".join(b"sha256 %s %s\n" % (b"%064x" % i, n) for i, n in enumerate(names)))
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

# measure PROGRAM LABEL URL: a pass in a fresh mod folder holding the current file "f".
measure() {
  rm -rf "$work/mod" && mkdir "$work/mod" && printf x >"$work/mod/f"
  /usr/bin/time -o "$work/rss" -f '%M %e' "$build/$1" -n -C "$work/mod" \
    --index-url "$3" >/dev/null 2>&1 || true
  read -r rss seconds < <(tail -n 1 "$work/rss")
  printf '%-62s peak RSS %6d KiB %7.2f s\n' "$2" "$rss" "$seconds"
}
echo "signed build:"
measure quellwind-e2e-signed "a one-record index (reference)" "$base/small.idx"
measure quellwind-e2e-signed "forged index of minimal records, 16 MiB, refused" "$base/forged.idx"
measure quellwind-e2e-signed "index announced at 400 MiB, refused" "$base/long.idx"
measure quellwind-e2e-signed "index sent chunked without end, cut at 16 MiB" "$base/chunked.idx"
echo "unsigned build:"
measure quellwind-e2e "a one-record index (reference)" "$base/small.idx"
measure quellwind-e2e "minimal records, 16 MiB, all of one current file" "$base/current.idx"
measure quellwind-e2e "the same with a manifest header (duplicate names)" "$base/duplicates.idx"
measure quellwind-e2e "distinct names, each hashed by a valid manifest, 16 MiB" "$base/hashed.idx"
