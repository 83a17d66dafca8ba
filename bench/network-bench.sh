#!/usr/bin/env bash
# The network economy of the terminal program against curl, in one run, over a
# loopback link that bench/latency-relay.py gives a round trip of RTT ms (default 20),
# to bench/bench-server.py (keep-alive, validators, ranges):
#  1. a pass of 200 small files (the index and 200 files) against curl fetching the
#     same URLs in one process, one after another and 8 at once (-Z); goal: at most
#     1.3 times curl's time with 8 at once, over at most 6 connections (--jobs'
#     default). Timed with the index as quellwind-index writes it (with its manifest:
#     every file hashed and checked), without the manifest (sizes only, as before
#     there was one), and with --jobs 1 (one file after another);
#  2. body bytes of an unchanged 8 MB archive on the second start, against curl with
#     --etag-compare; goal: at most 1 KB;
#  3. body bytes of a 32 MB file whose download broke off at 60 %: the pass resumes at
#     once, so the first start fetches each byte once and the next one nothing; against
#     curl -C - run again; goal: at most 41 % of the file after the break;
#  4. body bytes of a second start with nothing changed over a release of 10,000
#     files with its manifest (an index of about 0.9 MB, revalidated, not fetched);
#     goal: at most 1 KB. Without the relay: bytes do not depend on the round trip;
#  5. the time of a single 32 MB file, with the default --jobs and with --jobs 1; goal:
#     no slower than one at a time.
#   bench/network-bench.sh [RTT_MS] [ROUNDS]   (rounds of figure 1, default 3; best counts)
set -euo pipefail
rtt=${1:-20}
rounds=${2:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/network-bench
work=$(mktemp -d "${TMPDIR:-/tmp}/qw-net-bench.XXXXXX")
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELLWIND_TESTS=OFF >/dev/null
cmake --build "$build" --target quellwind quellwind-index >/dev/null
program=$build/quellwind
indexer=$build/quellwind-index

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
server_port=$(free_port)
relay_port=$(free_port)
mkdir -p "$work/srv"
python3 "$root/bench/bench-server.py" --port "$server_port" --root "$work/srv" &
pids+=($!)
python3 "$root/bench/latency-relay.py" --listen "$relay_port" --target "127.0.0.1:$server_port" \
  --rtt-ms "$rtt" --stats "$work/relay.stats" &
pids+=($!)
for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:$server_port/_stats" &&
    curl -s -o /dev/null "http://127.0.0.1:$relay_port/_stats" && break
  sleep 0.1
done
direct=http://127.0.0.1:$server_port
relayed=http://127.0.0.1:$relay_port

now() { date +%s.%N; }
# Body bytes the server sent since the last call.
body_bytes() { curl -s "$direct/_stats" | awk '{print $2}'; }
connections() { sleep 0.2; awk '{print $2}' "$work/relay.stats"; }
# release NAME: publishes $work/srv/NAME (made by the caller) with its index.
publish() { "$indexer" "$work/srv/$1" "$relayed/$1/" >"$work/srv/$1.idx"; }
# pass NAME MODDIR: one start of the program in MODDIR against release NAME.
# Further arguments go to the program.
pass() { "$program" -n -C "$2" --index-url "$relayed/$1.idx" "${@:3}" >/dev/null 2>&1 || true; }

python3 - "$work/srv" <<'PY'
import io, os, random, sys, zipfile
srv = sys.argv[1]
rng = random.Random(13)
os.makedirs(f"{srv}/small", exist_ok=True)
for i in range(200):
    with open(f"{srv}/small/file{i:03d}.dat", "wb") as out:
        out.write(rng.randbytes(1024 + rng.randrange(4096)))
os.makedirs(f"{srv}/archive", exist_ok=True)
data = io.BytesIO()
with zipfile.ZipFile(data, "w", zipfile.ZIP_STORED) as z:
    for i in range(8):
        z.writestr(f"maps/map{i}.bin", rng.randbytes(1024 * 1024 - 200))
with open(f"{srv}/archive/maps.zip", "wb") as out:
    out.write(data.getvalue())
os.makedirs(f"{srv}/big", exist_ok=True)
with open(f"{srv}/big/movie.bin", "wb") as out:
    out.write(rng.randbytes(32 * 1024 * 1024))
for folder in range(100):
    os.makedirs(f"{srv}/many/Data{folder:02d}", exist_ok=True)
    for item in range(100):
        with open(f"{srv}/many/Data{folder:02d}/file{item:03d}.dat", "wb") as out:
            out.write(rng.randbytes(64 + item))
PY
for name in small archive big; do publish "$name"; done
"$indexer" "$work/srv/many" "$direct/many/" >"$work/srv/many.idx"
sed '/^$/,$d' "$work/srv/small.idx" >"$work/srv/small-plain.idx"

echo "link: round trip ${rtt} ms (bench/latency-relay.py)"

# 1. 200 small files.
curl_config=$work/curl.cfg
: >"$curl_config"
echo "url = \"$relayed/small.idx\"" >>"$curl_config"
echo "output = \"$work/curl-small/index.idx\"" >>"$curl_config"
for f in "$work"/srv/small/*; do
  echo "url = \"$relayed/small/$(basename "$f")\"" >>"$curl_config"
  echo "output = \"$work/curl-small/$(basename "$f")\"" >>"$curl_config"
done
lesser() { if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc -l)" = 1 ]; then echo "$2"; else echo "$1"; fi; }
# timed_pass INDEX [ARGS]: one pass in a fresh mod folder; sets `secs` and `conns`.
timed_pass() {
  rm -rf "$work/mod-small"; mkdir -p "$work/mod-small"
  local c0 t0 t1 c1
  c0=$(connections); t0=$(now); pass "$1" "$work/mod-small" "${@:2}"; t1=$(now); c1=$(connections)
  for f in "$work"/srv/small/*; do
    cmp -s "$f" "$work/mod-small/$(basename "$f")" || { echo "pass left $(basename "$f") wrong"; exit 1; }
  done
  secs=$(echo "$t1 - $t0" | bc -l); conns=$((c1 - c0))
}
best_ours=; best_plain=; best_one=; best_curl=; best_curl8=
for round in $(seq "$rounds"); do
  timed_pass small; ours=$secs; ours_conns=$conns
  timed_pass small-plain; plain=$secs; plain_conns=$conns
  timed_pass small --jobs 1; one=$secs; one_conns=$conns
  rm -rf "$work/curl-small"; mkdir -p "$work/curl-small"
  c0=$(connections); t0=$(now); curl -s -K "$curl_config"; t1=$(now); c1=$(connections)
  theirs=$(echo "$t1 - $t0" | bc -l); curl_conns=$((c1 - c0))
  rm -rf "$work/curl-small"; mkdir -p "$work/curl-small"
  c0=$(connections); t0=$(now); curl -s -Z --parallel-max 8 -K "$curl_config"; t1=$(now); c1=$(connections)
  theirs8=$(echo "$t1 - $t0" | bc -l); curl8_conns=$((c1 - c0))
  printf '  round %d: quellwind %.2f s (%d connections), without manifest %.2f s (%d), --jobs 1 %.2f s (%d), curl %.2f s (%d), curl 8 at once %.2f s (%d)\n' \
    "$round" "$ours" "$ours_conns" "$plain" "$plain_conns" "$one" "$one_conns" "$theirs" "$curl_conns" "$theirs8" "$curl8_conns"
  best_ours=$(lesser "$best_ours" "$ours"); best_plain=$(lesser "$best_plain" "$plain")
  best_one=$(lesser "$best_one" "$one")
  best_curl=$(lesser "$best_curl" "$theirs"); best_curl8=$(lesser "$best_curl8" "$theirs8")
done
printf '1. 200-file pass: quellwind %.2f s (ratio %.3f to curl 8 at once; goal 1.3), without the manifest %.2f s (ratio %.3f), --jobs 1 %.2f s; curl 8 at once %.2f s, one after another %.2f s\n' \
  "$best_ours" "$(echo "$best_ours / $best_curl8" | bc -l)" "$best_plain" \
  "$(echo "$best_plain / $best_curl8" | bc -l)" "$best_one" "$best_curl8" "$best_curl"

# 2. An unchanged 8 MB archive, second start.
archive_size=$(stat -c %s "$work/srv/archive/maps.zip")
index_size=$(stat -c %s "$work/srv/archive.idx")
mkdir -p "$work/mod-archive" "$work/curl-archive"
body_bytes >/dev/null
pass archive "$work/mod-archive"
first=$(body_bytes)
rm -f "$work/mod-archive/maps/map3.bin"  # a player's deletion, restored by the unpacking
pass archive "$work/mod-archive"
second=$(body_bytes)
[ -f "$work/mod-archive/maps/map3.bin" ] || { echo "second start did not restore maps/map3.bin"; exit 1; }
etags=$work/curl-archive/etag
curl -s --etag-save "$etags" -o "$work/curl-archive/maps.zip" "$relayed/archive/maps.zip"
body_bytes >/dev/null
curl -s --etag-compare "$etags" --etag-save "$etags" -o "$work/curl-archive/maps.zip" "$relayed/archive/maps.zip"
curl_second=$(body_bytes)
printf '2. unchanged %d-byte archive: first start %d body bytes, second start %d in all (index of %d bytes and archive, both revalidated; goal 1024); curl --etag-compare %d\n' \
  "$archive_size" "$first" "$second" "$index_size" "$curl_second"

# 3. A 32 MB download broken off at 60 %: resumed in the same pass, nothing left for the next.
big_size=$(stat -c %s "$work/srv/big/movie.bin")
cut=$((big_size * 60 / 100))
mkdir -p "$work/mod-big" "$work/curl-big"
curl -s -o /dev/null "$direct/_break/$cut/big/movie.bin"
body_bytes >/dev/null
pass big "$work/mod-big"
broken=$(body_bytes)
pass big "$work/mod-big"
next=$(body_bytes)
cmp -s "$work/srv/big/movie.bin" "$work/mod-big/movie.bin" || { echo "movie.bin not complete after the second start"; exit 1; }
curl -s -o /dev/null "$direct/_break/$cut/big/movie.bin"
curl -s -o "$work/curl-big/movie.bin" "$relayed/big/movie.bin" || true
body_bytes >/dev/null
curl -s -C - -o "$work/curl-big/movie.bin" "$relayed/big/movie.bin"
curl_next=$(body_bytes)
cmp -s "$work/srv/big/movie.bin" "$work/curl-big/movie.bin" || { echo "curl's movie.bin differs"; exit 1; }
# The index was kept by the first start and is revalidated (304): all of it is the file's.
next_file=$next
after_break=$((broken + next_file - cut))
printf '3. %d-byte file broken off at 60 %%: the first start resumed at once (%d body bytes in all, index included), the next start fetched %d; after the break %d (%.1f %% of the file; goal 41 %%); curl -C - %d (%.1f %%)\n' \
  "$big_size" "$broken" "$next_file" "$after_break" \
  "$(echo "100 * $after_break / $big_size" | bc -l)" \
  "$curl_next" "$(echo "100 * $curl_next / $big_size" | bc -l)"

# 4. 10,000 current files with the manifest, nothing changed: the first start fetches
# the index alone (the files are there) and hashes every file once; the second asks
# whether the index changed.
many_index=$(stat -c %s "$work/srv/many.idx")
mkdir -p "$work/mod-many"
cp -r "$work/srv/many/." "$work/mod-many/"
body_bytes >/dev/null
"$program" -n -C "$work/mod-many" --index-url "$direct/many.idx" >/dev/null 2>&1 || true
many_first=$(body_bytes)
"$program" -n -C "$work/mod-many" --index-url "$direct/many.idx" >/dev/null 2>&1 || true
many_second=$(body_bytes)
printf '4. 10,000 current files, index with manifest of %d bytes: first start %d body bytes, second start %d (goal 1024)\n' \
  "$many_index" "$many_first" "$many_second"

# 5. A single 32 MB file: running ahead must cost it nothing.
best_big=; best_big_one=
for round in $(seq "$rounds"); do
  for jobs in 6 1; do
    rm -rf "$work/mod-big"; mkdir -p "$work/mod-big"
    t0=$(now); pass big "$work/mod-big" --jobs "$jobs"; t1=$(now)
    cmp -s "$work/srv/big/movie.bin" "$work/mod-big/movie.bin" || { echo "movie.bin wrong"; exit 1; }
    secs=$(echo "$t1 - $t0" | bc -l)
    if [ "$jobs" = 6 ]; then best_big=$(lesser "$best_big" "$secs"); else best_big_one=$(lesser "$best_big_one" "$secs"); fi
  done
done
printf '5. a single %d-byte file: %.2f s with --jobs 6, %.2f s with --jobs 1 (ratio %.3f; goal 1.0)\n' \
  "$big_size" "$best_big" "$best_big_one" "$(echo "$best_big / $best_big_one" | bc -l)"
