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
# Each run starts on a quiet disk: what the run before left to write, and the discards
# of the files deleted, are done before the clock starts.
settle() { sync; sleep 0.5; }
ours=0; checked=0; theirs=0; peak=0
for round in $(seq "$rounds"); do
  settle
  t0=$(now)
  /usr/bin/time -f %M -o "$work/rss" "$build/bench/download_bench" "$url" "$work/out/q.bin" \
    2>"$work/sync1"
  a=$(echo "$(now) - $t0" | bc -l)
  settle
  t0=$(now)
  /usr/bin/time -f %M -o "$work/rss2" "$build/bench/download_bench" "$url" "$work/out/h.bin" "$sha" \
    2>"$work/sync2"
  b=$(echo "$(now) - $t0" | bc -l)
  settle
  t0=$(now)
  curl -s -o "$work/out/c.bin" "$url"
  c=$(echo "$(now) - $t0" | bc -l)
  cmp -s "$work/big.bin" "$work/out/q.bin" || { echo "download differs"; exit 1; }
  cmp -s "$work/big.bin" "$work/out/h.bin" || { echo "checked download differs"; exit 1; }
  for f in rss rss2; do rss=$(cat "$work/$f"); [ "$rss" -gt "$peak" ] && peak=$rss; done
  ours=$(echo "$ours + $a" | bc -l); checked=$(echo "$checked + $b" | bc -l)
  theirs=$(echo "$theirs + $c" | bc -l)
  printf 'round %d: quellwind %.3f s (its last sync %s), checked %.3f s (%s), curl %.3f s\n' \
    "$round" "$a" "$(sed -n 's/^sync //p' "$work/sync1")" "$b" \
    "$(sed -n 's/^sync //p' "$work/sync2")" "$c"
  echo "$a / $c" | bc -l >>"$work/ratios1"
  echo "$b / $c" | bc -l >>"$work/ratios2"
  rm -f "$work/out/q.bin" "$work/out/h.bin" "$work/out/c.bin"
done
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
printf 'ratio quellwind/curl: %.3f over all rounds, %.3f the median round (goal 0.8)\n' \
  "$(echo "$ours / $theirs" | bc -l)" "$(median <"$work/ratios1")"
printf 'ratio quellwind with SHA-256 checked/curl: %.3f over all rounds, %.3f the median round (goal 0.9)\n' \
  "$(echo "$checked / $theirs" | bc -l)" "$(median <"$work/ratios2")"
printf 'peak memory: %d KiB (goal under 16384)\n' "$peak"
