#!/usr/bin/env bash
# A newcomer's first minutes: from a clone to the end of scripts/demo on a Debian system
# that has only the packages of priority required and important (and what they depend
# on), as a fresh installation does. Goal: 3 minutes on two cores.
#
# Needs root and changes nothing outside itself: it works in a private mount namespace,
# on an overlay of / whose upper layer is a tmpfs. There the dpkg database lists only
# those packages, the files of every other installed package are gone, apt's lists and
# caches are empty and the deb-src list scripts/setup adds is missing, so the packages,
# the lists and the zlib source are downloaded anew. It runs the checkout's HEAD (commit
# first). The machine's other work slows it down: compare its CPU times too.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "demo-bench: needs root (mount namespace, chroot)" >&2; exit 1; }
if [ -z "${QW_DEMO_BENCH_INSIDE:-}" ]; then
  QW_DEMO_BENCH_INSIDE=1 exec unshare -m --propagation private "$0" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quellwind-demo-bench.XXXXXX")
# Mounts end with the namespace; nothing is ever removed through them.
trap 'umount -R "$work" 2>/dev/null || true; rmdir "$work" 2>/dev/null || true' EXIT
mount -t tmpfs tmpfs "$work"
mkdir -p "$work/upper" "$work/overlay-work" "$work/root"
mount -t overlay overlay -o "lowerdir=/,upperdir=$work/upper,workdir=$work/overlay-work" "$work/root"
fresh="$work/root"
for d in proc sys dev dev/pts; do mount --rbind "/$d" "$fresh/$d"; done
mount -t tmpfs tmpfs "$fresh/tmp"

# The fresh system: the packages of priority required or important and their dependencies.
mapfile -t base < <(dpkg-query -W -f='${Package} ${Priority} ${db:Status-Abbrev}\n' |
  awk '($2 == "required" || $2 == "important") && $3 == "ii" { print $1 }')
apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts \
  --no-breaks --no-replaces --no-enhances "${base[@]}" 2>/dev/null |
  grep -v '^[ <]' | sort -u >"$work/fresh.txt"
python3 - "$fresh" "$work/fresh.txt" <<'EOF'
import glob, os, re, sys
root, keep = sys.argv[1], set(open(sys.argv[2]).read().split())
status = open("/var/lib/dpkg/status").read().split("\n\n")
kept = []
for block in status:
    name = re.search(r"^Package: (\S+)$", block, re.M)
    if not name or "Status: install ok installed" not in block:
        continue
    if name.group(1) in keep:
        kept.append(block)
        continue
    # Not on a fresh system: its files and its dpkg records go.
    for listing in glob.glob("/var/lib/dpkg/info/%s.list" % name.group(1)) + \
            glob.glob("/var/lib/dpkg/info/%s:*.list" % name.group(1)):
        for path in open(listing).read().splitlines():
            path = root + path
            if os.path.lexists(path) and not os.path.isdir(path):
                os.remove(path)
        for record in glob.glob(root + listing[:-len(".list")] + ".*"):
            os.remove(record)
open(root + "/var/lib/dpkg/status", "w").write("\n\n".join(kept).strip("\n") + "\n")
EOF
rm -rf "$fresh/var/lib/apt/lists/"* "$fresh/var/cache/apt/"*.bin "$fresh/var/cache/apt/archives/"*.deb
rm -f "$fresh/etc/apt/sources.list.d/quellwind-deb-src."*
echo "fresh system: $(wc -l <"$work/fresh.txt") packages"

git clone -q --no-checkout "$root" "$fresh/tmp/quellwind"
git -C "$fresh/tmp/quellwind" checkout -q "$(git -C "$root" rev-parse HEAD)"
echo "clone of $(git -C "$root" rev-parse --short HEAD); load average $(cut -d' ' -f1-3 /proc/loadavg)"
chroot "$fresh" /bin/bash -c '
  cd /tmp/quellwind
  TIMEFORMAT="%R s (CPU: %U s user, %S s system)"
  echo "scripts/setup --demo:"; time scripts/setup --demo >/dev/null
  echo "scripts/demo, setup done:"; time scripts/demo >/tmp/demo.log 2>&1
  grep -q "^== Done" /tmp/demo.log || { cat /tmp/demo.log; exit 1; }
'
echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
