#!/usr/bin/env python3
"""Makes the signed release that the Windows end-to-end test serves: a small release,
its index with the manifest (URLs on the test port, the signed program's channel, an
expiry far off so a build folder's fixture stays fresh), and two signatures of that
index by Debian's minisign, one per algorithm.
Usage: make_signed_fixture.py OUT PORT KEY CHANNEL"""

import hashlib
import os
import subprocess
import sys

RELEASE = {
    "readme.txt": b"Signed by minisign, release 3\r\n" * 8,
    "LScripts\\mod.lua": b"-- signed mod script\r\n",
}


def main():
    out, port, key, channel = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    os.makedirs(os.path.join(out, "release"), exist_ok=True)
    index = b"QUELLWIND_HEADER\n"
    manifest = (b"QUELLWIND_MANIFEST 1\nrelease 3\nexpires 2099-01-01T00:00:00Z\nchannel %s\n"
                % channel.encode())
    for number, (name, body) in enumerate(sorted(RELEASE.items())):
        served = "file%d.bin" % number
        with open(os.path.join(out, "release", served), "wb") as f:
            f.write(body)
        index += b"http://127.0.0.1:%d/signed/%s\n%s\n%d\n" % (port, served.encode(),
                                                              name.encode(), len(body))
        manifest += b"sha256 %s %s\n" % (hashlib.sha256(body).hexdigest().encode(), name.encode())
    index += b"\n" + manifest
    path = os.path.join(out, "index.idx")
    with open(path, "wb") as f:
        f.write(index)
    for suffix, extra in ((".minisig", []), (".legacy.minisig", ["-l"])):
        subprocess.run(["minisign", "-S", "-s", key, "-m", path, "-x", path + suffix] + extra,
                       check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)


if __name__ == "__main__":
    main()
