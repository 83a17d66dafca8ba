"""End-to-end tests of keys that change: quellwind-index writes keys statements and
signs indexes with several keys, Debian's minisign checks what it wrote, and the
signed test build `quellwind-e2e-signed` (built with test-keys/test.pub as version 1)
follows a rotation and refuses the retired key. Run from e2e.py, whose helpers they
use."""

import os
import subprocess

import __main__ as h
from server import Route

OWN = ".quellwind/"
RELEASE = {"readme.txt": b"release signed by the new keys\n", "LScripts/mod.lua": b"-- new\n"}
OLD = {"readme.txt": b"old readme\n"}


def tool(suite, *args, stdin=b""):
    return subprocess.run([suite.indexer, *args], input=stdin, capture_output=True, timeout=60)


def make_key(folder, name):
    pub, key = os.path.join(folder, name + ".pub"), os.path.join(folder, name + ".key")
    done = subprocess.run(["minisign", "-G", "-W", "-p", pub, "-s", key], capture_output=True,
                          timeout=60, stdin=subprocess.DEVNULL)
    h.check(done.returncode == 0, "minisign -G: %r" % done.stderr)
    return pub, key


def minisign_verifies(pub, path):
    done = subprocess.run(["minisign", "-V", "-p", pub, "-m", path], capture_output=True,
                          timeout=60, stdin=subprocess.DEVNULL)
    return done.returncode == 0, done.stdout


def index_release(suite, signers, keys_dir=None, release_number=None):
    """Indexes RELEASE signed by `signers` (secret key files) under the keys folder
    `keys_dir`; returns the tool's run and the index's path."""
    folder = suite.folder("release")
    h.write_tree(folder, RELEASE)
    out = os.path.join(suite.folder("out"), "index.idx")
    command = ["--channel", suite.signed_channel, "-o", out]
    if release_number is not None:
        command += ["--release", str(release_number)]
    for key in signers:
        command += ["--sign", key]
    if keys_dir:
        command += ["--keys", keys_dir]
    return tool(suite, *command, folder, "http://127.0.0.1:%d/release" % suite.port), out


def serve(suite, out, keys_dir):
    """Serves the index written to `out`, its signatures and release, and the keys
    folder's files beside the index."""
    routes = {}
    with open(out, "rb") as f:
        routes["/index.idx"] = Route(f.read())
    with open(out + ".minisig", "rb") as f:
        routes["/index.idx.minisig"] = Route(f.read())
    for name, body in RELEASE.items():
        routes["/release/" + name] = Route(body)
    for name in os.listdir(keys_dir):
        with open(os.path.join(keys_dir, name), "rb") as f:
            routes["/" + name] = Route(f.read())
    suite.server.set_routes(routes)


def mod_files(mod):
    return {k: v for k, v in h.read_tree(mod, leftovers=True).items() if not k.startswith(OWN)}


def test_keys_statements_by_the_tool(suite):
    """--keys-statement numbers the statements, writes one only when the version before
    and the new one both signed it, and its first signature verifies with minisign."""
    keys = suite.folder("keys")
    folder = suite.folder("maintainer")
    old_pub, old_key = os.path.join(suite.keys, "test.pub"), os.path.join(suite.keys, "test.key")
    new_pub, new_key = make_key(folder, "new")
    _, stranger_key = make_key(folder, "stranger")
    first = ["--keys-statement", "--key", new_pub, "--threshold", "1", "-o", keys]
    previous = ["--previous", old_pub, "--previous-threshold", "1"]
    refusals = [
        ("no version 1 named", first + ["--sign", old_key, "--sign", new_key], b"--previous"),
        ("signed by the new key only", first + previous + ["--sign", new_key],
         b"must be signed by the keys of version 1: 0 of the keys of version 1 sign"),
        ("signed by the old key only", first + previous + ["--sign", old_key],
         b"must be signed by its own keys: 0 of the keys of version 2 sign"),
        ("a stranger signs", first + previous + ["--sign", old_key, "--sign", stranger_key],
         b"is not one of version 1 or 2"),
        ("a threshold above the keys", ["--keys-statement", "--key", new_pub, "--threshold", "2",
                                        "-o", keys, "--sign", old_key, "--sign", new_key]
         + previous, b"the threshold 1 to their number"),
    ]
    for name, args, message in refusals:
        done = tool(suite, *args)
        h.check(done.returncode == 2, "%s: exit %d, %r" % (name, done.returncode, done.stderr))
        h.check(message in done.stderr and done.stderr.endswith(b"; nothing written\n"),
                "%s: %r" % (name, done.stderr))
        h.check(os.listdir(keys) == [], "%s: wrote %r" % (name, os.listdir(keys)))
    done = tool(suite, "--keys-statement", "--key", new_pub, "--threshold", "1", "release/",
                "-o", keys, "--sign", new_key)
    h.check(done.returncode == 64, "an operand: exit %d" % done.returncode)

    done = tool(suite, *(first + previous + ["--sign", old_key, "--sign", new_key]))
    h.check(done.returncode == 0, "statement: exit %d, %r" % (done.returncode, done.stderr))
    h.check(sorted(os.listdir(keys)) == ["keys-2.qwkeys", "keys-2.qwkeys.minisig"],
            "keys folder: %r" % os.listdir(keys))
    statement = os.path.join(keys, "keys-2.qwkeys")
    with open(statement, "rb") as f:
        text = f.read()
    with open(new_pub, "rb") as f:
        new_line = f.read().split(b"\n")[1]
    h.check(text == b"QUELLWIND_KEYS 1\nversion 2\nthreshold 1\nkey " + new_line + b"\n",
            "statement: %r" % text)
    # minisign reads the first signature (the old key's) and ignores the second.
    verified, _ = minisign_verifies(old_pub, statement)
    h.check(verified, "minisign -V of the first signature failed")
    verified, _ = minisign_verifies(new_pub, statement)
    h.check(not verified, "minisign -V checked another signature than the first")
    # Version 1 is named once; later statements follow the folder's newest.
    done = tool(suite, *(first + previous + ["--sign", old_key, "--sign", new_key]))
    h.check(done.returncode == 2 and b"already holds version 2" in done.stderr,
            "--previous again: %d %r" % (done.returncode, done.stderr))
    done = tool(suite, "--keys-statement", "--key", new_pub, "--key", old_pub, "--threshold", "2",
                "-o", keys, "--sign", new_key, "--sign", old_key)
    h.check(done.returncode == 0 and b"wrote version 3 of the keys (2 of 2 must sign)"
            in done.stderr, "version 3: %d %r" % (done.returncode, done.stderr))
    # A folder with a gap is refused, also for signing an index.
    os.remove(os.path.join(keys, "keys-2.qwkeys"))
    done, _ = index_release(suite, [new_key, old_key], keys)
    h.check(done.returncode == 2 and b"misses keys-2.qwkeys" in done.stderr,
            "a gap: %d %r" % (done.returncode, done.stderr))


def test_a_rotation_reaches_the_signed_program(suite):
    """The signed program follows version 2 of its keys from the index's folder once,
    takes releases the new key signs, and refuses the retired key from then on."""
    keys = suite.folder("keys")
    folder = suite.folder("maintainer")
    old_pub, old_key = os.path.join(suite.keys, "test.pub"), os.path.join(suite.keys, "test.key")
    new_pub, new_key = make_key(folder, "new")
    offline_pub, offline_key = make_key(folder, "offline")
    done = tool(suite, "--keys-statement", "--previous", old_pub, "--previous-threshold", "1",
                "--key", new_pub, "--key", offline_pub, "--threshold", "1", "--sign", old_key,
                "--sign", new_key, "-o", keys)
    h.check(done.returncode == 0, "statement: %r" % done.stderr)

    # The old key no longer counts for an index under version 2.
    done, _ = index_release(suite, [old_key], keys)
    h.check(done.returncode == 2 and b"is not one of the 2 keys of version 2" in done.stderr,
            "old key under version 2: %d %r" % (done.returncode, done.stderr))
    done, out = index_release(suite, [new_key, offline_key], keys, 20270101000000)
    h.check(done.returncode == 0, "index: %r" % done.stderr)
    verified, shown = minisign_verifies(new_pub, out)
    h.check(verified and b"\tkeys:2" in shown, "minisign -V of the index: %r" % shown)

    mod = suite.folder("mod")
    h.write_tree(mod, OLD)
    serve(suite, out, keys)
    code, _, err = suite.run_program(suite.signed_program, mod)
    h.check(code == 0, "rotation: exit %d, %r" % (code, err))
    h.check(mod_files(mod) == h.installed(RELEASE), "rotation: %r" % mod_files(mod))
    fetched = suite.server.take_requests()
    h.check("/keys-2.qwkeys" in fetched and "/keys-2.qwkeys.minisig" in fetched,
            "statement not fetched: %r" % fetched)
    with open(os.path.join(mod, ".quellwind", "keys"), "rb") as f:
        h.check(b"\nversion 2\n" in f.read(), "keys record")
    code, _, err = suite.run_program(suite.signed_program, mod)
    h.check(code == 0, "second start: exit %d, %r" % (code, err))
    fetched = suite.server.take_requests()
    h.check(not [p for p in fetched if p.startswith("/keys-")], "fetched again: %r" % fetched)

    # Each member signs with minisign itself, naming the version, and the files are
    # joined: taken as the tool's own.
    done, out = index_release(suite, [], None, 20270115000000)
    h.check(done.returncode == 0, "unsigned index: %r" % done.stderr)
    joined = b""
    for key in (offline_key, new_key):
        subprocess.run(["minisign", "-S", "-s", key, "-m", out, "-x", out + ".one", "-t",
                        "keys:2"], check=True, capture_output=True, stdin=subprocess.DEVNULL)
        with open(out + ".one", "rb") as f:
            joined += f.read()
    with open(out + ".minisig", "wb") as f:
        f.write(joined)
    serve(suite, out, keys)
    code, _, err = suite.run_program(suite.signed_program, mod)
    h.check(code == 0, "joined minisign signatures: exit %d, %r" % (code, err))

    # Whoever holds the old key signs a later release: refused, nothing changes.
    done, out = index_release(suite, [old_key], None, 20270201000000)
    h.check(done.returncode == 0, "index by the old key: %r" % done.stderr)
    serve(suite, out, keys)
    before = mod_files(mod)
    code, _, err = suite.run_program(suite.signed_program, mod)
    h.check(code == 2, "retired key: exit %d" % code)
    h.check(b"Quellwind: The update was refused: it was signed with a key that version 2 of the "
            b"mod's keys does not list, a retired key or one this program does not trust. No "
            b"files were changed." in err, "retired key: %r" % err)
    h.check(mod_files(mod) == before, "retired key changed the mod folder")


TESTS = [test_keys_statements_by_the_tool, test_a_rotation_reaches_the_signed_program]
