#!/usr/bin/env python3
"""Loopback double of the release-notes server, driven by files in a state folder.

    release_notes_server.py --state-dir DIR [--tls-cert CHAIN --tls-key KEY] [--lifetime SECONDS]

Listens on 127.0.0.1, on free ports: HTTP, and HTTPS when a certificate is given.
Files in DIR:
  port, tls-port   the port numbers (written aside and renamed into place; tls-port first)
  routes.json      read afresh for every request (tests replace it by renaming):
                   {"/path?query": BEHAVIOUR or [BEHAVIOUR, ...], ...}
                   The path is matched exactly as received, query included. A list is
                   played one entry per request to that path, the last one repeating;
                   every new routes.json starts the lists anew. Unknown path: 404.
  requests.log     one JSON object per request: time, method, path, version,
                   user_agent, host, tls, headers (every request header as
                   [name, value], in the order received)
  requests.tsv     the same, one line per request, fields separated by TAB in that
                   order (tls is 0 or 1), each header a field "Name: value";
                   easier to read from the Windows tests

BEHAVIOUR is an object; every key is optional:
  status         status code, any number (default 200)
  headers        object of extra response headers; a Content-Length given here is sent
                 instead of the real one (the connection then closes after the body)
  body           UTF-8 text
  body_base64    bytes
  body_file      the bytes of this file (a path on this machine), read at each request
  body_size      N bytes: the body (or, without one, the bytes 0..255) repeated, streamed
  location       adds a Location header
  delay_ms       pause before the status line
  trickle_ms     pause between pieces of the body ...
  trickle_bytes  ... of this many bytes (default 1 when only trickle_ms is given)
  cut_after      sends the headers with the full length but only this many body bytes,
                 then closes the connection
  no_length      sends no Content-Length; the end of the body is the closed connection
  chunked        sends the body with Transfer-Encoding: chunked
  no_answer      reads the request and answers nothing; the connection stays open until
                 the client closes it or the server ends
Answers to HEAD, and with status 1xx, 204 or 304, carry no body.

The server ends after --lifetime seconds (default 1800), on SIGTERM and on SIGINT.
"""

import argparse
import base64
import http.server
import json
import os
import signal
import socket
import ssl
import sys
import threading
import time

WRITE_SIZE = 1 << 20
BEHAVIOUR_KEYS = {
    "status", "headers", "body", "body_base64", "body_file", "body_size", "location", "delay_ms", "trickle_ms",
    "trickle_bytes", "cut_after", "no_length", "chunked", "no_answer",
}

state_dir = ""
log_lock = threading.Lock()
# Position in each path's list of behaviours, for the routes.json seen last.
sequence_lock = threading.Lock()
sequence_file = None
sequence_counts = {}


def write_aside(name, text):
    """Writes DIR/name by renaming a finished file over it: readers never see half of it."""
    path = os.path.join(state_dir, name)
    with open(path + ".partial", "w", encoding="utf-8") as out:
        out.write(text)
    os.replace(path + ".partial", path)


class RouteError(Exception):
    pass


def pick_behaviour(path):
    """The behaviour for this request to path, or None for an unknown path."""
    global sequence_file
    try:
        with open(os.path.join(state_dir, "routes.json"), "rb") as f:
            info = os.fstat(f.fileno())
            text = f.read()
    except FileNotFoundError:
        return None
    try:
        routes = json.loads(text.decode("utf-8"))
    except ValueError as e:
        raise RouteError("routes.json: %s" % e)
    if not isinstance(routes, dict):
        raise RouteError("routes.json: not an object")
    entry = routes.get(path)
    if entry is None:
        return None
    if isinstance(entry, dict):
        entry = [entry]
    if not isinstance(entry, list) or not entry or not all(isinstance(b, dict) for b in entry):
        raise RouteError("routes.json: %s: not a behaviour or a list of them" % path)
    # Tests replace the file by renaming, so a new file means a new inode or times.
    identity = (info.st_ino, info.st_mtime_ns, info.st_ctime_ns, info.st_size)
    with sequence_lock:
        if identity != sequence_file:
            sequence_file = identity
            sequence_counts.clear()
        n = sequence_counts.get(path, 0)
        sequence_counts[path] = n + 1
    behaviour = entry[min(n, len(entry) - 1)]
    unknown = set(behaviour) - BEHAVIOUR_KEYS
    if unknown:
        raise RouteError("routes.json: %s: unknown keys %s" % (path, ", ".join(sorted(unknown))))
    return behaviour


class Body:
    """A body of `size` bytes repeating `pattern`, handed out in slices without building it whole."""

    def __init__(self, pattern, size, piece):
        self.pattern_size = len(pattern)
        if size:
            self.block = memoryview(pattern * ((piece + 2 * len(pattern) - 1) // len(pattern)))

    def slice(self, offset, n):
        start = offset % self.pattern_size
        return self.block[start:start + n]


def as_utf8(text):
    """http.server decodes the request line and headers as Latin-1; routes and logs are UTF-8."""
    try:
        return text.encode("latin-1").decode("utf-8")
    except UnicodeError:
        return text


def log_request(handler, path):
    user_agent = as_utf8(handler.headers.get("User-Agent", ""))
    host = as_utf8(handler.headers.get("Host", ""))
    now = time.time()
    tls = handler.server.tls
    headers = [[as_utf8(name), as_utf8(value)] for name, value in handler.headers.items()]
    record = {"time": round(now, 3), "method": handler.command, "path": path, "version": handler.request_version,
              "user_agent": user_agent, "host": host, "tls": tls, "headers": headers}
    fields = [handler.command, path, handler.request_version, user_agent, host, "1" if tls else "0", "%.3f" % now]
    fields += ["%s: %s" % (name, value) for name, value in headers]
    line = "\t".join(f.replace("\t", " ").replace("\r", " ").replace("\n", " ") for f in fields) + "\n"
    with log_lock:
        with open(os.path.join(state_dir, "requests.log"), "a", encoding="utf-8") as out:
            out.write(json.dumps(record) + "\n")
            out.flush()
        with open(os.path.join(state_dir, "requests.tsv"), "a", encoding="utf-8") as out:
            out.write(line)
            out.flush()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def handle(self):
        try:
            if self.server.tls:
                self.connection.settimeout(30)
                self.connection.do_handshake()
                self.connection.settimeout(None)
            super().handle()
        except (OSError, ssl.SSLError) as e:
            # Clients that go away (or refuse our certificate) are part of the tests.
            self.log_error("connection ended: %s", e)

    def log_request(self, code="-", size="-"):
        pass  # requests.log has them

    def read_request_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            self.close_connection = True  # not needed by the updater; just end the connection afterwards
            return
        length = int(self.headers.get("Content-Length", "0") or "0")
        while length > 0:
            data = self.rfile.read(min(length, WRITE_SIZE))
            if not data:
                break
            length -= len(data)

    def answer(self):
        path = as_utf8(self.path)
        log_request(self, path)
        self.read_request_body()
        try:
            behaviour = pick_behaviour(path)
        except RouteError as e:
            self.log_error("%s", e)
            return self.send_plain(500, "%s\n" % e)
        if behaviour is None:
            return self.send_plain(404, "no route for %s\n" % path)
        if behaviour.get("no_answer"):
            return self.hold_silently()
        self.play(behaviour)

    do_GET = do_HEAD = do_POST = do_PUT = do_DELETE = do_OPTIONS = do_PATCH = answer

    def send_plain(self, status, text):
        data = text.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def hold_silently(self):
        self.close_connection = True
        while True:
            data = self.connection.recv(65536)
            if not data:
                return

    def play(self, b):
        try:
            status = int(b.get("status", 200))
            if "body_base64" in b:
                pattern = base64.b64decode(b["body_base64"], validate=True)
            elif "body_file" in b:
                with open(str(b["body_file"]), "rb") as f:
                    pattern = f.read()
            else:
                pattern = str(b.get("body", "")).encode("utf-8")
            size = int(b.get("body_size", len(pattern)))
            headers = {str(k): str(v) for k, v in b.get("headers", {}).items()}
            delay_ms = int(b.get("delay_ms", 0))
            trickle_ms = int(b.get("trickle_ms", 0))
            piece = int(b.get("trickle_bytes", 1 if trickle_ms else WRITE_SIZE))
            limit = None if b.get("cut_after") is None else int(b["cut_after"])
        except (TypeError, ValueError, AttributeError, OSError) as e:
            self.log_error("bad behaviour for %s: %s", self.path, e)
            return self.send_plain(500, "bad behaviour: %s\n" % e)
        if size and not pattern:
            pattern = bytes(range(256))
        piece = max(1, min(piece, size))
        chunked = bool(b.get("chunked"))
        bodiless_status = status < 200 or status in (204, 304)  # HTTP forbids a body there
        if bodiless_status:
            size = 0

        time.sleep(delay_ms / 1000)
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        if "location" in b:
            self.send_header("Location", str(b["location"]))
        given_length = any(name.lower() == "content-length" for name in headers)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        elif b.get("no_length"):
            self.close_connection = True
        elif not given_length and not bodiless_status:
            self.send_header("Content-Length", str(size))
        if given_length:
            # The client cannot tell where this body ends; do not reuse the connection.
            self.close_connection = True
        if self.close_connection and limit is None:
            self.send_header("Connection", "close")
        self.end_headers()
        if self.command == "HEAD" or bodiless_status:
            return

        body = Body(pattern, size, piece)
        pos = 0
        while pos < size:
            n = min(piece, size - pos)
            room = n if limit is None else max(0, min(n, limit - pos))
            if chunked:
                self.wfile.write(b"%x\r\n" % n)
            if room:
                self.wfile.write(body.slice(pos, room))
            if room < n:
                break
            if chunked:
                self.wfile.write(b"\r\n")
            pos += n
            if trickle_ms and pos < size:
                time.sleep(trickle_ms / 1000)
        if chunked and limit is None:
            self.wfile.write(b"0\r\n\r\n")
        if limit is not None:
            self.cut()

    def cut(self):
        # A clean end of the connection after what was sent (a FIN, not a reset).
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_WR)
        except OSError:
            pass


class Server(http.server.ThreadingHTTPServer):
    # Connections held open (no_answer, keep-alive) must not keep the server from ending.
    daemon_threads = True
    block_on_close = False
    tls = False

    def handle_error(self, request, client_address):
        print("error on a connection from %s: %s" % (client_address, sys.exc_info()[1]), file=sys.stderr)


class TlsServer(Server):
    tls = True

    def __init__(self, address, context):
        super().__init__(address, Handler)
        self.context = context

    def get_request(self):
        # The handshake happens in the connection's own thread, so a silent client blocks nobody.
        sock, address = self.socket.accept()
        return self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), address


def main():
    global state_dir
    parser = argparse.ArgumentParser(description="Loopback double of the release-notes server.")
    parser.add_argument("--state-dir", required=True)
    parser.add_argument("--tls-cert", help="server certificate chain (PEM)")
    parser.add_argument("--tls-key", help="its private key (PEM)")
    parser.add_argument("--lifetime", type=float, default=1800, help="seconds until the server ends by itself")
    args = parser.parse_args()
    if bool(args.tls_cert) != bool(args.tls_key):
        parser.error("--tls-cert and --tls-key go together")
    state_dir = args.state_dir
    os.makedirs(state_dir, exist_ok=True)

    servers = [Server(("127.0.0.1", 0), Handler)]
    if args.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls_cert, args.tls_key)
        servers.append(TlsServer(("127.0.0.1", 0), context))
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    # tls-port before port: whoever sees port finds everything in place.
    if len(servers) > 1:
        write_aside("tls-port", "%d\n" % servers[1].server_address[1])
    write_aside("port", "%d\n" % servers[0].server_address[1])
    print("listening: http %d%s" % (servers[0].server_address[1],
                                    ", https %d" % servers[1].server_address[1] if len(servers) > 1 else ""),
          flush=True)

    stop.wait(args.lifetime)
    print("ending (%s)" % ("signal" if stop.is_set() else "lifetime over"), flush=True)
    for name in ("port", "tls-port"):
        try:
            os.remove(os.path.join(state_dir, name))
        except FileNotFoundError:
            pass
    for server in servers:
        server.shutdown()
        server.server_close()


if __name__ == "__main__":
    main()
