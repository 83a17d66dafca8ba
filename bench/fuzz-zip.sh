#!/usr/bin/env bash
# Fuzzes the zip reader for MINUTES minutes (default 5) under AddressSanitizer and
# UndefinedBehaviorSanitizer: arbitrary bytes go to Open, GetEntryInfo and
# ExtractToFile, which extract into a scratch folder. Runs at low priority.
#   bench/fuzz-zip.sh [MINUTES]
set -euo pipefail
minutes=${1:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/zip-fuzz
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qw-zip-fuzz.XXXXXX")
trap 'chmod -R u+w "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT

sanitize="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize=fuzzer-no-link"
nice -n 19 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" \
  -DQUELLWIND_FUZZ=ON -DQUELLWIND_TESTS=ON >/dev/null
nice -n 19 cmake --build "$build" --target zip_fuzz

# Seeds: archives as the zip tool writes them (stored, deflated, folders, a data
# descriptor, an encrypted item).
mkdir -p "$scratch/corpus" "$scratch/src/maps/sub" "$scratch/run"
(
  cd "$scratch/src"
  printf 'hello hello hello hello\n' > a.txt
  head -c 3000 /dev/urandom > b.bin
  printf 'level\n' > maps/sub/l.txt
  zip -q -r "$scratch/corpus/deflated.zip" .
  zip -q -0 -r "$scratch/corpus/stored.zip" a.txt maps
  zip -q -P secret "$scratch/corpus/encrypted.zip" a.txt
  printf 'piped data piped data\n' | zip -q "$scratch/corpus/streamed.zip" -
)

cd "$scratch/run"
TMPDIR="$scratch/run" nice -n 19 "$build/tests/zip/zip_fuzz" "$scratch/corpus" \
  -max_total_time=$((minutes * 60)) -max_len=65536 -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$root/build/zip-fuzz/"
