"""End-to-end tests of the network economy of the terminal program: one connection
per pass, archives, the index and its signature revalidated instead of fetched,
broken downloads resumed, and a cache folder that cannot be used changing nothing but
the bytes fetched. Run from e2e.py, whose helpers they use."""

import os
import random

import __main__ as h

CACHE = ".quellwind/cache"
ETAG = '"r1"'
DATE = "Tue, 03 Jun 2025 10:00:00 GMT"


def release():
    rng = random.Random(5)
    return {
        "maps.zip": h.make_zip({"maps/one.map": rng.randbytes(40000),
                                "maps/two.map": rng.randbytes(30000)}),
        "movie.bin": rng.randbytes(600000),
        "readme.txt": b"read me\n",
    }


def publish(suite, files, break_movie_at=None):
    routes, _ = suite.publish(files, etag=ETAG, last_modified=DATE)
    for path, route in routes.items():
        if path.endswith("/movie.bin"):
            route.break_at = break_movie_at
            # A break that persists: every try of the pass breaks at the same place,
            # so the pass's own resumes give up and the next start resumes.
            route.ranges = break_movie_at is None
    return routes


def mod_files(mod):
    return {k: v for k, v in h.read_tree(mod, leftovers=True).items()
            if not k.startswith(".quellwind/")}


def test_archives_revalidated_and_broken_downloads_resumed(suite):
    files = release()
    mod = suite.folder("mod")
    cut = len(files["movie.bin"]) * 6 // 10
    publish(suite, files, break_movie_at=cut)
    code, _, err = suite.run(mod)
    h.check(code == 1, "a broken download ends the first pass with 1, not %d" % code)
    h.check(b"An error occurred while downloading the file, Error:" in err,
            "the break is told: %r" % err)
    h.check("movie.bin" not in mod_files(mod), "no broken movie.bin in the mod folder")
    kept = os.listdir(os.path.join(mod, CACHE))
    h.check(len(kept) == 4, "archive copy and partial with their records: %r" % kept)

    # The player deletes an item of the archive; the next start restores it.
    os.remove(os.path.join(mod, "maps", "one.map"))
    publish(suite, files)
    code, out, err = suite.run(mod)
    h.check(code == 0, "second pass: %d %r" % (code, err))
    h.check(mod_files(mod) == h.installed(files), "the mod folder is the release")
    h.check(suite.server.body_bytes == len(files["movie.bin"]) - cut,
            "only the rest of movie.bin is fetched: %d of %d bytes"
            % (suite.server.body_bytes, len(files["movie.bin"])))
    h.check(suite.server.connections == 1,
            "one connection for the pass: %d" % suite.server.connections)
    h.check(b"Unchanged on the server: using the kept copy" in out, "304 told: %r" % out[-600:])
    h.check(b"Resuming the file after 351.6 KB" in out, "resume told: %r" % out[-600:])
    heads = {path: head for path, head in suite.server.heads}
    archive_head = next(head for path, head in heads.items() if path.endswith("/maps.zip"))
    h.check(archive_head.get("If-None-Match") == ETAG, "revalidated: %r" % archive_head)
    # The same names as the Windows program gives them.
    kept = sorted(os.listdir(os.path.join(mod, CACHE)))
    h.check(kept == ["a-f605f3c3417e9daf", "a-f605f3c3417e9daf.meta"],
            "the archive's copy alone is kept: %r" % kept)

    # A release without the archive: its copy goes.
    del files["maps.zip"]
    publish(suite, files)
    code, _, err = suite.run(mod)
    h.check(code == 0, "third pass: %d %r" % (code, err))
    h.check(os.listdir(os.path.join(mod, CACHE)) == [], "the cache is empty")


def test_unusable_cache_folder_changes_nothing_but_the_bytes(suite):
    files = release()
    mod = suite.folder("mod")
    with open(os.path.join(mod, ".quellwind"), "wb") as blocker:
        blocker.write(b"in the way")
    cut = len(files["movie.bin"]) // 2
    publish(suite, files, break_movie_at=cut)
    code, _, _ = suite.run(mod)
    h.check(code == 1, "the break fails the first pass: %d" % code)
    publish(suite, files)
    code, _, err = suite.run(mod)
    h.check(code == 0, "second pass: %d %r" % (code, err))
    h.check(mod_files(mod) == dict(h.installed(files), **{".quellwind": b"in the way"}),
            "the mod folder is the release, the blocker untouched")
    h.check(suite.server.body_bytes == len(files["maps.zip"]) + len(files["movie.bin"]),
            "archive and movie fetched whole: %d" % suite.server.body_bytes)


def test_unchanged_signed_release_costs_no_body(suite):
    """The signed program's second start with nothing changed: index, signature and
    archive are asked for against their kept copies and come back 304; at most 1 KB
    of body in all (none, in fact), and index and signature still leave the mod
    folder."""
    import e2e_trust
    files = release()
    routes, index = e2e_trust.publish_signed(suite, files)
    for number, route in enumerate(routes.values()):
        route.etag = '"e%d"' % number
        route.last_modified = DATE
    mod = suite.folder("mod")
    code, _, err = suite.run_program(suite.signed_program, mod)
    h.check(code == 0, "first pass: %d %r" % (code, err))
    first = suite.server.body_bytes
    h.check(first >= len(index) + sum(len(body) for body in files.values()),
            "the first start fetches everything: %d" % first)
    suite.server.take_requests()
    code, _, err = suite.run_program(suite.signed_program, mod)
    h.check(code == 0, "second pass: %d %r" % (code, err))
    second = suite.server.body_bytes - first
    h.check(second <= 1024, "second start: %d body bytes (at most 1024)" % second)
    h.check(second == 0, "second start: %d body bytes, none expected" % second)
    asked = suite.server.take_requests()
    h.check(sorted(asked[:2]) == ["/index.idx", e2e_trust.SIGNATURE]
            and asked[2:] == ["/release/maps.zip"],
            "second start asked for %r" % asked)
    heads = suite.server.heads[-len(asked):]
    for (path, head), route in zip(heads, (routes[p] for p in asked)):
        h.check(head.get("If-None-Match") == route.etag, "%s revalidated: %r" % (path, head))
    h.check(mod_files(mod) == h.installed(files), "the mod folder is the release")
    e2e_trust.check_clean(mod, "second start")
    kept = os.listdir(os.path.join(mod, CACHE))
    h.check(len(kept) == 6, "archive, index and signature with their records: %r" % kept)


TESTS = [test_archives_revalidated_and_broken_downloads_resumed,
         test_unchanged_signed_release_costs_no_body,
         test_unusable_cache_folder_changes_nothing_but_the_bytes]
