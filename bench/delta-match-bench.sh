#!/usr/bin/env bash
# Local matching of a delta update: the rate at which the base is matched against a
# block map and the peak memory, for a 128 MiB and a 1 GiB file (1 % rewritten, 1 KiB
# inserted), then a hostile map (every block proposed at every offset of a base of
# zeros). Goals: at least 300 MB/s; under 64 MiB for 1 GiB; the hostile map given up on
# in well under a second.
# Usage: bench/delta-match-bench.sh [build folder] [sizes in MiB...]
set -euo pipefail
build=${1:-build/linux}
shift || true
sizes=${*:-128 1024}
cmake --build "$build" --target delta_match_bench delta_hostile_bench >/dev/null
work=$(mktemp -d "${TMPDIR:-/var/tmp}/delta-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
for size in $sizes; do
    echo "== $size MiB"
    "$build/bench/delta_match_bench" "$size" "$work"
done
echo "== hostile"
"$build/bench/delta_hostile_bench" "$work"
