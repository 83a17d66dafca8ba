#!/usr/bin/env bash
# Extracts one archive of about 2,000 files and 200 MB with Quellwind's zip reader
# and with Info-ZIP's unzip, in the same run, and prints the time ratio and
# Quellwind's peak memory. Goal: ratio at most 1.1, peak memory under 16 MB.
#   bench/zip-bench.sh [ROUNDS]   (default 3; the best round of each tool counts)
set -euo pipefail
rounds=${1:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/zip-bench
work=$(mktemp -d "${TMPDIR:-/tmp}/qw-zip-bench.XXXXXX")
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELLWIND_TESTS=OFF >/dev/null
cmake --build "$build" --target zip_extract >/dev/null
extract=$build/bench/zip_extract

# Mixed data: text-like files that deflate well, random ones that do not, sizes
# from a few bytes to 20 MB (memory must not grow with the item size).
python3 - "$work/src" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(7)
words = [b"map", b"level", b"texture", b"sound", b"script", b"weapon", b"monster", b"door", b"0.75", b"1024"]
def text(n):
    out = bytearray()
    while len(out) < n:
        out += b" ".join(rng.choice(words) for _ in range(12)) + b"\n"
    return bytes(out[:n])
total = 0
for i in range(1999):
    folder = os.path.join(root, "mod%02d" % (i % 40), "part%d" % (i % 7))
    os.makedirs(folder, exist_ok=True)
    size = rng.choice([200, 4000, 40000, 90000, 150000, 260000])
    data = os.urandom(size) if i % 3 == 0 else text(size)
    with open(os.path.join(folder, "file%04d.dat" % i), "wb") as f:
        f.write(data)
    total += size
with open(os.path.join(root, "big.pak"), "wb") as f:
    for _ in range(20):
        f.write(text(512 * 1024) + os.urandom(512 * 1024))
    total += 20 * 1024 * 1024
print("bench: %d files, %.1f MB of data" % (2000, total / 1e6))
PY
(cd "$work/src" && zip -q -r "$work/bench.zip" .)
echo "bench: archive $(du -m "$work/bench.zip" | cut -f1) MB"

seconds() { date +%s.%N; }
best_q=999999
best_u=999999
peak_kb=0
for round in $(seq "$rounds"); do
  rm -rf "$work/u" "$work/q"; mkdir "$work/u" "$work/q"
  start=$(seconds)
  (cd "$work/u" && unzip -q "$work/bench.zip")
  end=$(seconds)
  best_u=$(awk -v s="$start" -v e="$end" -v b="$best_u" 'BEGIN { t = e - s; print (t < b) ? t : b }')

  start=$(seconds)
  (cd "$work/q" && /usr/bin/time -f %M -o "$work/rss" "$extract" "$work/bench.zip")
  end=$(seconds)
  best_q=$(awk -v s="$start" -v e="$end" -v b="$best_q" 'BEGIN { t = e - s; print (t < b) ? t : b }')
  kb=$(tail -n1 "$work/rss")
  [ "$kb" -gt "$peak_kb" ] && peak_kb=$kb
  echo "bench: round $round: unzip ${best_u}s best, quellwind ${best_q}s best"
done

diff -r "$work/u" "$work/q" >/dev/null || { echo "bench: extracted trees differ" >&2; exit 1; }
awk -v q="$best_q" -v u="$best_u" -v kb="$peak_kb" 'BEGIN {
  printf "bench: unzip %.2f s, quellwind %.2f s, ratio %.3f (goal <= 1.1)\n", u, q, q / u
  printf "bench: quellwind peak memory %.1f MB (goal < 16 MB)\n", kb / 1024
}'
