#!/usr/bin/env bash
# Fuzzes the zip reader for MINUTES minutes (default 5) under AddressSanitizer and
# UndefinedBehaviorSanitizer: arbitrary bytes go to Open, GetEntryInfo and
# ExtractToFile, which extract every item the archive claims into a scratch folder.
# An input that takes longer than a few seconds is a finding (a hang), as is a
# crash or a write outside the scratch folder. Runs at low priority.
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

# Seeds, written here: archives as Info-ZIP's zip writes them (deflated, stored,
# zip64 records, zip64 records for input read from a pipe, data descriptors when
# writing to a pipe, an encrypted item), one from Python's zipfile with zip64
# records, one whose zip64 end record claims 2^63 items, and one whose extra
# fields hold 1 to 3 bytes of alignment padding.
corpus=$scratch/corpus
mkdir -p "$corpus" "$scratch/src/maps/sub" "$scratch/run"
(
  cd "$scratch/src"
  printf 'hello hello hello hello\n' > a.txt
  head -c 3000 /dev/urandom > b.bin
  printf 'level\n' > maps/sub/l.txt
  zip -q -r "$corpus/deflated.zip" .
  zip -q -0 -r "$corpus/stored.zip" a.txt maps
  zip -q -fz -r "$corpus/zip64.zip" .
  printf 'piped data piped data\n' | zip -q -fz "$corpus/zip64-stdin.zip" -
  zip -q -r - . | cat > "$corpus/descriptors.zip"
  zip -q -P secret "$corpus/encrypted.zip" a.txt
)
python3 - "$corpus" <<'PY'
import struct, sys, zipfile, zlib

corpus = sys.argv[1]
with zipfile.ZipFile(f"{corpus}/python-zip64.zip", "w", zipfile.ZIP_DEFLATED) as z:
    with z.open("big.txt", "w", force_zip64=True) as f:
        f.write(b"forced zip64 " * 100)
    z.writestr("maps/small.txt", "small")

def archive(items, count=None):
    """items: (name, data, local extra, central extra); stored. count: a zip64
    end record claiming that many items."""
    out, central = b"", b""
    for name, data, local_extra, central_extra in items:
        crc, offset = zlib.crc32(data), len(out)
        out += struct.pack("<IHHHIIIIHH", 0x04034B50, 20, 0, 0, 0x5A2C6000, crc,
                           len(data), len(data), len(name), len(local_extra))
        out += name + local_extra + data
        central += struct.pack("<IHHHHIIIIHHHHHII", 0x02014B50, 0x0314, 20, 0, 0,
                               0x5A2C6000, crc, len(data), len(data), len(name),
                               len(central_extra), 0, 0, 0, 0o100644 << 16, offset)
        central += name + central_extra
    start = len(out)
    out += central
    n = len(items) if count is None else count
    if count is not None:
        record = len(out)
        out += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, n, n,
                           len(central), start)
        out += struct.pack("<IIQI", 0x07064B50, 0, record, 1)
        return out + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF,
                                 0xFFFFFFFF, 0xFFFFFFFF, 0)
    return out + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, n, n, len(central), start, 0)

with open(f"{corpus}/absurd-count.zip", "wb") as f:
    f.write(archive([(b"a.txt", b"alpha\n", b"", b"")], count=2**63))
with open(f"{corpus}/padded.zip", "wb") as f:
    f.write(archive([(b"p%d.txt" % n, b"padded %d\n" % n, b"\0" * n, b"\0" * n)
                     for n in (1, 2, 3)]))
PY

cd "$scratch/run"
TMPDIR="$scratch/run" nice -n 19 "$build/tests/zip/zip_fuzz" "$corpus" \
  -max_total_time=$((minutes * 60)) -max_len=65536 -timeout=5 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$root/build/zip-fuzz/"
