"""End-to-end tests of the terminal program over HTTPS: a loopback server with a
certificate of an authority made for the test, trusted only where SSL_CERT_FILE names
it, and a server that speaks HTTP/1.1 alone (no HTTP/2 in its TLS handshake), so the
transfers running at once each hold a connection of their own, as over plain http.
Run from e2e.py, whose helpers they use."""

import hashlib
import os
import random
import ssl
import subprocess

import __main__ as h
from server import Route, UpdateServer

DATE = "Tue, 03 Jun 2025 10:00:00 GMT"


def make_authority(folder):
    """A throwaway authority and a certificate it signed for 127.0.0.1; returns the
    paths of the authority's certificate, the server's and the server's key."""
    def openssl(*args):
        done = subprocess.run(["openssl", *args], cwd=folder, capture_output=True, timeout=60)
        h.check(done.returncode == 0, "openssl %s: %r" % (args[0], done.stderr))

    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"]
    openssl("req", "-x509", *ec, "-days", "2", "-subj", "/CN=e2e authority",
            "-keyout", "ca.key", "-out", "ca.pem")
    openssl("req", *ec, "-subj", "/CN=127.0.0.1", "-keyout", "server.key", "-out", "server.csr")
    with open(os.path.join(folder, "server.ext"), "w") as out:
        out.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-days", "2", "-extfile", "server.ext", "-out", "server.pem")
    return [os.path.join(folder, name) for name in ("ca.pem", "server.pem", "server.key")]


def release():
    rng = random.Random(9)
    files = {"Small/file%02d.dat" % i: rng.randbytes(3000 + 500 * i) for i in range(24)}
    files["Data/pack.pak"] = rng.randbytes(3 << 20)
    files["maps.zip"] = h.make_zip({"Maps/one.map": rng.randbytes(50000),
                                    "Maps/two.map": rng.randbytes(20000)})
    return files


def serve(suite, server, files):
    """Publishes `files` (with the manifest) at `server`; returns the index URL."""
    base = "https://127.0.0.1:%d" % server.port
    folder = suite.folder("release")
    h.write_tree(folder, files)
    done = suite.index_of(folder, base + "/release")
    h.check(done.returncode == 0, "quellwind-index failed: %r" % done.stderr)
    def route(body):
        return Route(body, etag='"%s"' % hashlib.sha256(body).hexdigest()[:16], last_modified=DATE)

    routes = {"/index.idx": route(done.stdout)}
    for name, body in files.items():
        routes["/release/" + name] = route(body)
    server.set_routes(routes)
    return base + "/index.idx"


def pack_index(server):
    return server.routes["/index.idx"].body


def test_https_trusts_only_the_named_authority_and_keeps_connections(suite):
    pki = suite.folder("pki")
    ca, cert, key = make_authority(pki)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    context.set_alpn_protocols(["http/1.1"])
    server = UpdateServer(0, tls=context)
    try:
        files = release()
        index = serve(suite, server, files)
        args = ("--index-url", index)

        mod = suite.folder("mod")
        code, _, err = suite.run(mod, args=args, wrapper=("env", "-u", "SSL_CERT_FILE"))
        h.check(code == 2, "an untrusted certificate gives no index: %d %r" % (code, err))
        h.check(b"Error:12175" in err, "the certificate failure is told: %r" % err)
        h.check(h.read_tree(mod) == {}, "nothing written without trust")
        h.check(server.requests == [], "no request past the handshake: %r" % server.requests)

        trusted = ("env", "SSL_CERT_FILE=" + ca)
        code, _, err = suite.run(mod, args=args, wrapper=trusted)
        h.check(code == 0, "first pass over https: %d %r" % (code, err))
        got = {k: v for k, v in h.read_tree(mod).items() if not k.startswith(".quellwind/")}
        h.check(got == h.installed(files), "the mod folder is the release: %r" %
                sorted(set(got) ^ set(h.installed(files))))
        h.check(sorted(server.requests) == sorted(["/index.idx"] +
                                                  ["/release/" + n for n in files]),
                "each file fetched once: %r" % server.requests)
        h.check(1 <= server.connections <= 6,
                "one connection per transfer at once, at most the jobs: %d" % server.connections)

        server.set_routes(server.routes)
        code, _, err = suite.run(mod, args=args, wrapper=trusted)
        h.check(code == 0, "second pass over https: %d %r" % (code, err))
        h.check(server.body_bytes == 0, "nothing changed, no body: %d" % server.body_bytes)
        h.check(server.connections == 1, "one connection for the second pass: %d" %
                server.connections)

        # A new pack whose connection breaks after 45 % of what each request asks:
        # the pass asks for the rest at once, twice, each byte once.
        files["Data/pack.pak"] = random.Random(10).randbytes(3 << 20)
        index = serve(suite, server, files)
        pack = server.routes["/release/Data/pack.pak"]
        pack.break_at = len(files["Data/pack.pak"]) * 45 // 100
        code, _, err = suite.run(mod, args=args, wrapper=trusted)
        h.check(code == 0, "a broken pack resumed over https: %d %r" % (code, err))
        with open(os.path.join(mod, "Data", "pack.pak"), "rb") as got:
            data = got.read()
        h.check(data == files["Data/pack.pak"], "the new pack whole: %d bytes, %r; %r" %
                (len(data), server.requests, err))
        h.check(server.requests.count("/release/Data/pack.pak") == 3,
                "two resumes: %r" % server.requests)
        h.check(server.body_bytes == len(files["Data/pack.pak"]) + len(pack_index(server)),
                "each byte once: %d" % server.body_bytes)
    finally:
        server.close()


TESTS = [test_https_trusts_only_the_named_authority_and_keeps_connections]
