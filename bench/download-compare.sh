#!/usr/bin/env bash
# Compares the download program of two builds (say one of an older commit, built in a
# scratch worktree, and today's) on one 256 MiB file over loopback, with curl beside
# them: the runs alternate within each round, unchecked and SHA-256 checked, and the
# medians of wall time and of CPU time (user + system) are printed. On a machine that
# others share, wall times of single runs scatter by a factor of two; the CPU time
# scatters far less, and a change that only moves wall time shows in no median.
# Usage: bench/download-compare.sh BUILD_A BUILD_B [rounds]
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 BUILD_A BUILD_B [rounds]" >&2; exit 2; }
builds=("$1" "$2")
rounds=${3:-10}
for build in "${builds[@]}"; do cmake --build "$build" --target download_bench >/dev/null; done
work=$(mktemp -d)
trap 'kill $server 2>/dev/null || true; rm -rf "$work"' EXIT
head -c $((256 * 1024 * 1024)) /dev/urandom >"$work/big.bin"
sha=$(sha256sum "$work/big.bin" | cut -d' ' -f1)
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 "$(dirname "$0")/bench-server.py" --port "$port" --root "$work" &
server=$!
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/_stats" && break; sleep 0.1; done
url="http://127.0.0.1:$port/big.bin"

# One timed run: "<label> <wall> <cpu>" into the results.
run() {
  local label=$1; shift
  /usr/bin/time -f '%e %U %S' -o "$work/time" "$@" >/dev/null
  cmp -s "$work/big.bin" "$work/out.bin" || { echo "$label: the download differs" >&2; exit 1; }
  rm -f "$work/out.bin"
  awk -v l="$label" '{printf "%s %s %.2f\n", l, $1, $2 + $3}' "$work/time" >>"$work/results"
}
for _ in $(seq "$rounds"); do
  run curl curl -s -o "$work/out.bin" "$url"
  for i in 0 1; do
    run "$((i + 1))" "${builds[$i]}/bench/download_bench" "$url" "$work/out.bin"
    run "$((i + 1))-checked" "${builds[$i]}/bench/download_bench" "$url" "$work/out.bin" "$sha"
  done
done
python3 - "$work/results" "${builds[@]}" <<'EOF'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    label, wall, cpu = line.split()
    runs.setdefault(label, []).append((float(wall), float(cpu)))
median = {label: [statistics.median(r[i] for r in rs) for i in (0, 1)] for label, rs in runs.items()}
curl = median["curl"]
print(f"curl: wall {curl[0]:.3f} s, cpu {curl[1]:.3f} s ({len(runs['curl'])} rounds, medians)")
for i, build in enumerate(sys.argv[2:], 1):
    for suffix in ("", "-checked"):
        wall, cpu = median[f"{i}{suffix}"]
        print(f"{build}{' checked' if suffix else ''}: wall {wall:.3f} s ({wall / curl[0]:.2f} of curl), "
              f"cpu {cpu:.3f} s ({cpu / curl[1]:.2f} of curl)")
EOF
uptime
