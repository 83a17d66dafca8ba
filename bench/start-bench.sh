#!/usr/bin/env bash
# A second start over 10,000 current files: the update pass (bench program, silent
# views) against an index without a manifest and against the same index with its
# manifest (hash cache warm), alternating in one run; prints the ratio.
# Usage: bench/start-bench.sh [build folder] [rounds]
set -euo pipefail
build=${1:-build/linux}
rounds=${2:-5}
cmake --build "$build" --target start_bench quellwind-index >/dev/null
build=$(cd "$build" && pwd)
work=$(mktemp -d)
trap 'kill $server 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/srv/release" "$work/srv/plain" "$work/srv/manifest"
python3 - "$work/srv/release" <<'PY'
import os, sys
root = sys.argv[1]
for folder in range(100):
    os.makedirs(os.path.join(root, "Data%02d" % folder))
    for item in range(100):
        with open(os.path.join(root, "Data%02d" % folder, "file%03d.dat" % item), "wb") as f:
            f.write(os.urandom(1024 + 37 * item))
PY
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$build/quellwind-index" "$work/srv/release" "http://127.0.0.1:$port/release" >"$work/srv/manifest/index.idx"
sed '/^$/,$d' "$work/srv/manifest/index.idx" >"$work/srv/plain/index.idx"
(cd "$work/srv" && exec python3 -m http.server "$port" --bind 127.0.0.1 >/dev/null 2>&1) &
server=$!
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done

mkdir "$work/plain" "$work/manifest"
cp -r "$work/srv/release/." "$work/plain/"
cp -r "$work/srv/release/." "$work/manifest/"
start() { (cd "$work/$1" && "$build/bench/start_bench" "http://127.0.0.1:$port/$1/index.idx"); }
# The first start with the manifest reads every file once and fills the cache.
t0=$(date +%s.%N); start manifest; t1=$(date +%s.%N)
printf 'first start with manifest (cache cold): %.3f s\n' "$(echo "$t1 - $t0" | bc -l)"
start plain

now() { date +%s.%N; }
plain=0; manifest=0
for round in $(seq "$rounds"); do
  t0=$(now); start plain; t1=$(now); start manifest; t2=$(now)
  plain=$(echo "$plain + $t1 - $t0" | bc -l); manifest=$(echo "$manifest + $t2 - $t1" | bc -l)
  printf 'round %d: without manifest %.3f s, with manifest %.3f s\n' "$round" \
    "$(echo "$t1 - $t0" | bc -l)" "$(echo "$t2 - $t1" | bc -l)"
done
printf 'ratio with/without manifest, 10,000 current files: %.3f (goal 1.5)\n' \
  "$(echo "$manifest / $plain" | bc -l)"
