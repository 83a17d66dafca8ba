#!/usr/bin/env bash
# What hostile block maps cost a pass (maps whose hashes the index lists, so an unsigned
# index or a key holder can make them say anything):
# 1. seven entries listed at 5.7 GB, each with a map at the 32 MiB cap (2 KiB blocks),
#    over current versions of 1 MiB; the files themselves are not on the server (404),
#    so every transfer that ran ahead fails and has its turn again. Prints the pass's
#    peak memory (/usr/bin/time -v) and how often the server was asked for the maps.
#    Goals: within 96 MiB; each map fetched once.
# 2. an 8 MiB pack whose map gives every block the weak checksum of a run of zeros, over
#    a current version of zeros (every offset proposes every block). Prints the pass's
#    time and whether the pack came right. Goal: under 2 s.
# Usage: bench/delta-maps-memory-bench.sh [build folder]   (QUELLWIND=PROGRAM: that program,
# say an older commit's, instead of the build's)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build/linux}
if [ -n "${QUELLWIND:-}" ]; then
  program=$(realpath "$QUELLWIND")
else
  cmake --build "$build" --target quellwind >/dev/null
  program="$(cd "$build" && pwd)/quellwind"
fi
work=$(mktemp -d "${TMPDIR:-/var/tmp}/maps-bench.XXXXXX")
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')

python3 - "$work" "$port" <<'PY'
import hashlib, os, random, struct, sys
work, port = sys.argv[1], sys.argv[2]
size, block = 5_700_000_000, 2048
blocks = -(-size // block)
rng = random.Random(5)
os.makedirs(f"{work}/srv/maps", exist_ok=True)
os.makedirs(f"{work}/mod", exist_ok=True)
index = "QUELLWIND_HEADER\n"
manifest = "\nQUELLWIND_MANIFEST 1\nrelease 1\n"
for i in range(7):
    name = f"pack{i}.pak"
    data = b"QWBLKMAP" + struct.pack("<IIQ", 1, block, size) + rng.randbytes(12 * blocks)
    digest = hashlib.sha256(data).hexdigest()
    open(f"{work}/srv/maps/{i}.qwmap", "wb").write(data)
    open(f"{work}/mod/{name}", "wb").write(rng.randbytes(1 << 20))
    index += f"http://127.0.0.1:{port}/{name}\n{name}\n{size}\n"
    manifest += f"sha256 {hashlib.sha256(name.encode()).hexdigest()} {name}\n"
    manifest += f"blockmap {digest} maps/{i}.qwmap {name}\n"
open(f"{work}/srv/index.idx", "w").write(index + manifest)
print(f"7 maps of {len(data)} bytes ({blocks} blocks of {block} bytes) for files of {size} bytes")

# 2: the hostile map of an 8 MiB pack.
size = 8 << 20
pack = rng.randbytes(size)
a = (block * 31) & 0xFFFF
b = (31 * block * (block + 1) // 2) & 0xFFFFFFFF
zero_weak = (a | (b << 16)) & 0xFFFFFFFF
data = b"QWBLKMAP" + struct.pack("<IIQ", 1, block, size)
data += b"".join(struct.pack("<IQ", zero_weak, i) for i in range(size // block))
open(f"{work}/srv/hostile.qwmap", "wb").write(data)
open(f"{work}/srv/pack.pak", "wb").write(pack)
os.makedirs(f"{work}/hostile", exist_ok=True)
open(f"{work}/hostile/pack.pak", "wb").write(bytes(size))
open(f"{work}/pack.pak", "wb").write(pack)
open(f"{work}/srv/hostile.idx", "w").write(
    f"QUELLWIND_HEADER\nhttp://127.0.0.1:{port}/pack.pak\npack.pak\n{size}\n"
    f"\nQUELLWIND_MANIFEST 1\nrelease 1\nsha256 {hashlib.sha256(pack).hexdigest()} pack.pak\n"
    f"blockmap {hashlib.sha256(data).hexdigest()} hostile.qwmap pack.pak\n")
PY

python3 "$root/bench/bench-server.py" --port "$port" --root "$work/srv" --log 2>"$work/server.log" &
pids+=($!)
for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/_stats" && break
  sleep 0.1
done
status=0
echo "== seven entries of 5.7 GB with maps at the cap"
/usr/bin/time -v "$program" -C "$work/mod" -n --index-url "http://127.0.0.1:$port/index.idx" \
  >/dev/null 2>"$work/time.log" || status=$?
awk -F': ' '/Maximum resident/ {printf "peak memory: %.1f MiB\n", $2 / 1024}
            /Elapsed \(wall/ {print "wall time: " $2}
            /User time/ {print "user time: " $2 " s"}' "$work/time.log"
echo "exit status: $status (the files are not served)"
echo "map requests: $(grep -c 'GET /maps/' "$work/server.log") for 7 maps"

echo "== a hostile map of an 8 MiB pack over a current version of zeros"
start=$(date +%s.%N)
status=0
"$program" -C "$work/hostile" -n --index-url "http://127.0.0.1:$port/hostile.idx" \
  >/dev/null 2>&1 || status=$?
echo "pass: $(echo "$(date +%s.%N) - $start" | bc) s, exit status $status"
if cmp -s "$work/pack.pak" "$work/hostile/pack.pak"; then echo "the pack is right"; else echo "the pack is WRONG"; fi
