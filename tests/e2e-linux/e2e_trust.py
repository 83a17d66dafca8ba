"""End-to-end tests of signed releases and checked files: the signed test build
`quellwind-e2e-signed` (its key pair in the build folder's test-keys/) and the
unsigned one, against releases that quellwind-index and Debian's minisign sign.
Run from e2e.py, whose helpers they use."""

import os
import re
import subprocess

import __main__ as h
from server import Route

SIGNATURE = "/index.idx.minisig"
OWN = ".quellwind/"


def run_tool(command, what):
    done = subprocess.run(command, capture_output=True, timeout=60, stdin=subprocess.DEVNULL)
    h.check(done.returncode == 0, "%s failed: %r %r" % (what, done.stdout, done.stderr))
    return done


def mod_files(mod):
    """The mod folder without Quellwind's own files."""
    return {k: v for k, v in h.read_tree(mod, leftovers=True).items() if not k.startswith(OWN)}


def entries_of(index):
    """(url path, local name) of each record, up to the empty line that ends the list."""
    lines = index.split(b"\n")
    found = []
    for i in range(1, len(lines) - 2, 3):
        if not lines[i]:
            break
        found.append((lines[i], lines[i + 1].decode("utf-8").replace("\\", "/")))
    return found


DEFAULT = object()


def publish_signed(suite, release, signer="quellwind", release_number=None, edit=None,
                   key=None, expires=None, channel=DEFAULT, mirrors=()):
    """Indexes `release` with its manifest and serves index and signature. signer:
    "quellwind" (quellwind-index --sign), "minisign" (prehashed), "minisign-legacy"
    (minisign -l), or None (no signature). `edit` changes the index text before it is
    signed. The index names the signed program's channel unless `channel` names
    another or is None. `mirrors` are quellwind-index's --mirror values
    (PREFIX=MIRROR). Returns the routes and the index text."""
    if channel is DEFAULT:
        channel = suite.signed_channel
    key = key or os.path.join(suite.keys, "test.key")
    folder = suite.folder("release")
    h.write_tree(folder, release)
    out = os.path.join(suite.folder("out"), "index.idx")
    command = [suite.indexer, "-o", out]
    if release_number is not None:
        command += ["--release", str(release_number)]
    if expires is not None:
        command += ["--expires", str(expires)]
    if channel is not None:
        command += ["--channel", channel]
    for mirror in mirrors:
        command += ["--mirror", mirror]
    if signer == "quellwind" and edit is None:
        command += ["--sign", key]
    command += [folder, "http://127.0.0.1:%d/release" % suite.port]
    run_tool(command, "quellwind-index")
    with open(out, "rb") as f:
        index = f.read()
    if edit is not None:
        index = edit(index)
        with open(out, "wb") as f:
            f.write(index)
    if signer in ("minisign", "minisign-legacy") or (signer == "quellwind" and edit is not None):
        legacy = ["-l"] if signer == "minisign-legacy" else []
        run_tool(["minisign", "-S", "-s", key, "-m", out, "-x", out + ".minisig"] + legacy,
                 "minisign -S")
    routes = {"/index.idx": Route(index)}
    if signer is not None:
        with open(out + ".minisig", "rb") as f:
            routes[SIGNATURE] = Route(f.read())
    prefix = b"http://127.0.0.1:%d" % suite.port
    for url, name in entries_of(index):
        routes[url[len(prefix):].decode("ascii")] = Route(release[name])
    suite.server.set_routes(routes)
    return routes, index


def check_clean(mod, name):
    tree = h.read_tree(mod, leftovers=True)
    for leftover in ("index.idx", "index.idx.minisig"):
        h.check(leftover not in tree, "%s: %s left in the mod folder" % (name, leftover))
    tmp = [n for n in tree if n.endswith(".tmp")]
    h.check(not tmp, "%s: temporary files left: %r" % (name, tmp))


RELEASE = {"readme.txt": b"Signed mod 2.0\n" * 10, "LScripts/mod.lua": b"-- signed 2.0\n",
           "maps.zip": h.make_zip({"Maps/one.txt": b"arena\n"})}
OLD = {"readme.txt": b"old readme\n", "LScripts/mod.lua": b"-- old\n"}


def test_signed_release_installs(suite):
    """A release signed by minisign (both algorithms) or by quellwind-index installs;
    the tool's signature verifies with minisign -V; index and signature are gone after
    the pass, and the next start reads no current file again."""
    for signer in ("minisign", "minisign-legacy", "quellwind"):
        routes, index = publish_signed(suite, RELEASE, signer)
        h.check(b"QUELLWIND_MANIFEST 1\nrelease " in index, "%s: no manifest" % signer)
        if signer == "quellwind":
            out = suite.folder("verify")
            with open(os.path.join(out, "index.idx"), "wb") as f:
                f.write(index)
            with open(os.path.join(out, "index.idx.minisig"), "wb") as f:
                f.write(routes[SIGNATURE].body)
            done = run_tool(["minisign", "-V", "-p", os.path.join(suite.keys, "test.pub"), "-m",
                             os.path.join(out, "index.idx")], "minisign -V")
            h.check(b"Signature and comment signature verified" in done.stdout, done.stdout)
        mod = suite.folder("mod")
        h.write_tree(mod, OLD)
        code, out, err = suite.run_program(suite.signed_program, mod)
        h.check(code == 0, "%s: exit %d, %r" % (signer, code, err))
        h.check(err.strip() == b"", "%s: standard error %r" % (signer, err))
        h.check(mod_files(mod) == h.installed(RELEASE), "%s: mod folder %r" % (signer, mod_files(mod)))
        check_clean(mod, signer)
        fetched = suite.server.take_requests()
        # The signature may come while the index does: the two first, in either order.
        h.check(sorted(fetched[:2]) == ["/index.idx", SIGNATURE],
                "%s: fetched %r" % (signer, fetched))
        code, out, err = suite.run_program(suite.signed_program, mod)
        h.check(code == 0, "%s second run: exit %d, %r" % (signer, code, err))
        fetched = suite.server.take_requests()
        h.check(sorted(fetched[:2]) == ["/index.idx", SIGNATURE]
                and fetched[2:] == ["/release/maps.zip"],
                "%s second run fetched %r" % (signer, fetched))


def flip(data, at):
    changed = bytearray(data)
    changed[at] ^= 1
    return bytes(changed)


def test_signed_refusals(suite):
    """Each way an update can fail its checks changes nothing, says which it was, and
    ends with status 2; index and signature are deleted."""
    other = suite.folder("other-key")
    run_tool(["minisign", "-G", "-W", "-p", os.path.join(other, "o.pub"), "-s",
              os.path.join(other, "o.key")], "minisign -G")

    def tamper_index(routes, index):
        routes["/index.idx"].body = flip(index, len(index) - 3)

    def tamper_signature(routes, index):
        body = routes[SIGNATURE].body
        lines = body.split(b"\n")
        lines[1] = lines[1][:20] + (b"A" if lines[1][20:21] != b"A" else b"B") + lines[1][21:]
        routes[SIGNATURE].body = b"\n".join(lines)

    def drop_signature(routes, index):
        del routes[SIGNATURE]

    def garble_signature(routes, index):
        routes[SIGNATURE].body = b"<html>not here</html>\n"

    def no_manifest(index):
        return index[:index.index(b"\n\n") + 1]

    def expired(index):
        return re.sub(rb"\nexpires [^\n]*\n", b"\nexpires 2020-01-01T00:00:00Z\n", index)

    def no_expiry(index):
        return re.sub(rb"\nexpires [^\n]*\n", b"\n", index)

    what_to_do = b" Ask the mod's makers which program and update belong together."

    prefix = b"Quellwind: The update was refused: "
    unchanged = b" No files were changed."
    cases = [
        ("a changed byte in the index", {}, tamper_index,
         b"its signature does not match the update index, which may have been tampered with."),
        ("a changed byte in the signature", {}, tamper_signature,
         b"its signature does not match the update index, which may have been tampered with."),
        ("another key", {"key": os.path.join(other, "o.key")}, None,
         b"it was signed with a key this program does not trust."),
        ("no signature", {}, drop_signature, b"its signature could not be downloaded."),
        ("not a signature", {}, garble_signature, b"its signature file is damaged."),
        ("no manifest", {"edit": no_manifest, "signer": "minisign"}, None,
         b"its index has no list of file checksums."),
        ("an expired index", {"edit": expired, "signer": "minisign"}, None,
         b"its index expired on 2020-01-01 00:00:00 UTC. If your computer's date is right, "
         b"ask the mod's makers to publish the update again."),
        ("an index without expiry", {"edit": no_expiry, "signer": "minisign"}, None,
         b"its index has no expiry date, so an old copy of it could hide every later update. "
         b"Ask the mod's makers to publish it again with an expiry date."),
        ("an index of no channel", {"channel": None}, None,
         b"its index names no channel, and this program takes only updates of the channel "
         b"\"%s\"." % suite.signed_channel.encode() + what_to_do),
        ("an index of another channel", {"channel": "other"}, None,
         b"it is for the channel \"other\", and this program takes only updates of the "
         b"channel \"%s\"." % suite.signed_channel.encode() + what_to_do),
    ]
    for name, options, change, message in cases:
        routes, index = publish_signed(suite, RELEASE, **options)
        if change:
            change(routes, index)
        mod = suite.folder("mod")
        h.write_tree(mod, OLD)
        code, out, err = suite.run_program(suite.signed_program, mod)
        h.check(code == 2, "%s: exit %d, %r" % (name, code, err))
        h.check(prefix + message + unchanged in err, "%s: standard error %r" % (name, err))
        h.check(mod_files(mod) == OLD, "%s: mod folder %r" % (name, mod_files(mod)))
        check_clean(mod, name)
        fetched = suite.server.take_requests()
        h.check(all(p in ("/index.idx", SIGNATURE) for p in fetched),
                "%s: downloaded %r" % (name, fetched))

    # An older release after a newer one; the same one again is fine.
    mod = suite.folder("mod")
    h.write_tree(mod, OLD)
    publish_signed(suite, RELEASE, release_number=20270101000000)
    code, _, err = suite.run_program(suite.signed_program, mod)
    h.check(code == 0, "newer release: exit %d, %r" % (code, err))
    newer = mod_files(mod)
    older = dict(RELEASE, **{"readme.txt": b"an older readme\n"})
    publish_signed(suite, older, release_number=20261201000000)
    code, _, err = suite.run_program(suite.signed_program, mod)
    h.check(code == 2, "older release: exit %d" % code)
    h.check(prefix + b"it is release 20261201000000, older than release 20270101000000 "
            b"already installed here." + unchanged in err, "older release: %r" % err)
    h.check(mod_files(mod) == newer, "older release changed the mod folder")
    check_clean(mod, "older release")
    publish_signed(suite, RELEASE, release_number=20270101000000)
    code, _, err = suite.run_program(suite.signed_program, mod)
    h.check(code == 0, "the same release again: exit %d, %r" % (code, err))


def test_checked_files(suite):
    """With a manifest (signed or not): a served file whose bytes differ from its hash
    (same size) fails its entry, and the release installs as a unit, so no file
    changes: the same-size fix and the archive's item wait, staged, for the next start,
    which installs the whole release."""
    for program, signer in ((suite.signed_program, "quellwind"), (suite.program, None)):
        label = "signed" if signer else "unsigned with manifest"
        routes, index = publish_signed(suite, RELEASE, signer)
        served = routes["/release/LScripts/mod.lua"]
        served.body = served.body.replace(b"2.0", b"6.6")  # same size, other bytes
        mod = suite.folder("mod")
        # readme.txt: the released length, other content (a same-size fix to install).
        h.write_tree(mod, {"readme.txt": b"X" * len(RELEASE["readme.txt"]),
                           "LScripts/mod.lua": b"-- old\n"})
        code, out, err = suite.run_program(program, mod)
        h.check(code == 1, "%s: exit %d, %r" % (label, code, err))
        h.check(b"Quellwind: LScripts\\mod.lua was not updated: the downloaded file does not "
                b"match the update's checksum. The current file was kept." in err,
                "%s: standard error %r" % (label, err))
        h.check(b"was not installed: LScripts\\mod.lua does not match the update's checksum. "
                b"No file was changed.\n" in err, "%s: standard error %r" % (label, err))
        files = mod_files(mod)
        h.check(files.get("LScripts/mod.lua") == b"-- old\n", "%s: old file not intact" % label)
        h.check(files.get("readme.txt") == b"X" * len(RELEASE["readme.txt"]),
                "%s: the same-size fix was installed alone: %r" % (label, files.get("readme.txt")))
        h.check("Maps/one.txt" not in files, "%s: the archive was unpacked alone" % label)
        staged = sorted(n for n in files if n.endswith(".tmp"))
        h.check(staged == ["Maps/one.txt.tmp", "readme.txt.tmp"],
                "%s: staged files: %r" % (label, staged))
        # Served right, the entry is installed on the next start.
        served.body = RELEASE["LScripts/mod.lua"]
        code, out, err = suite.run_program(program, mod)
        h.check(code == 0, "%s, fixed server: exit %d, %r" % (label, code, err))
        h.check(mod_files(mod) == h.installed(RELEASE), "%s: %r" % (label, mod_files(mod)))
        check_clean(mod, label)
        # The three files switch in together; the terminal says when and when done.
        h.check(re.search(rb"\nInstalling release (\d+): 3 files\nRelease \1 installed\n", out),
                "%s: switch lines: %r" % (label, out[-600:]))


def test_password_protected_key(suite):
    """quellwind-index --sign opens a key minisign protected with a password (read from
    standard input, as minisign reads it), and writes nothing without one. (Each try of
    a password costs seconds: minisign protects keys with a costly scrypt.)"""
    folder = suite.folder("protected")
    key, pub = os.path.join(folder, "p.key"), os.path.join(folder, "p.pub")
    done = subprocess.run(["minisign", "-G", "-p", pub, "-s", key], input=b"s3cret\ns3cret\n",
                          capture_output=True, timeout=120)
    h.check(done.returncode == 0, "minisign -G: %r" % done.stderr)
    release = suite.folder("release")
    h.write_tree(release, {"a.txt": b"a\n"})
    for password, status in ((b"s3cret\n", 0), (b"", 2)):
        out = os.path.join(suite.folder("out"), "index.idx")
        done = subprocess.run([suite.indexer, "--sign", key, "-o", out, release, "http://x/y"],
                              input=password, capture_output=True, timeout=120)
        h.check(done.returncode == status, "password %r: exit %d, %r" %
                (password, done.returncode, done.stderr))
        if status == 0:
            run_tool(["minisign", "-V", "-p", pub, "-m", out], "minisign -V")
        else:
            h.check(not os.path.exists(out) and not os.path.exists(out + ".minisig"),
                    "password %r: files written" % password)
            h.check(b"password" in done.stderr, "password %r: %r" % (password, done.stderr))


def test_index_tool_keeps_off_the_runs_own_names(suite):
    """The tool refuses release files that would land on the signature's name or in
    the run's own folder .quellwind/."""
    for name, reason in (("index.idx.minisig", b"signature"), (".quellwind/state", b".quellwind"),
                         (".QuellWind/hashes", b".quellwind")):
        folder = suite.folder("bad-release")
        h.write_tree(folder, {"good.txt": b"g\n", name: b"x\n"})
        done = suite.index_of(folder)
        h.check(done.returncode == 1 and done.stdout == b"", "%r: exit %d" % (name, done.returncode))
        h.check(b"refusing" in done.stderr and reason in done.stderr, "%r: %r" % (name, done.stderr))


TESTS = [test_index_tool_keeps_off_the_runs_own_names, test_signed_release_installs, test_signed_refusals, test_checked_files,
         test_password_protected_key]
