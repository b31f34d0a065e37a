#!/usr/bin/env python3
"""Local HTTPS servers for the download tests.

Usage: https_test_server.py WORKDIR

Makes a throw-away certificate authority and three server certificates in WORKDIR with
the openssl command, then listens on 127.0.0.1 (free ports chosen by the system):

  good       certificate for IP 127.0.0.1, issued by the test authority
  wronghost  certificate for the name wrong-host.invalid, issued by the test authority
  untrusted  certificate for IP 127.0.0.1, issued by an authority nobody trusts
  plain      plain HTTP, the target of a redirect that must not be followed

Prints one line "READY ca=PATH good=PORT wronghost=PORT untrusted=PORT plain=PORT" and
then answers lines on stdin: "COUNT NAME" prints how many TCP connections that listener
has accepted; "QUIT" or the end of stdin stops everything. The process also ends by
itself after a fixed lifetime so that a lost test cannot leave it behind.

Paths served by every listener:
  /ok              200, "hello"
  /missing         404 with a small HTML page
  /to-plain        302 to the plain listener's /ok
  /hop/N           302 to /hop/N-1; /hop/0 answers 200 "arrived"
  /bytes/N         200 with N bytes of the pattern a..z repeated; "?gzip" sends it gzipped
                   (400 when the request did not offer gzip)
  /stall           accepts the request and answers nothing until stopped (at most 30 s)
"""

import gzip
import os
import signal
import socketserver
import ssl
import subprocess
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LIFETIME_SECONDS = 120
STALL_SECONDS = 30
stopping = threading.Event()


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_authority(workdir, name):
    with open(os.path.join(workdir, name + ".cnf"), "w") as f:
        f.write("[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = vesk2 test " + name +
                "\n[ext]\nbasicConstraints = critical,CA:TRUE\n"
                "keyUsage = critical,keyCertSign,cRLSign\nsubjectKeyIdentifier = hash\n")
    openssl("req", "-x509", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes", "-keyout", name + ".key", "-out", name + ".pem", "-days", "2",
            "-config", name + ".cnf", "-extensions", "ext", cwd=workdir)


def make_leaf(workdir, name, authority, san, serial):
    with open(os.path.join(workdir, name + ".cnf"), "w") as f:
        f.write("[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = " + san.split(":")[1] +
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

    def do_GET(self):
        path, _, query = self.path.partition("?")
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
            if query == "gzip":
                if "gzip" not in self.headers.get("Accept-Encoding", ""):
                    self.send(400, b"the client did not offer gzip")
                else:
                    self.send(200, gzip.compress(body, 6), [("Content-Encoding", "gzip")])
            else:
                self.send(200, body)
        elif path == "/stall":
            stopping.wait(STALL_SECONDS)
        else:
            self.send(404, b"unknown path")


class CountingServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, context, plain_port_box):
        self.context = context
        self.plain_port_box = plain_port_box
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


def tls_context(cert, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


def main():
    workdir = sys.argv[1]
    signal.signal(signal.SIGALRM, lambda *_: os._exit(3))
    signal.alarm(LIFETIME_SECONDS)

    make_authority(workdir, "ca")
    make_authority(workdir, "rogue-ca")
    good = make_leaf(workdir, "good", "ca", "IP:127.0.0.1", 2)
    wronghost = make_leaf(workdir, "wronghost", "ca", "DNS:wrong-host.invalid", 3)
    untrusted = make_leaf(workdir, "untrusted", "rogue-ca", "IP:127.0.0.1", 4)

    plain_port_box = [0]
    servers = {
        "good": CountingServer(tls_context(*good), plain_port_box),
        "wronghost": CountingServer(tls_context(*wronghost), plain_port_box),
        "untrusted": CountingServer(tls_context(*untrusted), plain_port_box),
        "plain": CountingServer(None, plain_port_box),
    }
    plain_port_box[0] = servers["plain"].server_address[1]
    for server in servers.values():
        threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05},
                         daemon=True).start()

    print("READY ca=%s %s" % (os.path.join(workdir, "ca.pem"),
                              " ".join("%s=%d" % (name, server.server_address[1])
                                       for name, server in servers.items())), flush=True)
    for line in sys.stdin:
        words = line.split()
        if words[:1] == ["COUNT"] and len(words) == 2 and words[1] in servers:
            server = servers[words[1]]
            with server.lock:
                print(server.connections, flush=True)
        elif words[:1] == ["QUIT"]:
            break
        else:
            print("?", flush=True)
    stopping.set()
    os._exit(0)


if __name__ == "__main__":
    main()
