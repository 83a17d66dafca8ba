#!/usr/bin/env bash
# The terminal program against a real web server over HTTPS: Debian's nginx
# (nginx-light: TLS, HTTP/2 offered by ALPN) behind bench/latency-relay.py (a round trip
# of RTT ms, default 20), serving a signed release of 200 small files, a 32 MiB pack
# (with its block map) and a stored archive of 300 items.
#  1. a first start in an empty mod folder against curl fetching the same URLs 8 at
#     once (-Z --parallel-max 8, HTTP/2 as negotiated; and forced to HTTP/1.1), with
#     the connections each used; goal: at most 1.1 times curl -Z, over one connection;
#  2. body bytes of a second start with nothing changed; goal: 0;
#  3. body bytes of a start that takes release 2, with 1 % of the pack rewritten;
#     goal: at most 3 % of the pack.
# The server's certificate is signed by an authority made for this run alone; the runs
# started here trust it (SSL_CERT_FILE for the program, --cacert for curl), nothing
# else does, and every certificate check stays on.
#   bench/https-bench.sh [RTT_MS] [ROUNDS] [OPTION]...
# (rounds of figure 1, default 5, medians count; options go to the program, --jobs 8)
set -euo pipefail
rtt=${1:-20}
rounds=${2:-5}
options=("${@:3}")
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/https-bench
nginx=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$nginx" ] || { echo "needs nginx (nginx-light; scripts/setup installs it)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/qw-https-bench.XXXXXX")
pids=()
cleanup() {
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A signing key for this build folder, kept (the program is built with its public key).
keys=$build/keys
if [ ! -f "$keys/bench.pub" ] || [ ! -f "$keys/bench.key" ]; then
  mkdir -p "$keys"
  minisign -G -W -f -p "$keys/bench.pub" -s "$keys/bench.key" >/dev/null
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELLWIND_TESTS=OFF \
  -DQUELLWIND_PUBLIC_KEY="$(sed -n 2p "$keys/bench.pub")" >/dev/null
cmake --build "$build" --target quellwind quellwind-index >/dev/null
program=$build/quellwind
indexer=$build/quellwind-index

# The throwaway authority and the server's certificate for 127.0.0.1.
pki=$work/pki
mkdir -p "$pki"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
  -subj "/CN=Quellwind bench CA" -keyout "$pki/ca.key" -out "$pki/ca.pem" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=127.0.0.1" \
  -keyout "$pki/server.key" -out "$pki/server.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
  >"$pki/server.ext"
openssl x509 -req -in "$pki/server.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key" \
  -CAcreateserial -days 2 -extfile "$pki/server.ext" -out "$pki/server.pem" 2>/dev/null

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
server_port=$(free_port)
relay_port=$(free_port)
srv=$work/srv
mkdir -p "$srv" "$work/nginx"
# Workers run as nobody when started as root: everything they serve is readable.
chmod 755 "$work"
cat >"$work/nginx.conf" <<EOF
worker_processes 1;
pid $work/nginx.pid;
error_log $work/nginx/error.log;
$( [ "$(id -u)" -eq 0 ] && echo "user nobody nogroup;" )
events { worker_connections 256; }
http {
  log_format bytes '\$connection \$server_protocol \$status \$body_bytes_sent \$request_uri';
  access_log $work/nginx/access.log bytes;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  default_type application/octet-stream;
  sendfile on;
  server {
    listen 127.0.0.1:$server_port ssl http2;
    ssl_certificate $pki/server.pem;
    ssl_certificate_key $pki/server.key;
    root $srv;
  }
}
EOF
python3 "$root/bench/latency-relay.py" --listen "$relay_port" --target "127.0.0.1:$server_port" \
  --rtt-ms "$rtt" --stats "$work/relay.stats" &
pids+=($!)
touch "$work/nginx/access.log"
"$nginx" -c "$work/nginx.conf" -p "$work/nginx" -e "$work/nginx/error.log"
url=https://127.0.0.1:$relay_port
for _ in $(seq 100); do
  curl -s -o /dev/null --cacert "$pki/ca.pem" "https://127.0.0.1:$server_port/" && break
  sleep 0.1
done

python3 - "$work" <<'PY'
import os, random, sys, zipfile
work = sys.argv[1]
release = f"{work}/release"
rng = random.Random(33)
os.makedirs(f"{release}/Small", exist_ok=True)
for i in range(200):
    with open(f"{release}/Small/file{i:03d}.dat", "wb") as out:
        out.write(rng.randbytes(1024 + rng.randrange(4096)))
os.makedirs(f"{release}/Data", exist_ok=True)
with open(f"{release}/Data/pack.pak", "wb") as out:
    out.write(rng.randbytes(32 << 20))
with zipfile.ZipFile(f"{release}/maps.zip", "w", zipfile.ZIP_STORED) as z:
    for i in range(300):
        z.writestr(zipfile.ZipInfo(f"Maps/item{i:03d}.dat", (2026, 1, 1, 0, 0, 0)),
                   rng.randbytes(2048 + 97 * i))
PY
# publish N: release N signed, served with its signature and block maps beside it.
publish() {
  rm -rf "$work/published"
  "$indexer" --sign "$keys/bench.key" --release "$1" --expires 2 -o "$work/published/index.idx" \
    "$work/release" "$url/release/" 2>/dev/null </dev/null
  rm -rf "$srv/release" "$srv/maps"
  # Timestamps kept: a file that did not change keeps its validators.
  cp -a "$work/release" "$srv/release"
  cp -r "$work/published/." "$srv/"
  chmod -R a+rX "$srv"
}
publish 1

now() { date +%s.%N; }
connections() { sleep 0.2; awk '{print $2}' "$work/relay.stats"; }
log_lines() { wc -l <"$work/nginx/access.log"; }
# body_bytes FROM_LINE: body bytes nginx sent in the requests logged after that line.
body_bytes() { tail -n "+$(($1 + 1))" "$work/nginx/access.log" | awk '{s += $4} END {print s + 0}'; }
protocols() { tail -n "+$(($1 + 1))" "$work/nginx/access.log" | awk '{print $2}' | sort | uniq -c | xargs; }
pass() {
  SSL_CERT_FILE=$pki/ca.pem ${WRAP:-} "$program" -n -C "$1" --index-url "$url/index.idx" "${options[@]}" >"$work/pass.log" 2>&1 ||
    { echo "pass failed: $(tail -3 "$work/pass.log")"; exit 1; }
}
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

curl_config=$work/curl.cfg
: >"$curl_config"
for path in index.idx index.idx.minisig $(cd "$srv" && find release -type f | sort); do
  echo "url = \"$url/$path\"" >>"$curl_config"
  echo "output = \"$work/curl/$path\"" >>"$curl_config"
done
fetch_curl() {
  rm -rf "$work/curl"
  curl -s --no-progress-meter --create-dirs --cacert "$pki/ca.pem" -Z --parallel-max 8 "$@" -K "$curl_config"
}

echo "link: round trip ${rtt} ms (bench/latency-relay.py), nginx $("$nginx" -v 2>&1 | sed 's|.*/||')"
: >"$work/ours"; : >"$work/curl2"; : >"$work/curl1"
for round in $(seq "$rounds"); do
  rm -rf "$work/mod"; mkdir -p "$work/mod"
  c0=$(connections); l0=$(log_lines); t0=$(now); pass "$work/mod"; t1=$(now); c1=$(connections)
  ours=$(echo "$t1 - $t0" | bc -l); ours_conns=$((c1 - c0)); ours_protocols=$(protocols "$l0")
  cmp -s "$work/mod/Data/pack.pak" "$work/release/Data/pack.pak" || { echo "the pack is wrong"; exit 1; }
  c0=$(connections); t0=$(now); fetch_curl; t1=$(now); c1=$(connections)
  theirs=$(echo "$t1 - $t0" | bc -l); curl_conns=$((c1 - c0))
  c0=$(connections); t0=$(now); fetch_curl --http1.1; t1=$(now); c1=$(connections)
  theirs1=$(echo "$t1 - $t0" | bc -l); curl1_conns=$((c1 - c0))
  printf '  round %d: quellwind %.2f s (%d connections; %s), curl -Z %.2f s (%d), curl -Z --http1.1 %.2f s (%d); ratio %.3f\n' \
    "$round" "$ours" "$ours_conns" "$ours_protocols" "$theirs" "$curl_conns" "$theirs1" \
    "$curl1_conns" "$(echo "$ours / $theirs" | bc -l)"
  echo "$ours" >>"$work/ours"; echo "$theirs" >>"$work/curl2"; echo "$theirs1" >>"$work/curl1"
  echo "$ours / $theirs" | bc -l >>"$work/ratios"
done
printf '1. first start: quellwind %.2f s, curl -Z %.2f s, curl -Z --http1.1 %.2f s (medians); ratio to curl -Z %.3f (median of the rounds; goal 1.1), quellwind over %d connection(s)\n' \
  "$(median <"$work/ours")" "$(median <"$work/curl2")" "$(median <"$work/curl1")" \
  "$(median <"$work/ratios")" "$ours_conns"

l0=$(log_lines)
pass "$work/mod"
printf '2. unchanged start: %d body bytes (goal 0) in %d requests\n' "$(body_bytes "$l0")" \
  "$(($(log_lines) - l0))"

python3 - "$work/release/Data/pack.pak" <<'PY'
import random, sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
at = len(data) // 3
data[at:at + len(data) // 100] = random.Random(34).randbytes(len(data) // 100)
open(path, "wb").write(data)
PY
publish 2
l0=$(log_lines)
pass "$work/mod"
cmp -s "$work/mod/Data/pack.pak" "$work/release/Data/pack.pak" || { echo "the delta left the pack wrong"; exit 1; }
pack_size=$(stat -c %s "$work/release/Data/pack.pak")
delta=$(body_bytes "$l0")
printf '3. release 2, 1 %% of the pack rewritten: %d body bytes, %.2f %% of the pack (goal 3; index and block map counted)\n' \
  "$delta" "$(echo "100 * $delta / $pack_size" | bc -l)"
