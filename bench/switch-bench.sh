#!/usr/bin/env bash
# The release switch of 1,000 files (4 KiB each, ten folders) on the disk of FOLDER:
# its time, and the file syncs and folder flushes that wait for the disk.
# Usage: bench/switch-bench.sh [build folder] [folder] [files] [rounds]
set -euo pipefail
build=${1:-build/linux}
folder=${2:-${TMPDIR:-/tmp}}
files=${3:-1000}
rounds=${4:-3}
cmake --build "$build" --target switch_bench >/dev/null
for round in $(seq "$rounds"); do
  "$build/bench/switch_bench" "$folder" "$files"
done
