#!/usr/bin/env python3
"""End-to-end tests of the terminal program `quellwind` (its test build, whose index
URL is http://127.0.0.1:PORT/index.idx) and of `quellwind-index`.

Each test makes a release, publishes it through quellwind-index on a loopback server,
makes a mod folder in a temporary folder and runs the real binary there, answering the
question on standard input. Standard library only."""

import argparse
import fcntl
import io
import os
import pty
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server import Route, UpdateServer  # noqa: E402

QUESTION = b"Quellwind: (Re)Create Desktop Icons for Painkiller Shortcuts (Recommended)"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def make_zip(items):
    """A zip archive with folder items, as `zip -r` makes them."""
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as archive:
        folders = set()
        for name in sorted(items):
            parts = name.split("/")[:-1]
            for i in range(1, len(parts) + 1):
                folder = "/".join(parts[:i]) + "/"
                if folder not in folders:
                    folders.add(folder)
                    item = zipfile.ZipInfo(folder)
                    item.external_attr = (0o40755 << 16) | 0x10  # Unix folder mode
                    archive.writestr(item, b"")
            item = zipfile.ZipInfo(name)
            item.external_attr = 0o100644 << 16
            item.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(item, items[name])
    return data.getvalue()


def write_tree(folder, files):
    for name, body in files.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(body)


def is_leftover(name):
    """Temporary and backup files a stopped pass may leave: the installer's .tmp and .bak
    names, and the zip reader's item files (.qwpart, .qwpart1, ...)."""
    base = os.path.basename(name)
    return base.endswith(".tmp") or ".bak" in base or re.search(r"\.qwpart\d*$", base) is not None


def read_tree(folder, leftovers=False):
    """Every file below `folder` by its '/' path; temporary and backup files only when
    asked for."""
    tree = {}
    for base, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            rel = os.path.relpath(path, folder).replace(os.sep, "/")
            if leftovers or not is_leftover(rel):
                with open(path, "rb") as f:
                    tree[rel] = f.read()
    return tree


def installed(release):
    """What a mod folder holds once `release` is installed: plain files as they are,
    archives unpacked in their place."""
    result = {}
    for name, body in release.items():
        if ".zip" in name:
            with zipfile.ZipFile(io.BytesIO(body)) as archive:
                for info in archive.infolist():
                    if not info.is_dir():
                        result[info.filename] = archive.read(info)
        else:
            result[name] = body
    return result


class Suite:
    def __init__(self, args):
        self.program = os.path.abspath(args.program)
        self.indexer = os.path.abspath(args.indexer)
        self.port = args.port
        self.root = tempfile.mkdtemp(prefix="quellwind-e2e-")
        self.server = UpdateServer(self.port)
        self.counter = 0
        self.home = self.folder("home")
        os.makedirs(os.path.join(self.home, "Desktop"))

    def close(self):
        self.server.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def folder(self, name):
        self.counter += 1
        path = os.path.join(self.root, "%02d-%s" % (self.counter, name))
        os.makedirs(path)
        return path

    def env(self, home=None):
        env = {k: v for k, v in os.environ.items()
               if k.lower() not in ("http_proxy", "https_proxy", "all_proxy")}
        env["no_proxy"] = env["NO_PROXY"] = "127.0.0.1,localhost"
        home = home or self.home
        env["HOME"] = home
        env["XDG_CONFIG_HOME"] = os.path.join(home, ".config")
        env.pop("TERM", None)
        return env

    def index_of(self, release_dir, base=None):
        base = base or "http://127.0.0.1:%d/release" % self.port
        done = subprocess.run([self.indexer, release_dir, base], capture_output=True, timeout=30)
        return done

    def publish(self, release, **route_options):
        """Writes `release` into a folder, indexes it with quellwind-index and serves
        it; returns the routes (URL path -> Route) and the index text."""
        folder = self.folder("release")
        write_tree(folder, release)
        done = self.index_of(folder)
        check(done.returncode == 0, "quellwind-index failed: %r" % done.stderr)
        lines = done.stdout.split(b"\n")
        check(lines[0] == b"QUELLWIND_HEADER", "index header: %r" % lines[0])
        routes = {"/index.idx": Route(done.stdout)}
        prefix = b"http://127.0.0.1:%d" % self.port
        for i in range(1, len(lines) - 2, 3):
            url, local, size = lines[i], lines[i + 1], lines[i + 2]
            name = local.decode("utf-8").replace("\\", "/")
            check(url.startswith(prefix), "URL %r" % url)
            check(int(size) == len(release[name]), "size of %s" % name)
            routes[url[len(prefix):].decode("ascii")] = Route(release[name], **route_options)
        self.server.set_routes(routes)
        return routes, done.stdout

    def start(self, mod, answer=b"n\n", home=None):
        process = subprocess.Popen([self.program], cwd=mod, env=self.env(home),
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        output = {"out": b"", "err": b""}

        def pump(stream, key):
            for chunk in iter(lambda: stream.read1(4096), b""):
                output[key] += chunk

        readers = [threading.Thread(target=pump, args=(process.stdout, "out"), daemon=True),
                   threading.Thread(target=pump, args=(process.stderr, "err"), daemon=True)]
        for reader in readers:
            reader.start()
        if answer is not None:
            process.stdin.write(answer)
        process.stdin.close()
        return process, output, readers

    def finish(self, process, output, readers, timeout=90):
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            raise Failure("quellwind did not end within %d s; output:\n%s" %
                          (timeout, output["out"].decode("latin-1")))
        for reader in readers:
            reader.join(10)
        return process.returncode, output["out"], without_traces(output["err"])

    def run(self, mod, answer=b"n\n", home=None):
        return self.finish(*self.start(mod, answer, home))


# Debug builds (the sanitizer preset) also write developer traces to standard
# error, one "Tag(line) : text" line each; what the user is told is the rest.
TRACE_LINE = re.compile(rb"^[A-Za-z]\w*\(\d+\) : .*(\n|$)", re.MULTILINE)


def without_traces(err):
    return TRACE_LINE.sub(b"", err)


def wait_for(condition, seconds, what):
    end = time.time() + seconds
    while time.time() < end:
        if condition():
            return
        time.sleep(0.02)
    raise Failure("timed out waiting for " + what)


# ---------------------------------------------------------------------------- tests

def test_question_answers(suite):
    """y / yes in any case with blanks is Yes (five links on the desktop); anything
    else, an empty line or the end of input is No."""
    release = {"readme.txt": b"hello\n"}
    suite.publish(release)
    cases = [(b"y\n", True), (b" YES \n", True), (b"Yes", True), (b"\tyEs\r\n", True),
             (b"n\n", False), (b"no\n", False), (b"\n", False), (b"", False),
             (b"yess\n", False), (b"y es\n", False), (b"ja\n", False)]
    for answer, yes in cases:
        home = suite.folder("home")
        desktop = os.path.join(home, "Desktop")
        os.makedirs(desktop)
        mod = suite.folder("mod")
        write_tree(mod, release)
        code, out, err = suite.run(mod, answer, home)
        check(code == 0, "answer %r: exit %d, %r" % (answer, code, err))
        check(QUESTION in out, "answer %r: the question was not shown: %r" % (answer, out))
        links = sorted(n for n in os.listdir(desktop) if n.endswith(".lnk"))
        if yes:
            check(len(links) == 5, "answer %r: links %r" % (answer, links))
            for name in links:
                with open(os.path.join(desktop, name), "rb") as f:
                    header = f.read(4)
                check(header == b"L\0\0\0", "%s is no shell link" % name)
            check("Play Brakkel Mod.lnk" in links, "links %r" % links)
        else:
            check(links == [], "answer %r wrote links %r" % (answer, links))


def full_release():
    return {
        "readme.txt": b"Demo mod 1.1\n" * 20,
        "changes.txt": b"1.1 new weapons\n1.0 first\n",
        "LScripts/mod.lua": b"-- start-up 1.1\n",
        "LScripts/Weapons/stakegun.lua": b"Stakegun = { damage = 120 }\n",
        "Data/empty.dat": b"",
        "Data/big file.bin": bytes(range(256)) * 300,
        "maps.zip": make_zip({"Maps/DM_One/info.txt": b"arena one\n",
                              "Maps/DM_One/layout.txt": b"spawn 0 0\n" * 50,
                              "Docs/maps.txt": b"maps\n"}),
    }


def old_mod_folder(suite, release):
    """A mod folder with a current file, an out-of-date one, missing ones, a stale
    loader script and a file of the player's own."""
    mod = suite.folder("mod")
    write_tree(mod, {
        "readme.txt": release["readme.txt"],                  # current
        "changes.txt": b"1.0 first\n",                         # out of date
        "LScripts/mod.lua": b"-- start-up 1.0, a longer old version\n",
        "LScripts/loader.lua": b"-- stale\n",                  # removed at start
        "config.ini": b"player's own\n",                       # not listed
        "Data/keep.txt": b"kept\n",
    })
    os.makedirs(os.path.join(mod, "LScripts", "Weapons"))  # stakegun.lua missing
    return mod


def expected_after(mod_before, release):
    expected = {k: v for k, v in mod_before.items() if k != "LScripts/loader.lua"}
    expected.update(installed(release))
    return expected


def test_full_update_then_nothing_again(suite):
    """Every kind of entry in one pass; a second pass fetches only the index and the
    archive, which is unpacked at every start by design."""
    release = full_release()
    routes, _ = suite.publish(release)
    mod = old_mod_folder(suite, release)
    before = read_tree(mod)
    code, out, err = suite.run(mod)
    check(code == 0, "exit %d, stderr %r, output %r" % (code, err, out[-3000:]))
    tree = read_tree(mod, leftovers=True)
    check(tree == expected_after(before, release),
          "mod folder differs: %r" % sorted(set(tree.items()) ^ set(expected_after(before, release).items())))
    fetched = suite.server.take_requests()
    check("/release/readme.txt" not in fetched, "current file fetched: %r" % fetched)
    check(len(fetched) == 1 + 6, "requests %r" % fetched)
    check(b"stakegun.lua from 127.0.0.1" in out, "source line missing: %r" % out)
    check(b"Quellwind - 100% of big%20file.bin Completed" in out or
          b"Quellwind - 100% of big file.bin Completed" in out, "caption missing: %r" % out)

    code, out, err = suite.run(mod)
    check(code == 0, "second run: exit %d, %r" % (code, err))
    fetched = suite.server.take_requests()
    check(fetched == ["/index.idx", "/release/maps.zip"], "second run fetched %r" % fetched)
    check(read_tree(mod, leftovers=True) == tree, "second run changed the mod folder")


def test_ctrl_c_cancels_one_transfer(suite):
    """Ctrl-C during a slow transfer cancels that entry only: the file stays as it
    was, and the next entry is still installed."""
    slow_body = b"N" * 400000
    release = {"a-slow.bin": slow_body, "b-next.txt": b"next\n"}
    routes, _ = suite.publish(release)
    routes["/release/a-slow.bin"].mode = "slow"
    routes["/release/a-slow.bin"].delay = 0.05
    mod = suite.folder("mod")
    write_tree(mod, {"a-slow.bin": b"old version\n"})
    process, output, readers = suite.start(mod)
    wait_for(routes["/release/a-slow.bin"].streaming.is_set, 30, "the slow transfer")
    process.send_signal(signal.SIGINT)
    code, out, err = suite.finish(process, output, readers)
    check(b"Aborting transfer" in out, "no abort shown: %r" % out[-2000:])
    check(code == 1, "exit %d after a cancelled entry, %r" % (code, err))
    tree = read_tree(mod, leftovers=True)
    check(tree.get("a-slow.bin") == b"old version\n", "cancelled file touched")
    check(tree.get("b-next.txt") == b"next\n", "next entry not installed: %r" % sorted(tree))
    check(not tree.get("a-slow.bin.tmp"), "partial download left with content")


def test_second_ctrl_c_ends_at_once(suite):
    """A second Ctrl-C while the transfer is aborting ends the program at once: status
    130, nothing further touched."""
    release = {"a-stalled.bin": b"S" * 100000, "b-next.txt": b"next\n"}
    routes, _ = suite.publish(release)
    routes["/release/a-stalled.bin"].mode = "stall"
    mod = suite.folder("mod")
    write_tree(mod, {"a-stalled.bin": b"old version\n"})
    process, output, readers = suite.start(mod)
    wait_for(routes["/release/a-stalled.bin"].streaming.is_set, 30, "the stalled transfer")
    # The server sent 4096 of 100000 bytes and stalls. Only once the caption reads 4 %
    # has the worker taken all of them; it then waits for more and cannot notice the
    # abort, so the transfer is still aborting when the second Ctrl-C comes. (With bytes
    # still buffered it would notice at once and the whole run could end before.)
    wait_for(lambda: b"4% of a-stalled.bin" in output["out"], 30, "all sent bytes read")
    process.send_signal(signal.SIGINT)
    wait_for(lambda: b"Aborting transfer" in output["out"], 30, "\"Aborting transfer\"")
    process.send_signal(signal.SIGINT)
    code, out, err = suite.finish(process, output, readers, timeout=15)
    suite.server.go_on.set()
    check(code == 130, "exit %d after the second Ctrl-C" % code)
    tree = read_tree(mod, leftovers=True)
    check(tree.get("a-stalled.bin") == b"old version\n", "stalled file touched")
    check("b-next.txt" not in tree, "went on after the second Ctrl-C")


class Terminal:
    """The program on a pseudo-terminal of its own (its controlling terminal)."""

    def __init__(self, suite, mod):
        env = suite.env()
        env["TERM"] = "xterm"
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                os.chdir(mod)
                os.execve(suite.program, [suite.program], env)
            finally:
                os._exit(127)
        self.text = b""
        self.ended = False
        self.reader = threading.Thread(target=self._pump, daemon=True)
        self.reader.start()

    def _pump(self):
        while True:
            try:
                chunk = os.read(self.fd, 4096)
            except OSError:
                return
            if not chunk:
                return
            self.text += chunk

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if not self.ended:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        self.reader.join(5)
        os.close(self.fd)

    def expect(self, text, seconds=30):
        wait_for(lambda: text in self.text, seconds, repr(text))

    def type(self, keys):
        os.write(self.fd, keys)

    def wait(self, seconds=60):
        end = time.time() + seconds
        while True:
            done, status = os.waitpid(self.pid, os.WNOHANG)
            if done:
                self.ended = True
                self.reader.join(5)
                return os.waitstatus_to_exitcode(status)
            check(time.time() < end, "quellwind did not end on a terminal")
            time.sleep(0.05)


def test_login_on_terminal(suite):
    """A server that answers 401: the view steps aside, the login is typed on the
    terminal (password unseen), and the download goes through."""
    release = {"locked.txt": b"members only\n"}
    routes, _ = suite.publish(release)
    routes["/release/locked.txt"].login = "player:s3cret"
    mod = suite.folder("mod")
    with Terminal(suite, mod) as terminal:
        terminal.expect(QUESTION)
        terminal.type(b"n\r")
        terminal.expect(b"User name: ")
        terminal.type(b"player\r")
        terminal.expect(b"Password: ")
        terminal.type(b"s3cret\r")
        code = terminal.wait()
    check(code == 0, "exit %d after the login; screen %r" % (code, terminal.text[-1500:]))
    check(b"s3cret" not in terminal.text, "the password was shown")
    check(read_tree(mod, leftovers=True) == release, "mod folder %r" % read_tree(mod, True))


def test_terminal_block_and_esc(suite):
    """On a terminal: the question is typed, the block is redrawn in place with the
    bar, time-left and rate lines, and Esc cancels the transfer like Ctrl-C."""
    release = {"a-slow.bin": b"T" * 400000, "b-next.txt": b"next\n"}
    routes, _ = suite.publish(release)
    slow = routes["/release/a-slow.bin"]
    slow.mode, slow.delay = "slow", 0.05
    mod = suite.folder("mod")
    write_tree(mod, {"a-slow.bin": b"old version\n"})
    terminal = Terminal(suite, mod)
    with terminal:
        terminal.expect(QUESTION)
        terminal.type(b"n\r")
        wait_for(slow.streaming.is_set, 30, "the slow transfer")
        wait_for(lambda: b"KB/Sec" in terminal.text or b"Bytes/Sec" in terminal.text, 30,
                 "the rate line")
        terminal.type(b"\x1b")
        terminal.expect(b"Aborting transfer")
        code = terminal.wait()
    text = terminal.text
    check(code == 1, "exit %r after Esc" % code)
    check(b"\x1b[6A" in text, "the block is not redrawn in place")
    check(b"[#" in text and b"Estimated time left: " in text, "bar or time-left line missing")
    check(b"a-slow.bin from 127.0.0.1" in text, "source line missing")
    tree = read_tree(mod, leftovers=True)
    check(tree.get("a-slow.bin") == b"old version\n", "cancelled file touched")
    check(tree.get("b-next.txt") == b"next\n", "next entry not installed")


def test_failing_servers_and_exit_status(suite):
    """Each ending with its exit status: 0 all current, 1 an entry not brought up to
    date, 2 no usable index. Failures are told on standard error."""
    release = {"one.txt": b"one\n", "two.txt": b"two two\n"}

    def prepare(change):
        routes, index = suite.publish(release)
        change(routes, index)
        mod = suite.folder("mod")
        write_tree(mod, {"one.txt": b"old one\n"})
        return mod

    def index_status(code):
        return lambda routes, index: routes.__setitem__(
            "/index.idx", Route(b"error\n", mode="status", status=code))

    def entry_status(code):
        return lambda routes, index: routes.__setitem__(
            "/release/one.txt", Route(b"error\n", mode="status", status=code))

    def truncated(routes, index):
        routes["/release/one.txt"] = Route(b"one\n", mode="short")

    def index_text(text):
        return lambda routes, index: routes.__setitem__("/index.idx", Route(text))

    cases = [
        ("all fine", lambda r, i: None, 0, {"one.txt": b"one\n", "two.txt": b"two two\n"}, False),
        ("index answers 500", index_status(500), 2, {"one.txt": b"old one\n"}, True),
        ("index answers 404", index_status(404), 2, {"one.txt": b"old one\n"}, True),
        ("wrong header", index_text(b"quellwind_header\n"), 2,
         {"one.txt": b"old one\n", "index.idx": b"quellwind_header\n"}, False),
        ("header alone", index_text(b"QUELLWIND_HEADER\n"), 0,
         {"one.txt": b"old one\n", "index.idx": b"QUELLWIND_HEADER\n"}, False),
        ("an entry answers 500", entry_status(500), 1,
         {"one.txt": b"old one\n", "two.txt": b"two two\n"}, True),
        ("an entry's body ends early", truncated, 1,
         {"one.txt": b"old one\n", "two.txt": b"two two\n"}, True),
    ]
    for name, change, status, files, told in cases:
        mod = prepare(change)
        code, out, err = suite.run(mod)
        check(code == status, "%s: exit %d, expected %d; %r" % (name, code, status, err))
        check(read_tree(mod) == files, "%s: mod folder %r" % (name, read_tree(mod)))
        check(bool(err.strip()) == told, "%s: standard error %r" % (name, err))

    # A temporary name that cannot be created: the message of the dialog's error box.
    mod = prepare(lambda routes, index: None)
    os.makedirs(os.path.join(mod, "one.txt.tmp"))
    code, out, err = suite.run(mod)
    check(code == 1, "blocked temporary name: exit %d" % code)
    check(b"Quellwind: An error occured while opening the file to be downloaded, Error:" in err,
          "blocked temporary name: standard error %r" % err)
    check(read_tree(mod) == {"one.txt": b"old one\n", "two.txt": b"two two\n"},
          "blocked temporary name: mod folder %r" % read_tree(mod))

    # No server at all.
    suite.server.close()
    try:
        mod = suite.folder("mod")
        write_tree(mod, {"one.txt": b"old\n"})
        code, out, err = suite.run(mod)
        check(code == 2, "no server: exit %d" % code)
        check(b"Quellwind: " in err, "no server: standard error %r" % err)
        check(read_tree(mod) == {"one.txt": b"old\n"}, "no server: mod folder changed")
    finally:
        suite.server = UpdateServer(suite.port)


def test_index_tool_round_trip(suite):
    """The tool's index, served, brings an empty mod folder (with the release's
    folders) to the release's exact content; unsafe names are refused."""
    release = {
        "readme.txt": b"r\n",
        "a b/c d/e f.txt": b"spaces\n",
        "Data/100% sure&more=1+1#x.txt": b"reserved characters\n",
        "Data/caf\u00e9.txt": b"utf-8 name\n",
        "Data/zero.dat": b"",
        "Data/Deep/er/still.txt": b"deep\n" * 1000,
    }
    routes, index = suite.publish(release)
    lines = index.decode("utf-8").split("\n")
    names = lines[2::3]
    check("a b\\c d\\e f.txt" in names, "local names use '\\': %r" % names)
    check(any("a%20b/c%20d/e%20f.txt" in url for url in lines[1::3]), "URLs %r" % lines[1::3])
    check(any("100%25%20sure%26more%3D1%2B1%23x.txt" in url for url in lines[1::3]),
          "reserved characters not encoded: %r" % lines[1::3])
    mod = suite.folder("mod")
    for name in release:
        os.makedirs(os.path.join(mod, os.path.dirname(name)), exist_ok=True)
    code, out, err = suite.run(mod)
    check(code == 0, "round trip: exit %d, %r" % (code, err))
    check(read_tree(mod, leftovers=True) == release, "round trip: %r" % sorted(read_tree(mod, True)))

    refused = [("line\nfeed.txt", b"a line feed"), ("carriage\rreturn.txt", b"carriage return"),
               ("back\\slash.txt", b"backslash"), ("c:olon.txt", b"':'"),
               ("index.idx", b"index.idx")]
    for name, reason in refused:
        folder = suite.folder("bad-release")
        write_tree(folder, {"good.txt": b"g\n", name: b"x\n"})
        done = suite.index_of(folder)
        check(done.returncode == 1, "%r: exit %d" % (name, done.returncode))
        check(done.stdout == b"", "%r: an index was written anyway" % name)
        check(b"refusing" in done.stderr and reason in done.stderr,
              "%r: message %r" % (name, done.stderr))
    done = suite.index_of(suite.folder("empty"), "ftp://example")
    check(done.returncode == 2 and b"base URL" in done.stderr, "bad base URL: %r" % done.stderr)


def test_killed_at_any_moment(suite, moments=24):
    """The program killed (SIGKILL) at many moments of a full update, then run again
    normally: the mod folder always ends equal to the release (leftover temporary and
    backup files aside), and at the kill no good file is damaged."""
    release = full_release()
    release["Data/more.bin"] = b"M" * 60000
    release["Data/last.txt"] = b"last\n"
    routes, _ = suite.publish(release)

    def pace(slow):
        for path, route in routes.items():
            route.mode = "slow" if slow and path != "/index.idx" else "ok"
            route.chunk, route.delay = 4096, 0.04

    template = old_mod_folder(suite, release)
    before = read_tree(template)
    expected = expected_after(before, release)
    plain_names = {n for n in release if ".zip" not in n} | set(before)
    archive_items = set(installed({"maps.zip": release["maps.zip"]}))

    # How long one slow pass takes, to spread the kills across it.
    pace(True)
    mod = suite.folder("mod")
    shutil.copytree(template, mod, dirs_exist_ok=True)
    started = time.time()
    code, _, err = suite.run(mod)
    duration = time.time() - started
    check(code == 0 and read_tree(mod) == expected, "slow pass failed: %d %r" % (code, err))

    killed = 0
    for i in range(moments):
        moment = duration * (i + 0.5) / moments
        pace(True)
        mod = suite.folder("kill")
        shutil.copytree(template, mod, dirs_exist_ok=True)
        process, output, readers = suite.start(mod)
        time.sleep(moment)
        process.send_signal(signal.SIGKILL)
        code, _, _ = suite.finish(process, output, readers)
        killed += code == -signal.SIGKILL
        # At the kill: every plain file is its old or its new version, or absent.
        tree = read_tree(mod)
        for name in plain_names:
            if name in tree and name not in archive_items:
                good = {before.get(name), expected.get(name), release.get(name)}
                check(tree[name] in good, "killed at %.2fs: %s damaged" % (moment, name))
        check(tree.get("config.ini") == before["config.ini"], "the player's own file touched")
        pace(False)
        code, _, err = suite.run(mod)
        check(code == 0, "run after a kill at %.2fs: exit %d, %r" % (moment, code, err))
        check(read_tree(mod) == expected,
              "after a kill at %.2fs the mod folder differs: %r" %
              (moment, sorted(k for k in set(read_tree(mod).items()) ^ set(expected.items()))))
        check(not os.path.exists(os.path.join(mod, "index.idx")), "index left after a full pass")
        # The archive is unpacked again on every run, which reclaims the item files
        # that a kill during unpacking left behind.
        parts = sorted(n for n in read_tree(mod, leftovers=True) if re.search(r"\.qwpart\d*$", n))
        check(not parts, "item files left after the run that followed a kill at %.2fs: %r" %
              (moment, parts))
    # Nearly every moment must have met a running program.
    check(killed >= moments * 3 // 4, "only %d of %d kills met a running program" %
          (killed, moments))
    print("  %d kills spread over a %.1f s pass, each repaired by the next run" %
          (killed, duration), flush=True)


TESTS = [test_question_answers, test_full_update_then_nothing_again,
         test_ctrl_c_cancels_one_transfer, test_second_ctrl_c_ends_at_once,
         test_terminal_block_and_esc, test_login_on_terminal,
         test_failing_servers_and_exit_status, test_index_tool_round_trip,
         test_killed_at_any_moment]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--indexer", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("tests", nargs="*", help="names of tests to run (default: all)")
    args = parser.parse_args()

    # Suites of several build folders share the port: one at a time.
    lock = open(os.path.join(tempfile.gettempdir(), "quellwind-e2e-%d.lock" % args.port), "w")
    fcntl.flock(lock, fcntl.LOCK_EX)

    suite = Suite(args)
    failed = 0
    try:
        for test in TESTS:
            if args.tests and test.__name__ not in args.tests:
                continue
            started = time.time()
            try:
                test(suite)
                print("PASS %s (%.1f s)" % (test.__name__, time.time() - started), flush=True)
            except Exception as error:  # report every test, not just the first failure
                failed += 1
                print("FAIL %s: %s" % (test.__name__, error), flush=True)
                if not isinstance(error, Failure):
                    traceback.print_exc()
    finally:
        suite.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
