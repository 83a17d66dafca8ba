#!/usr/bin/env bash
# The 200-file pass of bench/network-bench.sh (figure 1) by Quellwind.exe under Wine
# (with Xvfb and openbox, as the tests run it), against the Linux program over the
# same link: a loopback relay with a round trip of RTT ms (default 20). Goal: the
# Windows pass within 2 times the Linux one's time, each program's start and end
# taken off: (Wine's 200-file time - its time over an empty index) over the same for
# the Linux program. Each figure is from the start to the exit, the question
# answered No at once; the start and end alone is the time over an index that lists
# nothing, since Wine's start costs on its own. The ratio is given of the rounds'
# least times and of their medians (a busy machine scatters Wine's start-up most).
#   bench/network-bench-wine.sh [RTT_MS] [ROUNDS]
# Needs the Windows build (cmake --preset windows, built) and the Linux one: the
# Windows end-to-end variant fetches its index from 127.0.0.1 on the build's
# QW_E2E_PORT, where the relay listens, so that port must be free.
set -euo pipefail
rtt=${1:-20}
rounds=${2:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
win=$root/build/windows
port=$(sed -n 's/^QW_E2E_PORT:STRING=//p' "$win/CMakeCache.txt")
exe=$win/Quellwind-e2e.exe
linux=$root/build/linux/quellwind
indexer=$root/build/linux/quellwind-index
[ -x "$linux" ] && [ -f "$exe" ] || { echo "build both presets first"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/qw-wine-bench.XXXXXX")
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT

export QW_WINE_ROOT=$win/wine WINEPREFIX=$win/wine/prefix WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
for n in $(seq 170 199); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!); export DISPLAY=":$n"; break
done
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${DISPLAY#:}" ] && break; sleep 0.1; done
openbox >/dev/null 2>&1 & pids+=($!)
"$root/cmake/wine-run" cmd /c exit >/dev/null 2>&1 || true
wineserver -p >/dev/null 2>&1 || true

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
server_port=$(free_port)
mkdir -p "$work/srv/small" "$work/srv/none"
python3 "$root/bench/bench-server.py" --port "$server_port" --root "$work/srv" & pids+=($!)
python3 "$root/bench/latency-relay.py" --listen "$port" --target "127.0.0.1:$server_port" \
  --rtt-ms "$rtt" --stats "$work/relay.stats" 2>/dev/null & pids+=($!)
relayed=http://127.0.0.1:$port
for _ in $(seq 100); do curl -s -o /dev/null "$relayed/_stats" && break; sleep 0.1; done
python3 - "$work/srv/small" <<'PY'
import random, sys
rng = random.Random(13)
for i in range(200):
    with open(f"{sys.argv[1]}/file{i:03d}.dat", "wb") as out:
        out.write(rng.randbytes(1024 + rng.randrange(4096)))
PY
"$indexer" "$work/srv/small" "$relayed/small/" >"$work/srv/small.idx" 2>/dev/null
printf 'QUELLWIND_HEADER\r\n' >"$work/srv/none.idx"

now() { date +%s.%N; }
# Answers the question box No: the n key in the visible window named Quellwind.
answer_no() {
  local id
  for _ in $(seq 600); do
    id=$(xdotool search --onlyvisible --name '^Quellwind$' 2>/dev/null | head -1) && [ -n "$id" ] && break
    sleep 0.02
  done
  xdotool windowactivate --sync "$id" key n 2>/dev/null || xdotool key n
}
# wine_pass INDEX: one start of Quellwind.exe in a fresh mod folder; sets `secs`.
wine_pass() {
  cp "$work/srv/$1.idx" "$work/srv/index.idx"
  rm -rf "$work/mod"; mkdir -p "$work/mod"
  local t0 t1 pid
  t0=$(now)
  (cd "$work/mod" && exec "$root/cmake/wine-run" "$exe" >/dev/null 2>&1) & pid=$!
  answer_no
  wait "$pid" || true
  t1=$(now)
  secs=$(echo "$t1 - $t0" | bc -l)
}
linux_pass() {
  rm -rf "$work/mod"; mkdir -p "$work/mod"
  local t0 t1
  t0=$(now)
  "$linux" -n -C "$work/mod" --index-url "$relayed/$1.idx" >/dev/null 2>&1 || true
  t1=$(now)
  secs=$(echo "$t1 - $t0" | bc -l)
}
check_small() {
  for f in "$work"/srv/small/*; do
    cmp -s "$f" "$work/mod/$(basename "$f")" || { echo "$2 left $(basename "$f") wrong"; exit 1; }
  done
}
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
least() { printf '%s\n' "$@" | sort -g | head -1; }
all_w=(); all_l=(); all_w0=(); all_l0=()
for round in $(seq "$rounds"); do
  wine_pass small; check_small small Quellwind.exe; w=$secs
  linux_pass small; check_small small quellwind; l=$secs
  wine_pass none; w0=$secs
  linux_pass none; l0=$secs
  printf '  round %d: Quellwind.exe %.2f s (start and end alone %.2f), quellwind %.2f s (start and end alone %.2f)\n' \
    "$round" "$w" "$w0" "$l" "$l0"
  all_w+=("$w"); all_l+=("$l"); all_w0+=("$w0"); all_l0+=("$l0")
done
# ratio W W0 L L0: the passes' own times against each other.
ratio() { echo "($1 - $2) / ($3 - $4)" | bc -l; }
for kind in least median; do
  w=$($kind "${all_w[@]}"); l=$($kind "${all_l[@]}"); w0=$($kind "${all_w0[@]}"); l0=$($kind "${all_l0[@]}")
  printf '200-file pass over %d ms (%s of %d rounds): Quellwind.exe under Wine %.2f s, quellwind %.2f s; start and end alone %.2f s and %.2f s; the passes alone %.2f s and %.2f s, ratio %.2f (goal 2)\n' \
    "$rtt" "$kind" "$rounds" "$w" "$l" "$w0" "$l0" "$(echo "$w - $w0" | bc -l)" "$(echo "$l - $l0" | bc -l)" \
    "$(ratio "$w" "$w0" "$l" "$l0")"
done
