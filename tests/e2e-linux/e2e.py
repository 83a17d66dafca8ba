#!/usr/bin/env python3
"""End-to-end tests of the terminal program `quellwind` (its test build, whose index
URL is http://127.0.0.1:PORT/index.idx) and of `quellwind-index`.

Each test makes a release, publishes it through quellwind-index on a loopback server,
makes a mod folder in a temporary folder and runs the real binary there, answering the
question on standard input. Standard library only."""

import argparse
import errno
import fcntl
import io
import os
import pty
import re
import shutil
import signal
import socket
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
        self.signed_program = os.path.abspath(args.signed_program)
        self.keys = os.path.abspath(args.keys)
        self.signed_channel = args.signed_channel
        self.indexer = os.path.abspath(args.indexer)
        self.port = args.port
        self.build_dir = os.path.abspath(args.build_dir)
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

    def env(self, home=None, **locale):
        """The program's environment: English texts unless `locale` names other
        LANGUAGE, LC_ALL, LC_MESSAGES or LANG values."""
        env = {k: v for k, v in os.environ.items()
               if k.lower() not in ("http_proxy", "https_proxy", "all_proxy") and
               k not in ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG")}
        env["LANG"] = "C.UTF-8"
        env.update(locale)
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
        it without the manifest (the index as it was before there was one); returns the
        routes (URL path -> Route) and the index text."""
        folder = self.folder("release")
        write_tree(folder, release)
        done = self.index_of(folder)
        check(done.returncode == 0, "quellwind-index failed: %r" % done.stderr)
        end = done.stdout.find(b"\n\n")
        check(end > 0, "no manifest after the entry list: %r" % done.stdout[-300:])
        done.stdout = done.stdout[:end + 1]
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

    def start(self, mod, answer=b"n\n", home=None, args=(), keep_stdin=False, wrapper=(),
              locale=None):
        """Starts the program in `mod` with `args`, `answer` written to its standard
        input; that is closed at once unless `keep_stdin` (then a read would block until
        the program is finished with). `wrapper` goes before the program's path;
        `locale` holds locale variables for it (English without)."""
        process = subprocess.Popen([*wrapper, self.program, *args], cwd=mod,
                                   env=self.env(home, **(locale or {})),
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
        try:
            if answer is not None:
                process.stdin.write(answer)
                process.stdin.flush()
            if not keep_stdin:
                process.stdin.close()
        except BrokenPipeError:  # ended before reading anything, as it may
            pass
        return process, output, readers

    def finish(self, process, output, readers, timeout=90):
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            raise Failure("quellwind did not end within %d s; output:\n%s" %
                          (timeout, output["out"].decode("latin-1")))
        try:
            process.stdin.close()
        except BrokenPipeError:
            pass
        for reader in readers:
            reader.join(10)
        return process.returncode, output["out"], without_traces(output["err"])

    def run(self, mod, answer=b"n\n", home=None, args=(), keep_stdin=False, wrapper=(),
            timeout=90, locale=None):
        return self.finish(*self.start(mod, answer, home, args, keep_stdin, wrapper, locale),
                           timeout)

    def run_program(self, program, mod):
        """Another build of the program (the signed one), answering No."""
        saved, self.program = self.program, program
        try:
            return self.run(mod)
        finally:
            self.program = saved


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
    # One at a time, so every download shows its own lines.
    code, out, err = suite.run(mod, args=["--jobs", "1"])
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


def test_second_pass_in_the_same_folder(suite):
    """A second start while a pass updates the same folder ends at once: exit 2, the
    reason on standard error, nothing asked, fetched or changed; the first pass goes
    on. A pass killed in the middle leaves no lock behind. A later start removes what
    self-updates of the program left under backup names, and nothing else."""
    release = {"a-slow.bin": b"S" * 100000, "b-next.txt": b"next\n"}
    routes, _ = suite.publish(release)
    slow = routes["/release/a-slow.bin"]
    slow.mode, slow.chunk, slow.delay = "slow", 4096, 0.2  # some 5 s
    mod = suite.folder("mod")
    write_tree(mod, {"a-slow.bin": b"old version\n"})
    first = suite.start(mod)
    wait_for(slow.streaming.is_set, 30, "the slow transfer")
    requests = len(suite.server.requests)
    before = read_tree(mod, leftovers=True)
    code, out, err = suite.run(mod)
    check(code == 2, "second pass: exit %d, %r" % (code, err))
    check(err == b"Quellwind: Another Quellwind is updating this folder. Nothing was changed; "
          b"start it again when that one has finished.\n", "second pass said %r" % err)
    check(b"Desktop Icons" not in out, "the second pass asked the question: %r" % out)
    check(len(suite.server.requests) == requests, "the second pass fetched something")
    check(read_tree(mod, leftovers=True) == before, "the second pass changed the folder")
    code, _, err = suite.finish(*first)
    check(code == 0, "first pass: exit %d, %r" % (code, err))
    check(read_tree(mod) == release, "the first pass did not finish its work")
    check("lock" not in os.listdir(os.path.join(mod, ".quellwind")), "the lock stays after the pass")

    # Killed while it holds the lock; the next start is not stopped by it.
    slow.streaming.clear()
    write_tree(mod, {"a-slow.bin": b"old version\n"})
    process, output, readers = suite.start(mod)
    wait_for(slow.streaming.is_set, 30, "the slow transfer")
    process.send_signal(signal.SIGKILL)
    suite.finish(process, output, readers)
    slow.mode = "ok"
    program = os.path.basename(suite.program)
    leftovers = {program + ".1234.bak": b"old program", program.upper() + ".1234.bak.bak": b"x",
                 program + "..bak": b"unmeasured"}
    kept = {program + ".1234.bak.old": b"k", program + ".12a4.bak": b"k", "other.1234.bak": b"k",
            "Data/" + program + ".1234.bak": b"k", program + ".1234": b"k"}
    write_tree(mod, {**leftovers, **kept})
    code, _, err = suite.run(mod)
    check(code == 0, "pass after a killed one: exit %d, %r" % (code, err))
    tree = {name: body for name, body in read_tree(mod, leftovers=True).items()
            if not name.startswith(".quellwind/")}
    check(tree == {**release, **kept}, "after the pass: %r" % sorted(tree))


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
    """The tool's index, served, brings an empty mod folder to the release's exact
    content, folders and all; unsafe names are refused."""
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


def test_release_adds_folders(suite):
    """A file two folders deep that the player lacks is installed with its folders;
    where a file stands in a folder's place, that entry fails with the message of the
    dialog's error box and the other entries still install."""
    release = {"Maps/DM_Ruins/dm_ruins.mpk": b"ruins\n" * 100,
               "Docs/Guide/guide.txt": b"guide\n", "readme.txt": b"readme\n"}
    suite.publish(release)
    mod = suite.folder("mod")
    code, out, err = suite.run(mod)
    check(code == 0, "new folders: exit %d, %r" % (code, err))
    check(read_tree(mod, leftovers=True) == release,
          "new folders: mod folder %r" % sorted(read_tree(mod, True)))

    mod = suite.folder("mod")
    write_tree(mod, {"Maps": b"a file of the player's\n"})
    code, out, err = suite.run(mod)
    check(code == 1, "a file in the way: exit %d, %r" % (code, err))
    check(b"Quellwind: An error occured while opening the file to be downloaded, Error:" in err,
          "a file in the way: standard error %r" % err)
    expected = {"Maps": b"a file of the player's\n", "Docs/Guide/guide.txt": b"guide\n",
                "readme.txt": b"readme\n"}
    check(read_tree(mod, leftovers=True) == expected,
          "a file in the way: mod folder %r" % read_tree(mod, True))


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
        # At the kill: every plain file is its old or its new version; only one the
        # folder did not have yet may be absent.
        tree = read_tree(mod)
        for name in plain_names:
            if name in before and name in expected and name not in archive_items:
                check(name in tree, "killed at %.2fs: %s missing" % (moment, name))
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


def test_command_line_ends_before_touching(suite):
    """--help, --version and every usage error end before the pass: the right status,
    the text on the right stream, and the mod folder, the desktop and the server
    untouched (the answer "y" waits on standard input, the stale script in place)."""
    suite.publish({"one.txt": b"one\n"})
    built_in = b"http://127.0.0.1:%d/index.idx" % suite.port
    usage = b"see 'quellwind --help'"
    cases = [
        # (arguments, status, what standard output holds, what the one error line holds)
        (["--help"], 0, b"Usage: quellwind [OPTION]...", None),
        (["-h"], 0, b"Usage: quellwind [OPTION]...", None),
        (["--version"], 0, b"quellwind ", None),
        (["--bogus"], 64, None, b"unknown option '--bogus'"),
        (["-x"], 64, None, b"unknown option '-x'"),
        (["-yx"], 64, None, b"unknown option '-x'"),
        (["--index-url"], 64, None, b"option '--index-url' needs an argument"),
        (["-C"], 64, None, b"option '-C' needs an argument"),
        (["--directory"], 64, None, b"option '--directory' needs an argument"),
        (["--yes=1"], 64, None, b"option '--yes' takes no argument"),
        (["-n", "extra"], 64, None, b"unexpected argument 'extra'"),
        (["--yes", "--no"], 64, None, b"--yes and --no exclude each other"),
        (["--index-url", "ftp://127.0.0.1/index.idx"], 64, None, b"http:// or https://"),
        (["--index-url", "index.idx"], 64, None, b"http:// or https://"),
        (["--index-url="], 64, None, b"http:// or https://"),
        (["--index-url", "http://127.0.0.1/a b.idx"], 64, None, b"http:// or https://"),
        (["--help", "--bogus"], 64, None, b"unknown option '--bogus'"),
        (["--jobs", "0"], 64, None, b"--jobs needs a number from 1 to 16, not '0'"),
        (["--jobs=17"], 64, None, b"--jobs needs a number from 1 to 16, not '17'"),
        (["-j", "six"], 64, None, b"not 'six'"),
        (["--jobs"], 64, None, b"option '--jobs' needs an argument"),
        (["-C", "no such folder"], 66, None,
         b"cannot enter the folder 'no such folder': No such file or directory"),
        (["--directory=one.txt"], 66, None, b"cannot enter the folder 'one.txt': Not a directory"),
        (["-C", "LScripts", "-C", "LScripts"], 66, None, b"cannot enter the folder 'LScripts'"),
    ]
    for args, status, out_holds, err_holds in cases:
        home = suite.folder("home")
        os.makedirs(os.path.join(home, "Desktop"))
        mod = suite.folder("mod")
        write_tree(mod, {"LScripts/loader.lua": b"-- stale\n", "one.txt": b"old one\n"})
        before = read_tree(mod, leftovers=True)
        suite.server.take_requests()
        code, out, err = suite.run(mod, b"y\n", home, args, timeout=30)
        check(code == status, "%r: exit %d, expected %d; %r" % (args, code, status, err))
        if out_holds is not None:
            check(out_holds in out, "%r: standard output %r" % (args, out))
            check(err == b"", "%r: standard error %r" % (args, err))
        else:
            check(out == b"", "%r: standard output %r" % (args, out))
            check(err.startswith(b"quellwind: ") and err.count(b"\n") == 1 and
                  err.endswith(b"\n") and err_holds in err,
                  "%r: not the one line expected: %r" % (args, err))
            if status == 64:
                check(usage in err, "%r: no pointer to --help: %r" % (args, err))
        check(read_tree(mod, leftovers=True) == before, "%r: the mod folder changed" % args)
        check(sorted(os.listdir(mod)) == ["LScripts", "one.txt"], "%r: %r" % (args, os.listdir(mod)))
        check(os.listdir(os.path.join(home, "Desktop")) == [], "%r: the desktop changed" % args)
        check(suite.server.take_requests() == [], "%r: the server was asked" % args)

    code, out, err = suite.run(suite.folder("empty"), None, args=["--help"])
    for needed in [b"--index-url=URL", b"-C, --directory=DIR", b"-y, --yes", b"-n, --no",
                   b"--version", built_in, b"Exit status:", b"  64 ", b"  66 ", b"  130 "]:
        check(needed in out, "--help lacks %r: %r" % (needed, out))
    check(re.fullmatch(rb"quellwind \d+\.\d+\.\d+\n", suite.run(suite.folder("empty"), None,
                                                                args=["--version"])[1]),
          "--version is no version line")


def test_command_line_options_steer_the_pass(suite):
    """--yes and --no answer without reading standard input (it stays open); -C and
    --directory run the pass in another folder; --index-url fetches the index from
    there for this run instead of the built-in URL."""
    release = {"one.txt": b"one\n", "LScripts/mod.lua": b"-- mod\n"}
    routes, index = suite.publish(release)

    def mod_folder(parent=None):
        mod = os.path.join(parent, "mod") if parent else suite.folder("mod")
        write_tree(mod, {"LScripts/loader.lua": b"-- stale\n", "one.txt": b"old one\n"})
        return mod

    for args, links in [(["--yes"], 5), (["-y"], 5), (["--no"], 0), (["-n"], 0)]:
        home = suite.folder("home")
        desktop = os.path.join(home, "Desktop")
        os.makedirs(desktop)
        mod = mod_folder()
        # The opposite answer waits on a standard input that never ends: a program that
        # read it would take that answer, or wait until the time-out.
        opposite = b"n\n" if links else b"y\n"
        code, out, err = suite.run(mod, opposite, home, args, keep_stdin=True, timeout=30)
        check(code == 0, "%r: exit %d, %r" % (args, code, err))
        check(QUESTION + b" [y/N] " + (b"y\n" if links else b"n\n") in out,
              "%r: question and answer not shown: %r" % (args, out))
        found = [n for n in os.listdir(desktop) if n.endswith(".lnk")]
        check(len(found) == links, "%r: links %r" % (args, found))
        check(read_tree(mod) == release, "%r: mod folder %r" % (args, read_tree(mod)))

    for form in ("-C", "--directory", "--directory=", "-C twice"):
        parent = suite.folder("parent")
        mod = mod_folder(parent)
        elsewhere = suite.folder("elsewhere")
        args = {"-C": ["-C", mod], "--directory": ["--directory", mod],
                "--directory=": ["--directory=" + mod],
                "-C twice": ["-C", parent, "-C", "mod"]}[form]
        code, out, err = suite.run(elsewhere, b"n\n", args=args)
        check(code == 0, "%s: exit %d, %r" % (form, code, err))
        check(read_tree(mod) == release, "%s: mod folder %r" % (form, read_tree(mod)))
        check(os.listdir(elsewhere) == [], "%s: the current folder changed" % form)

    # The built-in index fails; the mirror serves the release.
    routes["/mirror/index.idx"] = Route(index)
    routes["/index.idx"] = Route(b"error\n", mode="status", status=500)
    suite.server.set_routes(routes)
    mirror = "http://127.0.0.1:%d/mirror/index.idx" % suite.port
    for args in (["--index-url", mirror], ["--index-url=" + mirror]):
        mod = mod_folder()
        code, out, err = suite.run(mod, b"n\n", args=args)
        check(code == 0, "%r: exit %d, %r" % (args, code, err))
        check(read_tree(mod) == release, "%r: mod folder %r" % (args, read_tree(mod)))
        fetched = suite.server.take_requests()
        check(fetched[0] == "/mirror/index.idx" and "/index.idx" not in fetched,
              "%r: fetched %r" % (args, fetched))
    mod = mod_folder()
    code, out, err = suite.run(mod, b"n\n")
    check(code == 2, "without --index-url: exit %d" % code)
    check(suite.server.take_requests() == ["/index.idx"], "without --index-url: wrong index")


def test_error_texts_describe_their_codes(suite):
    """A failed download tells the number and what it means: the system's words for
    an OS error (a file size limit stands in for a full disk), our own for the HTTP
    client's codes."""
    release = {"big.bin": b"B" * 300000, "small.txt": b"small\n"}
    suite.publish(release)
    mod = suite.folder("mod")
    write_tree(mod, {"big.bin": b"old big\n"})
    # The shell ignores SIGXFSZ for the program (ignored signals stay ignored across
    # exec), so writing past the limit fails with EFBIG instead of killing it.
    limit = ["sh", "-c", 'trap "" XFSZ; ulimit -f 200 && exec "$0" "$@"']
    code, out, err = suite.run(mod, b"n\n", wrapper=limit)
    check(code == 1, "file size limit: exit %d, %r" % (code, err))
    check(b"Quellwind: An error occurred while downloading the file, Error:%d (File too large)\n"
          % errno.EFBIG in err, "file size limit: standard error %r" % err)
    check(read_tree(mod, leftovers=True) == {"big.bin": b"old big\n", "small.txt": b"small\n"},
          "file size limit: mod folder %r" % sorted(read_tree(mod, leftovers=True)))

    # Nothing listening on the port.
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    mod = suite.folder("mod")
    code, out, err = suite.run(mod, b"n\n", args=["--index-url",
                                                   "http://127.0.0.1:%d/index.idx" % port])
    check(code == 2, "no server: exit %d" % code)
    check(b"Quellwind: An error occurred connecting to the server, Error:12029 "
          b"(Cannot connect to the server)\n" in err, "no server: standard error %r" % err)


def test_index_tool_command_line(suite):
    """quellwind-index --help goes to standard output with status 0; usage errors are
    one line on standard error with status 64, and no index is written. An index
    expires in 90 days unless told otherwise, and says so on standard error."""
    release = suite.folder("release")
    write_tree(release, {"a.txt": b"a\n"})
    base = "http://127.0.0.1/mod"
    day = 86400
    cases = [
        (["--help"], 0),
        (["-h"], 0),
        ([], 64),
        ([release], 64),
        ([release, base, "extra"], 64),
        (["--bogus", release, base], 64),
        (["--", release, base], 0),
        (["--expires", "0", release, base], 64),
        (["--expires", "7", release, base], 0),
        (["--channel", "beta-1.x_2", release, base], 0),
        (["--channel", "c" * 64, release, base], 0),
        (["--channel", "c" * 65, release, base], 64),
        (["--channel", "", release, base], 64),
        (["--channel", "two words", release, base], 64),
        (["--channel", "caf\u00e9", release, base], 64),
        (["--channel"], 64),
        (["--mirror", "http://127.0.0.1/mod/=https://m.example/pk/", release, base], 0),
        (["--mirror", "http://127.0.0.1/mod/", release, base], 64),
        (["--mirror", "http://127.0.0.1/mod/=ftp://m.example/", release, base], 64),
        (["--mirror", "=https://m.example/", release, base], 64),
    ]
    for args, status in cases:
        started = time.time()
        done = subprocess.run([suite.indexer, *args], capture_output=True, timeout=30)
        check(done.returncode == status, "%r: exit %d, %r" % (args, done.returncode, done.stderr))
        if args[:1] in (["--help"], ["-h"]):
            check(done.stdout.startswith(b"Usage: quellwind-index ") and done.stderr == b"",
                  "%r: %r %r" % (args, done.stdout, done.stderr))
        elif status == 64:
            check(done.stdout == b"" and done.stderr.startswith(b"quellwind-index: ") and
                  done.stderr.count(b"\n") == 1, "%r: %r %r" % (args, done.stdout, done.stderr))
        else:
            check(done.stdout.startswith(b"QUELLWIND_HEADER\n"), "%r: %r" % (args, done.stdout))
            days = int(args[1]) if args[0] == "--expires" else 90
            expires = re.search(rb"\nexpires (\d{4}-\d\d-\d\d)T[0-9:]{8}Z\n", done.stdout)
            check(expires, "%r: no expiry in %r" % (args, done.stdout))
            # The day of the run, whichever side of midnight it fell.
            dates = {time.strftime("%Y-%m-%d", time.gmtime(t + days * day)).encode()
                     for t in (started, time.time())}
            when = expires.group(1)
            check(when in dates, "%r: expires %r, not %r" % (args, when, dates))
            check(done.stderr == b"quellwind-index: the index expires on " + when +
                  b" (UTC); publish a new one before then\n", "%r: %r" % (args, done.stderr))
            channel = args[1].encode() if args[0] == "--channel" else None
            check((b"\nchannel " + channel + b"\n" in done.stdout) if channel
                  else b"\nchannel " not in done.stdout, "%r: channel in %r" % (args, done.stdout))
            mirror = args[1].replace("=", " ", 1).encode() if args[0] == "--mirror" else None
            check((b"\nmirror " + mirror + b"\n" in done.stdout) if mirror
                  else b"\nmirror " not in done.stdout, "%r: mirror in %r" % (args, done.stdout))


def test_installed_manual_pages(suite):
    """cmake --install puts both programs and their manual pages in place; the pages
    format without warnings and name every option and exit status that --help names."""
    prefix = suite.folder("prefix")
    done = subprocess.run(["cmake", "--install", suite.build_dir, "--prefix", prefix],
                          capture_output=True, timeout=120)
    check(done.returncode == 0, "cmake --install: %r" % done.stderr)
    env = dict(os.environ, LC_ALL="C", MANWIDTH="100")
    for program in ("quellwind", "quellwind-index"):
        binary = os.path.join(prefix, "bin", program)
        page = os.path.join(prefix, "share", "man", "man1", program + ".1")
        check(os.access(binary, os.X_OK), "%s not installed" % binary)
        check(os.path.isfile(page), "%s not installed" % page)
        shown = subprocess.run(["man", "--warnings", "--no-hyphenation", "--no-justification",
                                "-l", page], capture_output=True, env=env, timeout=30)
        check(shown.returncode == 0 and shown.stderr == b"",
              "man -l %s: %d %r" % (page, shown.returncode, shown.stderr))
        text = shown.stdout.decode("ascii", "replace")
        help_text = subprocess.run([binary, "--help"], capture_output=True, env=suite.env(),
                                   timeout=30)
        check(help_text.returncode == 0, "%s --help: exit %d" % (program, help_text.returncode))
        help_text = help_text.stdout.decode("ascii")
        options = set(re.findall(r"^\s+(-[-\w]+)", help_text, re.MULTILINE))
        options |= set(re.findall(r"^\s+-\w, (--[-\w]+)", help_text, re.MULTILINE))
        check(options, "%s --help names no options" % program)
        for option in options:
            check(re.search(r"(^|[\s,])%s\b" % re.escape(option), text, re.MULTILINE),
                  "%s.1 does not name %s" % (program, option))
        exit_part = text[text.index("EXIT STATUS"):]
        for status in re.findall(r"^  (\d+)  ", help_text, re.MULTILINE):
            check(re.search(r"^\s+%s\s" % status, exit_part, re.MULTILINE),
                  "%s.1 lacks exit status %s" % (program, status))


QUESTIONS = {
    "en": QUESTION + b" [y/N] ",
    "pl": "Quellwind: Utworzyć (ponownie) skróty do gry Painkiller na pulpicie? (zalecane) "
          "[t/N] ".encode(),
    "de": "Quellwind: Desktop-Verknüpfungen für Painkiller (neu) erstellen? (empfohlen) "
          "[j/N] ".encode(),
    "ru": "Quellwind: Создать (заново) ярлыки Painkiller на рабочем столе? (рекомендуется) "
          "[д/Н] ".encode(),
}


def test_language_of_the_environment(suite):
    """The program speaks the language its environment asks for (LANGUAGE, LC_ALL,
    LC_MESSAGES, LANG, as gettext reads them), in UTF-8, and takes that language's yes
    besides "y" and "yes"."""
    release = {"readme.txt": b"hello\n"}
    suite.publish(release)
    cases = [
        # (locale variables, answer, language shown, Yes?)
        ({"LANG": "pl_PL.UTF-8"}, b"tak\n", "pl", True),
        ({"LANG": "pl_PL.UTF-8"}, b"ja\n", "pl", False),
        ({"LANGUAGE": "pl:de", "LANG": "ru_RU.UTF-8"}, b" T\n", "pl", True),
        ({"LANGUAGE": "fr:de", "LANG": "pl_PL.UTF-8"}, b"ja\n", "de", True),
        ({"LC_MESSAGES": "de_DE.UTF-8", "LANG": "pl_PL.UTF-8"}, b"yes\n", "de", True),
        ({"LC_ALL": "ru_RU.UTF-8", "LANG": "de_DE.UTF-8"}, "ДА\n".encode(), "ru", True),
        ({"LANG": "ru_RU.UTF-8"}, "нет\n".encode(), "ru", False),
        ({"LANG": "fr_FR.UTF-8"}, b"oui\n", "en", False),
        ({"LC_ALL": "C", "LANGUAGE": "pl", "LANG": "pl_PL.UTF-8"}, b"tak\n", "en", False),
    ]
    for locale, answer, language, yes in cases:
        home = suite.folder("home")
        desktop = os.path.join(home, "Desktop")
        os.makedirs(desktop)
        mod = suite.folder("mod")
        code, out, err = suite.run(mod, answer, home, locale=locale)
        check(code == 0, "%r: exit %d, %r" % (locale, code, err))
        check(QUESTIONS[language] + answer in out,
              "%r: not the %s question: %r" % (locale, language, out))
        links = [n for n in os.listdir(desktop) if n.endswith(".lnk")]
        check(len(links) == (5 if yes else 0), "%r, %r: links %r" % (locale, answer, links))


def test_downloads_run_ahead_and_each_file_shows_once(suite):
    """With the default --jobs, the same outcome as one at a time; each file shows
    either its download's lines or, when it had already arrived at its turn, one
    line with its name and size; no temporary file stays."""
    release = full_release()
    suite.publish(release)
    mod = old_mod_folder(suite, release)
    before = read_tree(mod)
    code, out, err = suite.run(mod)
    check(code == 0, "exit %d, stderr %r, output %r" % (code, err, out[-3000:]))
    tree = read_tree(mod, leftovers=True)
    check(tree == expected_after(before, release), "mod folder differs")
    check(not any(name.endswith(".tmp") for name in tree), "temporary file left: %r" % tree)
    fetched = suite.server.take_requests()
    check(len(fetched) == 1 + 6, "requests %r" % fetched)
    for shown in (b"stakegun.lua", b"mod.lua", b"changes.txt", b"maps.zip", b"empty.dat"):
        lines = [line for line in out.split(b"\n")
                 if line == shown + b" from 127.0.0.1" or line.startswith(shown + b": ")]
        check(len(lines) == 1, "%r shown %d times: %r" % (shown, len(lines), out))


def test_a_pass_in_german(suite):
    """A pass in German: the download lines, a failed entry's message on standard
    error, the --yes answer, a usage error, and the help."""
    release = {"eins.txt": b"eins\n", "zwei.txt": b"zwei zwei\n"}
    routes, _ = suite.publish(release)
    routes["/release/eins.txt"] = Route(b"error\n", mode="status", status=500)
    german = {"LANG": "de_DE.UTF-8"}
    home = suite.folder("home")
    os.makedirs(os.path.join(home, "Desktop"))
    mod = suite.folder("mod")
    code, out, err = suite.run(mod, None, home, args=["--yes", "--jobs", "1"], locale=german)
    check(code == 1, "exit %d, %r" % (code, err))
    check(QUESTIONS["de"] + b"j\n" in out, "--yes: %r" % out)
    for line in ["zwei.txt von 127.0.0.1", "Quellwind - 100% von zwei.txt abgeschlossen",
                 "Datei wird heruntergeladen"]:
        check(line.encode() in out, "%r missing: %r" % (line, out))
    check(err == "Quellwind: Der Server hat keine gültige HTTP-Antwort gesendet\n".encode(),
          "standard error %r" % err)
    check(read_tree(mod) == {"zwei.txt": b"zwei zwei\n"}, "mod folder %r" % read_tree(mod))

    code, out, err = suite.run(mod, None, args=["--bogus"], locale=german)
    check(code == 64 and err == "quellwind: unbekannte Option „--bogus“ (siehe „quellwind "
          "--help“)\n".encode(), "usage error: %d %r" % (code, err))
    code, out, err = suite.run(mod, None, args=["--help"], locale=german)
    check(code == 0 and out.startswith(b"Aufruf: quellwind [OPTION]...\n"), "help: %r" % out)
    check(("http://127.0.0.1:%d/index.idx" % suite.port).encode() in out, "help: %r" % out)


import e2e_hostile  # noqa: E402  (uses the helpers above)
import e2e_keys  # noqa: E402  (uses the helpers above)
import e2e_network  # noqa: E402  (uses the helpers above)
import e2e_trust  # noqa: E402  (uses the helpers above)
import e2e_tls  # noqa: E402  (uses the helpers above)

TESTS = [test_question_answers, test_full_update_then_nothing_again,
         test_downloads_run_ahead_and_each_file_shows_once,
         test_ctrl_c_cancels_one_transfer, test_second_ctrl_c_ends_at_once,
         test_terminal_block_and_esc, test_login_on_terminal,
         test_failing_servers_and_exit_status, test_index_tool_round_trip,
         test_command_line_ends_before_touching, test_command_line_options_steer_the_pass,
         test_error_texts_describe_their_codes, test_index_tool_command_line,
         test_installed_manual_pages, test_release_adds_folders, test_language_of_the_environment,
         test_a_pass_in_german, test_killed_at_any_moment, test_second_pass_in_the_same_folder] + \
    e2e_trust.TESTS + e2e_keys.TESTS + e2e_network.TESTS + e2e_hostile.TESTS + e2e_tls.TESTS


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--signed-program", required=True)
    parser.add_argument("--keys", required=True, help="folder with test.key and test.pub")
    parser.add_argument("--signed-channel", required=True, help="the signed program's channel")
    parser.add_argument("--indexer", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--build-dir", required=True, help="for cmake --install")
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
