#!/usr/bin/env bash
# Downloads a 256 MiB file from a loopback server with the Linux build's download
# dialog (bench program, silent view) unchecked, with its SHA-256 checked as the bytes
# arrive, and with `curl -s -o` (which checks nothing), alternating in one run, and
# prints each wall-time ratio against curl and the dialog's peak memory. Our downloads
# are made durable as a pass makes them (synced before they would take their names);
# each round prints how long that last sync waited.
# Usage: bench/download-bench.sh [build folder] [rounds]
set -euo pipefail
build=${1:-build/linux}
rounds=${2:-3}
cmake --build "$build" --target download_bench >/dev/null
work=$(mktemp -d)
trap 'kill $server 2>/dev/null || true; rm -rf "$work"' EXIT
head -c $((256 * 1024 * 1024)) /dev/urandom >"$work/big.bin"
sha=$(sha256sum "$work/big.bin" | cut -d' ' -f1)
mkdir "$work/out"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 "$(dirname "$0")/bench-server.py" --port "$port" --root "$work" &
server=$!
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/_stats" && break; sleep 0.1; done
url="http://127.0.0.1:$port/big.bin"

now() { date +%s.%N; }
ours=0; checked=0; theirs=0; peak=0
for round in $(seq "$rounds"); do
  t0=$(now)
  /usr/bin/time -f %M -o "$work/rss" "$build/bench/download_bench" "$url" "$work/out/q.bin" \
    2>"$work/sync1"
  t1=$(now)
  /usr/bin/time -f %M -o "$work/rss2" "$build/bench/download_bench" "$url" "$work/out/h.bin" "$sha" \
    2>"$work/sync2"
  t2=$(now)
  curl -s -o "$work/out/c.bin" "$url"
  t3=$(now)
  cmp -s "$work/big.bin" "$work/out/q.bin" || { echo "download differs"; exit 1; }
  cmp -s "$work/big.bin" "$work/out/h.bin" || { echo "checked download differs"; exit 1; }
  for f in rss rss2; do rss=$(cat "$work/$f"); [ "$rss" -gt "$peak" ] && peak=$rss; done
  ours=$(echo "$ours + $t1 - $t0" | bc -l); checked=$(echo "$checked + $t2 - $t1" | bc -l)
  theirs=$(echo "$theirs + $t3 - $t2" | bc -l)
  printf 'round %d: quellwind %.3f s (its last sync %s), checked %.3f s (%s), curl %.3f s\n' \
    "$round" "$(echo "$t1 - $t0" | bc -l)" "$(sed -n 's/^sync //p' "$work/sync1")" \
    "$(echo "$t2 - $t1" | bc -l)" "$(sed -n 's/^sync //p' "$work/sync2")" "$(echo "$t3 - $t2" | bc -l)"
  rm -f "$work/out/q.bin" "$work/out/h.bin" "$work/out/c.bin"
done
printf 'ratio quellwind/curl: %.3f (goal 1.15)\n' "$(echo "$ours / $theirs" | bc -l)"
printf 'ratio quellwind with SHA-256 checked/curl: %.3f (goal 1.0)\n' "$(echo "$checked / $theirs" | bc -l)"
printf 'peak memory: %d KiB (goal under 16384)\n' "$peak"
