#!/usr/bin/env bash
# Delta updates over a loopback link that bench/latency-relay.py gives a round trip of
# RTT ms and a bandwidth of MBIT Mbit/s (defaults 20 and 100), against
# bench/bench-server.py. Bytes are those the relay carried to the program (the block
# map and the ranges, or the whole file).
#   1. a 128 MiB incompressible file, 1 % rewritten in one place and 1 KB inserted near
#      its start: bytes (goal: at most 3 % of the file) and time against a whole
#      download of the same file (goal: at most 15 %);
#   2. the same file with 1,000 scattered 64-byte edits: bytes (goal: at most 8 %);
#   3. a stored zip archive of 400 items, one item changed and the archive rebuilt in
#      the same order: bytes of the update from the kept copy (goal: at most 5 %);
#   4. case 1 from a server that refuses several ranges in one request (200), and from
#      one that ignores Range: the update completes; bytes (goal: at most 1.1 times).
# Usage: bench/delta-bench.sh [build folder] [RTT_MS] [MBIT]
set -euo pipefail
build=${1:-build/linux}
rtt=${2:-20}
mbit=${3:-100}
root=$(cd "$(dirname "$0")/.." && pwd)
cmake --build "$build" --target quellwind quellwind-index >/dev/null
build=$(cd "$build" && pwd)
program="$build/quellwind"
indexer="$build/quellwind-index"
work=$(mktemp -d "${TMPDIR:-/var/tmp}/delta-bench.XXXXXX")
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# The server of one kind of range support and its relay; sets $url and $stats.
start_link() {
  local ranges=$1 server_port relay_port
  server_port=$(free_port)
  relay_port=$(free_port)
  python3 "$root/bench/bench-server.py" --port "$server_port" --root "$work/srv" --ranges "$ranges" &
  pids+=($!)
  stats="$work/relay-$ranges.stats"
  python3 "$root/bench/latency-relay.py" --listen "$relay_port" --target "127.0.0.1:$server_port" \
    --rtt-ms "$rtt" --mbit "$mbit" --stats "$stats" &
  pids+=($!)
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$relay_port/_stats" && break
    sleep 0.1
  done
  url="http://127.0.0.1:$relay_port"
}
relayed_bytes() { sleep 0.3; awk '{print $4}' "$stats"; }

python3 - "$work" <<'PY'
import os, random, sys, zipfile
work = sys.argv[1]
rng = random.Random(24)
size = 128 << 20
base = bytearray(rng.randbytes(size))
os.makedirs(f"{work}/base", exist_ok=True)
open(f"{work}/base/pack.pak", "wb").write(base)
# 1: 1 % rewritten in one place, 1 KB inserted near the start
one = bytearray(base)
at = size // 2
one[at:at + size // 100] = rng.randbytes(size // 100)
one[4096:4096] = rng.randbytes(1024)
os.makedirs(f"{work}/srv/one", exist_ok=True)
open(f"{work}/srv/one/pack.pak", "wb").write(one)
# 2: 1,000 scattered 64-byte edits
many = bytearray(base)
for i in range(1000):
    at = rng.randrange(0, size - 64)
    many[at:at + 64] = rng.randbytes(64)
os.makedirs(f"{work}/srv/many", exist_ok=True)
open(f"{work}/srv/many/pack.pak", "wb").write(many)
# 3: an archive of 400 items, then one item changed, rebuilt in the same order
items = [(f"Maps/item{i:03d}.dat", rng.randbytes(64 * 1024 + 37 * i)) for i in range(400)]
for release in (1, 2):
    if release == 2:
        name, data = items[200]
        items[200] = (name, rng.randbytes(len(data) + 500))
    os.makedirs(f"{work}/srv/zip{release}", exist_ok=True)
    with zipfile.ZipFile(f"{work}/srv/zip{release}/maps.zip", "w", zipfile.ZIP_STORED) as z:
        for name, data in items:
            z.writestr(zipfile.ZipInfo(name, (2026, 1, 1, 0, 0, 0)), data)
PY

publish() { "$indexer" -o "$work/srv/$1.idx" "$work/srv/$1" "$url/$1/" 2>/dev/null; }
pass() { "$program" -n -C "$1" --index-url "$url/$2.idx" >/dev/null 2>&1 || true; }
seconds() { local start=$(date +%s.%N); "$@"; echo "$(date +%s.%N) - $start" | bc; }
percent() { echo "scale=2; 100 * $1 / $2" | bc; }

echo "link: round trip ${rtt} ms, ${mbit} Mbit/s (bench/latency-relay.py)"
start_link multipart
publish one
publish many
file_size=$(stat -c %s "$work/srv/one/pack.pak")

mkdir -p "$work/whole"
before=$(relayed_bytes)
whole_time=$(seconds pass "$work/whole" one)
whole_bytes=$(( $(relayed_bytes) - before ))
mkdir -p "$work/mod1" && cp "$work/base/pack.pak" "$work/mod1/"
before=$(relayed_bytes)
delta_time=$(seconds pass "$work/mod1" one)
delta_bytes=$(( $(relayed_bytes) - before ))
cmp -s "$work/mod1/pack.pak" "$work/srv/one/pack.pak" || echo "case 1: the file is not the new one!"
echo "1. 1 % rewritten + 1 KB inserted, 128 MiB: delta $delta_bytes bytes ($(percent $delta_bytes $file_size) %, goal 3), ${delta_time} s; whole $whole_bytes bytes, ${whole_time} s; time $(percent $delta_time $whole_time) % (goal 15)"

mkdir -p "$work/mod2" && cp "$work/base/pack.pak" "$work/mod2/"
before=$(relayed_bytes)
pass "$work/mod2" many
many_bytes=$(( $(relayed_bytes) - before ))
cmp -s "$work/mod2/pack.pak" "$work/srv/many/pack.pak" || echo "case 2: the file is not the new one!"
echo "2. 1,000 scattered 64-byte edits: $many_bytes bytes ($(percent $many_bytes $file_size) %, goal 8)"

# Both releases at one URL, as a mod publishes them: the kept copy is the first.
mkdir -p "$work/mod3" "$work/srv/zip"
cp "$work/srv/zip1/maps.zip" "$work/srv/zip/maps.zip"
publish zip
pass "$work/mod3" zip
cp "$work/srv/zip2/maps.zip" "$work/srv/zip/maps.zip"
publish zip
before=$(relayed_bytes)
pass "$work/mod3" zip
zip_bytes=$(( $(relayed_bytes) - before ))
zip_size=$(stat -c %s "$work/srv/zip/maps.zip")
cmp -s "$work/mod3/Maps/item200.dat" <(python3 -c "import zipfile,sys; sys.stdout.buffer.write(zipfile.ZipFile('$work/srv/zip/maps.zip').read('Maps/item200.dat'))") ||
  echo "case 3: the changed item is not the new one!"
echo "3. archive of 400 items ($zip_size bytes), one changed: $zip_bytes bytes ($(percent $zip_bytes $zip_size) %, goal 5; the index counted too)"

for kind in single none; do
  start_link "$kind"
  publish one
  mkdir -p "$work/mod4$kind" && cp "$work/base/pack.pak" "$work/mod4$kind/"
  before=$(relayed_bytes)
  pass "$work/mod4$kind" one || true
  bytes=$(( $(relayed_bytes) - before ))
  result=completed
  cmp -s "$work/mod4$kind/pack.pak" "$work/srv/one/pack.pak" || result="NOT completed"
  label="refusing several ranges (200)"
  [ "$kind" = none ] && label="ignoring Range"
  echo "4. a server $label: $result, $bytes bytes ($(echo "scale=3; $bytes / $file_size" | bc) times the file, goal 1.1)"
done
