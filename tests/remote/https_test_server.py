#!/usr/bin/env python3
"""Local HTTPS servers for the download tests.

Usage: https_test_server.py WORKDIR
       https_test_server.py --start STATEFILE
       https_test_server.py --stop STATEFILE [WINE_RUN PREFIX]

Makes a throw-away certificate authority and three server certificates in WORKDIR with
the openssl command, then listens on 127.0.0.1 (free ports chosen by the system):

  good       certificate for localhost and IP 127.0.0.1, issued by the test authority
  wronghost  certificate for the name wrong-host.invalid, issued by the test authority
  untrusted  certificate for localhost and IP 127.0.0.1, issued by an authority nobody trusts
  plain      plain HTTP, the target of a redirect that must not be followed
  control    plain HTTP, answers questions about the others (below)
  silent     accepts TCP connections and never sends or reads a byte
  proxy      an HTTP proxy that only tunnels (CONNECT); it reaches the listeners above
             under the names localhost, 127.0.0.1 and vesk2-proxied.test, a name that
             resolves nowhere else, so a request for it can only arrive through this proxy
             (the good certificate names it too). Its count is of tunnels opened.

Prints one line "READY ca=PATH good=PORT wronghost=PORT untrusted=PORT plain=PORT
control=PORT silent=PORT" and then answers lines on stdin: "COUNT NAME" prints how many TCP
connections that listener has accepted; "QUIT" or the end of stdin stops everything. The
process also ends by itself after a fixed lifetime so that a lost test cannot leave it
behind.

--start runs the same servers in the background for tests that cannot start a host
process themselves (the Windows suites under Wine): it makes a folder beside STATEFILE,
returns once the servers listen and writes the READY line, with "pid=PID" added, to
STATEFILE. --stop ends that server and, given the Wine runner and the Wine prefix of the
tests, removes the test authority from that prefix's machine root store, where the tests
put it. Such tests ask the control listener instead of stdin:
  GET /count/NAME  the connection count of a listener, as decimal text
  GET /last-post   the head and body of the last POST any listener received, as received
  GET /proxy.pac   a proxy configuration script that sends everything through the proxy

Paths served by every listener:
  /ok              200, "hello"
  /missing         404 with a small HTML page
  /to-plain        302 to the plain listener's /ok
  /hop/N           302 to /hop/N-1; /hop/0 answers 200 "arrived"
  /bytes/N         200 with N bytes of the pattern a..z repeated; "?gzip" sends it gzipped
                   (400 when the request did not offer gzip), "?gzip-cut" without the
                   trailer's last 4 bytes, "?gzip-trailing" with bytes after the stream;
                   "?brotli" labels it with a coding that was not offered
  /stall           accepts the request and answers nothing until stopped (at most 30 s)
"""

import gzip
import os
import shutil
import signal
import socket
import socketserver
import ssl
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LIFETIME_SECONDS = 120
# The name only the proxy knows.
PROXIED_HOST = "vesk2-proxied.test"
STALL_SECONDS = 30
# A background server outlives a whole suite run, but not an abandoned one by much.
DETACHED_LIFETIME_SECONDS = 900
stopping = threading.Event()
# Names the authorities of this run: a root store may still hold one of an earlier run (a
# Windows test that was killed), and chain building looks issuers up by name.
RUN_TAG = os.urandom(6).hex()


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_authority(workdir, name):
    with open(os.path.join(workdir, name + ".cnf"), "w") as f:
        f.write("[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = vesk2 test " + name + " " + RUN_TAG +
                "\n[ext]\nbasicConstraints = critical,CA:TRUE\n"
                "keyUsage = critical,keyCertSign,cRLSign\nsubjectKeyIdentifier = hash\n")
    openssl("req", "-x509", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes", "-keyout", name + ".key", "-out", name + ".pem", "-days", "2",
            "-config", name + ".cnf", "-extensions", "ext", cwd=workdir)


def make_leaf(workdir, name, authority, san, serial):
    with open(os.path.join(workdir, name + ".cnf"), "w") as f:
        f.write("[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = " + san.split(",")[0].split(":")[1] +
                "\n[ext]\nbasicConstraints = CA:FALSE\nkeyUsage = critical,digitalSignature\n"
                "extendedKeyUsage = serverAuth\nsubjectAltName = " + san +
                "\nauthorityKeyIdentifier = keyid\n")
    openssl("req", "-x509", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes", "-keyout", name + ".key", "-out", name + ".pem", "-config", name + ".cnf",
            "-extensions", "ext", "-CA", authority + ".pem", "-CAkey", authority + ".key",
            "-set_serial", str(serial), "-days", "2", cwd=workdir)
    return os.path.join(workdir, name + ".pem"), os.path.join(workdir, name + ".key")


def pattern(n):
    alphabet = b"abcdefghijklmnopqrstuvwxyz"
    return (alphabet * (n // 26 + 1))[:n]


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send(self, status, body, headers=()):
        self.send_response(status)
        for key, value in headers:
            self.send_header(key, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def target(self):
        """The request target in origin form: a server must also take the absolute form
        ("https://host:port/path"), which Wine's WinHTTP sends through a proxy's tunnel."""
        if self.path.startswith(("http://", "https://")):
            rest = self.path.split("://", 1)[1]
            return "/" + rest.partition("/")[2]
        return self.path

    def do_GET(self):
        path, _, query = self.target().partition("?")
        if path == "/ok":
            self.send(200, b"hello", [("Content-Type", "text/plain")])
        elif path == "/missing":
            self.send(404, b"<html><body>not here</body></html>", [("Content-Type", "text/html")])
        elif path == "/to-plain":
            self.send(302, b"", [("Location", "http://127.0.0.1:%d/ok" % self.server.plain_port)])
        elif path.startswith("/hop/"):
            left = int(path[len("/hop/"):])
            if left == 0:
                self.send(200, b"arrived")
            else:
                self.send(302, b"", [("Location", "/hop/%d" % (left - 1))])
        elif path.startswith("/bytes/"):
            body = pattern(int(path[len("/bytes/"):]))
            if query.startswith("gzip"):
                packed = gzip.compress(body, 6)
                if query == "gzip-cut":
                    packed = packed[:-4]  # the length field of the trailer is missing
                elif query == "gzip-trailing":
                    packed += b"trailing junk"
                if "gzip" not in self.headers.get("Accept-Encoding", ""):
                    self.send(400, b"the client did not offer gzip")
                else:
                    self.send(200, packed, [("Content-Encoding", "gzip")])
            elif query == "brotli":
                self.send(200, body, [("Content-Encoding", "br")])
            else:
                self.send(200, body)
        elif path == "/stall":
            stopping.wait(STALL_SECONDS)
        elif self.server.name == "control" and path.startswith("/count/"):
            server = self.server.registry.get(path[len("/count/"):])
            if server is None:
                self.send(404, b"unknown listener")
            else:
                with server.lock:
                    self.send(200, str(server.connections).encode())
        elif self.server.name == "control" and path == "/last-post":
            with self.server.registry.lock:
                self.send(200, self.server.registry.last_post)
        elif self.server.name == "control" and path == "/proxy.pac":
            port = self.server.registry["proxy"].server_address[1]
            script = 'function FindProxyForURL(url, host) { return "PROXY 127.0.0.1:%d"; }' % port
            self.send(200, script.encode(), [("Content-Type", "application/x-ns-proxy-autoconfig")])
        else:
            self.send(404, b"unknown path")

    def do_POST(self):
        """Envelope endpoint: records the request; /post/STATUS answers STATUS with the
        rate-limit headers, /post-redirect answers 302 to /ok."""
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        head = "".join(["%s\r\n" % self.requestline] +
                       ["%s: %s\r\n" % item for item in self.headers.items()] + ["\r\n"])
        head = head.encode("latin-1")
        with self.server.registry.lock:
            self.server.registry.last_post = head + body
        path = self.target().partition("?")[0]
        if path.startswith("/post/"):
            self.send(int(path[len("/post/"):]), b"{}",
                      [("X-Sentry-Rate-Limits", "60:error:organization"),
                       ("Retry-After", "17")])
        elif path == "/post-redirect":
            self.send(302, b"", [("Location", "/ok")])
        elif path == "/stall":
            stopping.wait(STALL_SECONDS)
        else:
            self.send(404, b"unknown path")


class Registry(dict):
    """The listeners by name, and the last POST seen by any of them."""

    def __init__(self):
        super().__init__()
        self.lock = threading.Lock()
        self.last_post = b""


class CountingServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, name, context, plain_port_box, registry):
        self.name = name
        self.context = context
        self.plain_port_box = plain_port_box
        self.registry = registry
        self.connections = 0
        self.lock = threading.Lock()
        super().__init__(("127.0.0.1", 0), Handler)

    def server_bind(self):
        # HTTPServer.server_bind looks up the host's full name, which stalls without DNS.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]

    @property
    def plain_port(self):
        return self.plain_port_box[0]

    def get_request(self):
        sock, address = self.socket.accept()
        with self.lock:
            self.connections += 1
        sock.settimeout(STALL_SECONDS + 5)
        return sock, address

    def finish_request(self, request, client_address):
        if self.context is not None:
            try:
                request = self.context.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError):
                return  # the client refused our certificate
        self.RequestHandlerClass(request, client_address, self)

    def handle_error(self, request, client_address):
        pass  # clients that hang up are part of the tests


class TunnelHandler(socketserver.BaseRequestHandler):
    """One CONNECT: the head is read, the tunnel to 127.0.0.1 opened and both ways relayed
    until either side closes."""

    def handle(self):
        client = self.request
        head = b""
        while b"\r\n\r\n" not in head and len(head) < 65536:
            chunk = client.recv(4096)
            if not chunk:
                return
            head += chunk
        words = head.split(b"\r\n", 1)[0].decode("latin-1").split()
        host, _, port = (words[1] if len(words) == 3 else "").rpartition(":")
        if words[:1] != ["CONNECT"] or host not in ("localhost", "127.0.0.1", PROXIED_HOST) \
                or not port.isdigit():
            client.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
            return
        try:
            upstream = socket.create_connection(("127.0.0.1", int(port)), timeout=10)
        except OSError:
            client.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            return
        with self.server.lock:
            self.server.connections += 1
        client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        rest = head.split(b"\r\n\r\n", 1)[1]
        if rest:
            upstream.sendall(rest)

        def relay(source, target):
            try:
                while True:
                    data = source.recv(65536)
                    if not data:
                        break
                    target.sendall(data)
            except OSError:
                pass
            for sock in (source, target):
                try:
                    sock.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

        other = threading.Thread(target=relay, args=(upstream, client), daemon=True)
        other.start()
        relay(client, upstream)
        other.join(STALL_SECONDS + 5)
        upstream.close()


class TunnelProxy(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, name):
        self.name = name
        self.connections = 0
        self.lock = threading.Lock()
        super().__init__(("127.0.0.1", 0), TunnelHandler)

    def handle_error(self, request, client_address):
        pass


def tls_context(cert, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


def hold_silently(listener):
    """Accepts connections and keeps them open without a word until stopped."""
    held = []
    while not stopping.is_set():
        connection, _ = listener.accept()
        held.append(connection)


def serve(workdir, lifetime, announce):
    """Starts every listener, calls announce with the READY line and returns the listeners
    by name. The process ends itself after `lifetime` seconds."""
    signal.signal(signal.SIGALRM, lambda *_: os._exit(3))
    signal.alarm(lifetime)

    make_authority(workdir, "ca")
    make_authority(workdir, "rogue-ca")
    good = make_leaf(workdir, "good", "ca", "DNS:localhost,IP:127.0.0.1,DNS:" + PROXIED_HOST, 2)
    wronghost = make_leaf(workdir, "wronghost", "ca", "DNS:wrong-host.invalid", 3)
    untrusted = make_leaf(workdir, "untrusted", "rogue-ca", "DNS:localhost,IP:127.0.0.1", 4)

    plain_port_box = [0]
    registry = Registry()
    for name, context in (("good", tls_context(*good)),
                          ("wronghost", tls_context(*wronghost)),
                          ("untrusted", tls_context(*untrusted)),
                          ("plain", None), ("control", None)):
        registry[name] = CountingServer(name, context, plain_port_box, registry)
    registry["proxy"] = TunnelProxy("proxy")
    plain_port_box[0] = registry["plain"].server_address[1]
    for server in registry.values():
        threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05},
                         daemon=True).start()
    silent = socket.create_server(("127.0.0.1", 0))
    threading.Thread(target=hold_silently, args=(silent,), daemon=True).start()
    ports = ["%s=%d" % (name, server.server_address[1]) for name, server in registry.items()]
    ports.append("silent=%d" % silent.getsockname()[1])
    announce("READY ca=%s %s" % (os.path.join(workdir, "ca.pem"), " ".join(ports)))
    return registry


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--start":
        start_detached(os.path.abspath(sys.argv[2]))
        return
    if len(sys.argv) in (3, 5) and sys.argv[1] == "--stop":
        if len(sys.argv) == 5:
            forget_authority(os.path.abspath(sys.argv[2]), sys.argv[3], sys.argv[4])
        stop_detached(os.path.abspath(sys.argv[2]))
        return
    if len(sys.argv) == 4 and sys.argv[1] == "--detached":
        run_detached(sys.argv[2], sys.argv[3])
        return

    registry = serve(sys.argv[1], LIFETIME_SECONDS, lambda line: print(line, flush=True))
    for line in sys.stdin:
        words = line.split()
        if words[:1] == ["COUNT"] and len(words) == 2 and words[1] in registry:
            server = registry[words[1]]
            with server.lock:
                print(server.connections, flush=True)
        elif words[:1] == ["QUIT"]:
            break
        else:
            print("?", flush=True)
    stopping.set()
    os._exit(0)


def start_detached(statefile):
    stop_detached(statefile)  # a server left over from an interrupted run
    workdir = statefile + ".d"
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    # No pipe to the caller stays open: a test runner waits for its children's output.
    child = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--detached", workdir,
                              statefile], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, start_new_session=True)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if os.path.exists(statefile):
            return
        if child.poll() is not None:
            sys.exit("the test server ended early (status %d)" % child.returncode)
        time.sleep(0.05)
    child.kill()
    sys.exit("the test server did not start")


def run_detached(workdir, statefile):
    def announce(line):
        with open(statefile + ".tmp", "w") as f:
            f.write("%s pid=%d\n" % (line, os.getpid()))
        os.replace(statefile + ".tmp", statefile)

    signal.signal(signal.SIGTERM, lambda *_: stopping.set())
    serve(workdir, DETACHED_LIFETIME_SECONDS, announce)
    stopping.wait()
    os._exit(0)


def forget_authority(statefile, wine_run, prefix):
    """Deletes the test authority's entry (named by its SHA-1 thumbprint) from the machine
    root store of a Wine prefix."""
    ca = os.path.join(statefile + ".d", "ca.pem")
    if not os.path.exists(ca):
        return
    printed = subprocess.run(["openssl", "x509", "-in", ca, "-noout", "-fingerprint", "-sha1"],
                             capture_output=True, text=True).stdout
    thumbprint = printed.strip().partition("=")[2].replace(":", "").upper()
    if thumbprint:
        subprocess.run([wine_run, "--prefix", prefix, "reg", "delete",
                        "HKLM\\Software\\Microsoft\\SystemCertificates\\ROOT\\Certificates\\" +
                        thumbprint, "/f"],
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


def stop_detached(statefile):
    try:
        with open(statefile) as f:
            words = dict(w.split("=", 1) for w in f.read().split()[1:] if "=" in w)
        os.remove(statefile)
        os.kill(int(words["pid"]), signal.SIGTERM)
    except (OSError, KeyError, ValueError):
        pass
    shutil.rmtree(statefile + ".d", ignore_errors=True)


if __name__ == "__main__":
    main()
