"""End-to-end test of the terminal program against a hostile update server: endless
bodies, lying lengths, trickles and endless refusals, against the signed and the
unsigned build. Every row checks that the pass ends, with its exit status and what
it tells, and that the mod folder never held more than the listed sizes plus the caps
of index and signature. Run from e2e.py, whose helpers they use."""

import os
import time

import __main__ as h
import e2e_trust
from server import Route

MIB = 1024 * 1024
INDEX_CAP = 16 * MIB
SIGNATURE_CAP = 64 * 1024
# The pace the test builds are held to here: 1 KiB/s over 2 s.
LOW_SPEED = "1024 2"

RELEASE = {"a.txt": b"signed 9\n", "b.bin": bytes(range(256)) * 47}
OLD = {"a.txt": b"old a\n", "b.bin": b"old b\n"}

WRONG_SIZE = b"The file on the server does not have the expected size"
TIMED_OUT = b"Error:12002"
REFUSED = b"Failed to receive a valid HTTP response from the server"


def tree_bytes(folder):
    total = 0
    for top, _, names in os.walk(folder):
        for name in names:
            try:
                total += os.path.getsize(os.path.join(top, name))
            except OSError:  # gone meanwhile
                pass
    return total


def run_watched(suite, program, mod, seconds=60, args=()):
    """Runs `program` in `mod` with `args`, sampling the folder's bytes while it runs;
    returns the exit status, standard error and the most bytes seen."""
    saved, suite.program = suite.program, program
    try:
        process, output, readers = suite.start(mod, args=args)
    finally:
        suite.program = saved
    peak = 0
    deadline = time.time() + seconds
    while process.poll() is None and time.time() < deadline:
        peak = max(peak, tree_bytes(mod))
        time.sleep(0.02)
    code, _, err = suite.finish(process, output, readers, timeout=1)
    return code, err, max(peak, tree_bytes(mod))


def endless(status=200):
    return lambda routes: Route(b"endless ", mode="endless", status=status)


def trickled(path):
    return lambda routes: Route(routes[path].body, mode="slow", chunk=1, delay=0.5)


HOSTILE = [
    # name, path, the hostile route from the published ones, builds, exit, text
    ("endless index", "/index.idx", endless(), ("signed", "unsigned"), 2, WRONG_SIZE),
    ("index announced past its cap", "/index.idx",
     lambda routes: Route(routes["/index.idx"].body, mode="slow", delay=0, length=INDEX_CAP + 1),
     ("signed", "unsigned"), 2, WRONG_SIZE),
    ("endless signature", e2e_trust.SIGNATURE, endless(), ("signed",), 2, WRONG_SIZE),
    ("endless refusal of the index", "/index.idx", endless(401), ("signed", "unsigned"), 2,
     REFUSED),
    ("endless file", "/release/a.txt", endless(), ("signed", "unsigned"), 1, WRONG_SIZE),
    ("file announced at 10 GB", "/release/a.txt",
     lambda routes: Route(b"y" * MIB, mode="slow", delay=0, chunk=65536, length=10 << 30,
                          etag='"e1"'),
     ("signed", "unsigned"), 1, WRONG_SIZE),
    ("file shorter than listed", "/release/a.txt", lambda routes: Route(b"short"),
     ("signed", "unsigned"), 1, WRONG_SIZE),
    ("trickled index", "/index.idx", trickled("/index.idx"), ("signed", "unsigned"), 2,
     TIMED_OUT),
    ("trickled file", "/release/a.txt", trickled("/release/a.txt"), ("signed", "unsigned"), 1,
     TIMED_OUT),
    # About 3 KiB/s, for longer than the pace's window: slow but steady finishes.
    ("slow but steady file", "/release/b.bin",
     lambda routes: Route(RELEASE["b.bin"], mode="slow", chunk=768, delay=0.25),
     ("signed", "unsigned"), 0, None),
]


def test_hostile_server_is_bounded(suite):
    listed = sum(len(body) for body in RELEASE.values()) + sum(len(b) for b in OLD.values())
    # The own files of .quellwind/ (state, hash cache) are a few hundred bytes.
    bound = listed + INDEX_CAP + SIGNATURE_CAP + 16 * 1024
    programs = {"signed": suite.signed_program, "unsigned": suite.program}
    os.environ["QUELLWIND_TEST_LOW_SPEED"] = LOW_SPEED
    try:
        for name, path, hostile, builds, status, text in HOSTILE:
            for build in builds:
                row = "%s (%s)" % (name, build)
                routes, _ = e2e_trust.publish_signed(suite, RELEASE)
                routes[path] = hostile(routes)
                mod = suite.folder("mod")
                h.write_tree(mod, OLD)
                code, err, peak = run_watched(suite, programs[build], mod)
                h.check(code == status, "%s: exit %d, not %d: %r" % (row, code, status, err))
                h.check(peak <= bound, "%s: the mod folder held %d bytes" % (row, peak))
                if text is not None:
                    h.check(text in err, "%s: told %r" % (row, err))
                files = e2e_trust.mod_files(mod)
                hostile_name = path.rsplit("/", 1)[1]
                if status == 0:
                    h.check(files == h.installed(RELEASE), "%s: %r" % (row, sorted(files)))
                elif hostile_name in OLD:
                    h.check(files.get(hostile_name) == OLD[hostile_name],
                            "%s: %s changed" % (row, hostile_name))
                # A failed release keeps its other files staged for the next start, each
                # whole and as listed; nothing of the hostile answer stays.
                strays = [n for n in files
                          if n.endswith(".tmp") and files[n] != RELEASE.get(n[:-len(".tmp")])]
                h.check(not strays, "%s: %r" % (row, strays))
                h.check(hostile_name + ".tmp" not in files, "%s: %s.tmp kept" % (row, hostile_name))
                cache = os.path.join(mod, e2e_trust.OWN, "cache")
                h.check(tree_bytes(cache) <= len(RELEASE["b.bin"]),
                        "%s: the cache holds %d bytes" % (row, tree_bytes(cache)))
    finally:
        del os.environ["QUELLWIND_TEST_LOW_SPEED"]


# name, the name the link takes in the mod folder, whether the server has a.txt
LINKS = [
    ("at the temporary name", "a.txt.tmp", True),
    ("at the temporary name, the file missing on the server", "a.txt.tmp", False),
    ("at the file's own name", "a.txt", True),
    ("at the backup name", "a.txt.%d.bak" % len(OLD["a.txt"]), True),
]


def test_links_in_the_mod_folder_are_never_written_through(suite):
    """Whoever can put a symbolic link into the mod folder (another program, an archive
    unpacked by an older tool, a shared folder) never makes the pass write or truncate
    the file it points at; a linked folder is written as the player meant."""
    for name, link, served in LINKS:
        routes, _ = e2e_trust.publish_signed(suite, RELEASE)
        if not served:
            routes["/release/a.txt"] = Route(b"gone\n", status=404)
        mod = suite.folder("mod")
        outside = suite.folder("outside")
        victim = os.path.join(outside, "victim.txt")
        with open(victim, "wb") as f:
            f.write(b"the player's own file\n")
        h.write_tree(mod, OLD)
        if link == "a.txt":
            os.remove(os.path.join(mod, link))
        os.symlink(victim, os.path.join(mod, link))
        code, err, _ = run_watched(suite, suite.program, mod)
        with open(victim, "rb") as f:
            h.check(f.read() == b"the player's own file\n", "%s: the link's target changed" % name)
        h.check(code == (0 if served else 1), "%s: exit %d: %r" % (name, code, err))
        if served:
            h.check(not os.path.islink(os.path.join(mod, "a.txt")), "%s: a.txt is a link" % name)
            files = e2e_trust.mod_files(mod)
            h.check({k: v for k, v in files.items() if not os.path.islink(os.path.join(mod, k))}
                    == h.installed(RELEASE), "%s: %r" % (name, sorted(files)))



def test_busy_mirrors_cost_one_wait(suite):
    """Every file answers 503 with Retry-After: 5, on its server and on the 16 mirrors
    the manifest lists: the pass waits the server out once, then each file asks every
    place once at each of its runs (ahead, and again at its turn), and the pass ends
    with the old files."""
    release = dict(RELEASE, **{"c.txt": b"signed c\n"})
    old = dict(OLD, **{"c.txt": b"old c\n"})
    prefix = "http://127.0.0.1:%d/" % suite.port
    places = ["m%d/" % i for i in range(16)]
    busy = Route(b"busy\n", mode="status", status=503, headers={"Retry-After": "5"})
    # build, arguments, the most requests for files (17 places each)
    rows = [("signed", (), 5 * 17 + 3), ("unsigned", ("--jobs", "1"), 3 * 17 + 1)]
    programs = {"signed": suite.signed_program, "unsigned": suite.program}
    for build, args, most in rows:
        row = "%s %r" % (build, args)
        routes, _ = e2e_trust.publish_signed(
            suite, release, mirrors=[prefix + "release/=" + prefix + p for p in places])
        for name in release:
            for place in ["release/"] + places:
                routes["/" + place + name] = busy
        mod = suite.folder("mod")
        h.write_tree(mod, old)
        code, err, _ = run_watched(suite, programs[build], mod, args=args)
        h.check(code == 1, "%s: exit %d: %r" % (row, code, err))
        asked = [p for p in suite.server.take_requests() if not p.startswith("/index.idx")]
        h.check(3 * 17 + 1 <= len(asked) <= most, "%s: %d requests" % (row, len(asked)))
        h.check(e2e_trust.mod_files(mod) == old, "%s: %r" % (row, e2e_trust.mod_files(mod)))


TESTS = [test_hostile_server_is_bounded, test_links_in_the_mod_folder_are_never_written_through,
         test_busy_mirrors_cost_one_wait]
