#!/usr/bin/env bash
# Downloads a 256 MiB file from a loopback server with the Linux build's download
# dialog (bench program, silent view) and with `curl -s -o`, alternating, and prints
# the wall-time ratio and the dialog's peak memory.
# Usage: bench/download-bench.sh [build folder] [rounds]
set -euo pipefail
build=${1:-build/download-linux}
rounds=${2:-3}
cmake --build "$build" --target download_bench >/dev/null
work=$(mktemp -d)
trap 'kill $server 2>/dev/null || true; rm -rf "$work"' EXIT
head -c $((256 * 1024 * 1024)) /dev/urandom >"$work/big.bin"
mkdir "$work/out"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
(cd "$work" && exec python3 -m http.server "$port" --bind 127.0.0.1 >/dev/null 2>&1) &
server=$!
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
url="http://127.0.0.1:$port/big.bin"

now() { date +%s.%N; }
ours=0; theirs=0; peak=0
for round in $(seq "$rounds"); do
  t0=$(now)
  /usr/bin/time -f %M -o "$work/rss" "$build/bench/download_bench" "$url" "$work/out/q.bin"
  t1=$(now)
  curl -s -o "$work/out/c.bin" "$url"
  t2=$(now)
  cmp -s "$work/big.bin" "$work/out/q.bin" || { echo "download differs"; exit 1; }
  rss=$(cat "$work/rss")
  [ "$rss" -gt "$peak" ] && peak=$rss
  ours=$(echo "$ours + $t1 - $t0" | bc -l); theirs=$(echo "$theirs + $t2 - $t1" | bc -l)
  printf 'round %d: quellwind %.3f s, curl %.3f s, peak %d KiB\n' "$round" "$(echo "$t1 - $t0" | bc -l)" "$(echo "$t2 - $t1" | bc -l)" "$rss"
  rm -f "$work/out/q.bin" "$work/out/c.bin"
done
printf 'ratio quellwind/curl: %.3f (goal 1.15)\npeak memory: %d KiB (goal under 16384)\n' \
  "$(echo "$ours / $theirs" | bc -l)" "$peak"
