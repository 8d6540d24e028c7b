#!/usr/bin/env python3
"""A local stand-in for the release service: serves a folder over HTTPS on loopback.

    python3 tools/release-service/release_service.py --root DIR [--port N]
        [--cert PEM --key PEM] [--tls-max 1.1]

Binds 127.0.0.1 only. Prints "listening on https://localhost:PORT" once it
accepts connections (with --port 0 the system picks a free port). Files are
read afresh for every request, so a test can rewrite them between requests.
GET only; no directory listings; nothing outside the root is ever served.

Under /_fault/ it offers misbehaving answers for tests:
  status/NNN[?body=html]          that status with a small JSON (or HTML) body
  redirect?to=URL[&code=302][&body=html]
                                  a redirect with a Location header and a JSON body
  html, empty, garbage, ws        an HTML page, an empty 200, JSON followed by
                                  garbage, JSON followed by white space
  string, number                  a bare JSON string / number
  big?bytes=N                     a JSON string body of exactly N bytes (N >= 2)
  trickle?seconds=S               headers at once, then the body a byte at a time over S seconds
  pieces?count=N&seconds=S[&bytes=B]
                                  headers at once, then the body in N pieces spread over S
                                  seconds: the file beside a .fault that names this route,
                                  else B bytes (default 100000) of "a"
  silent[?seconds=S]              reads the request and never answers (closes after S, default 300)
  malformed[?kind=status|header]  an answer that isn't well-formed HTTP
  close-mid-body                  promises 1000 bytes, sends 10, closes
  reset-mid-body                  promises 1000 bytes, sends 10, resets the connection
  tls-close-mid-body              promises 1000 bytes, sends 10, ends the TLS session cleanly
  tls-garbage-mid-body            promises 1000 bytes, sends 10, then a TLS record of garbage
  tls-alert-mid-body              promises 1000 bytes, sends 10, then an unencrypted fatal alert
  chunked-cut                     a chunked body whose last chunk never comes (the TLS
                                  session ends cleanly after the first)
  chunked-bad-size                a chunked body whose second chunk size is 20 hex digits
  echo-headers                    the request's header lines, in order, as JSON
  chunked                         a JSON body in chunks (with an extension and a trailer)
  unframed[?cut=1]                a JSON body with neither length nor chunks, ended by
                                  closing the TLS session (cut=1: by closing the socket only)
  connection                      which TCP connection this is (1 for the service's
                                  first) and whether its TLS session was resumed

A file NAME.fault beside a served path makes requests for NAME answer with the
fault route it holds (one line, such as "status/404" or "trickle?seconds=40"),
so a download under its real path can misbehave too; "pieces" then sends
NAME itself, slowly.
"""

import argparse
import json
import mimetypes
import os
import socket
import ssl
import struct
import sys
import time
import urllib.parse
import warnings
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
TLS_DIR = os.path.normpath(os.path.join(HERE, "..", "..", "tests", "fixtures", "tls"))
DEFAULT_PORT = 47443
FAULT_PREFIX = "/_fault/"
SAMPLE = b'{"schema":"sample","value":1}'


class Handler(BaseHTTPRequestHandler):
    server_version = "KestrinLocal/1"
    fault_file = None  # the served file a .fault stands beside, while its route answers
    protocol_version = "HTTP/1.1"
    # A stuck client must not hold a thread for ever.
    timeout = 600

    def version_string(self):
        return self.server_version

    def log_message(self, fmt, *args):
        if self.server.verbose:
            sys.stderr.write("%s - %s\n" % (self.address_string(), fmt % args))

    # Every answer closes its connection: the client never reuses one anyway.
    def answer(self, status, body=b"", content_type="application/json", extra=()):
        self.send_response(status)
        for name, value in extra:
            self.send_header(name, value)
        if status not in (204, 304) and not 100 <= status < 200:
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
        else:
            body = b""
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        if url.path.startswith(FAULT_PREFIX):
            route = url.path[len(FAULT_PREFIX):]
            return self.fault(route, query)
        return self.serve_file(url.path)

    # ---- files -----------------------------------------------------------

    def resolve(self, raw_path):
        """The file under the root that the path names, or None."""
        path = urllib.parse.unquote(raw_path)
        if "\0" in path or "\\" in path or not path.startswith("/"):
            return None
        parts = path.split("/")[1:]
        if any(part in ("..", ".") for part in parts):
            return None
        root = os.path.realpath(self.server.root)
        target = os.path.realpath(os.path.join(root, *parts))
        if target != root and not target.startswith(root + os.sep):
            return None
        return target

    def serve_file(self, raw_path):
        target = self.resolve(raw_path)
        if target is None:
            return self.answer(404, b'{"error":"not found"}')
        if os.path.isfile(target + ".fault"):
            with open(target + ".fault", encoding="utf-8") as f:
                route = urllib.parse.urlsplit(f.read().strip())
            self.fault_file = target
            return self.fault(route.path, dict(urllib.parse.parse_qsl(route.query)))
        try:
            if not os.path.isfile(target):
                return self.answer(404, b'{"error":"not found"}')
            with open(target, "rb") as f:
                body = f.read()
        except OSError:
            return self.answer(404, b'{"error":"not found"}')
        content_type = mimetypes.guess_type(target)[0] or "application/octet-stream"
        if not os.path.splitext(target)[1]:
            content_type = "application/json"  # /v1/kestrin/downloads and kin
        self.answer(200, body, content_type)

    # ---- faults ----------------------------------------------------------

    def fault(self, route, query):
        if route.startswith("status/"):
            return self.fault_status(route[len("status/"):], query)
        handler = getattr(self, "fault_" + route.replace("-", "_"), None)
        if handler is None or not route.replace("-", "_").isidentifier():
            return self.answer(404, b'{"error":"no such fault"}')
        return handler(query)

    def fault_status(self, code_text, query):
        if not code_text.isdigit() or not 100 <= int(code_text) <= 999:
            return self.answer(404, b'{"error":"no such fault"}')
        code = int(code_text)
        if query.get("body") == "html":
            return self.answer(code, b"<html><body>status %d</body></html>" % code, "text/html")
        return self.answer(code, b'{"status":%d}' % code)

    def fault_redirect(self, query):
        code = int(query.get("code", "302"))
        location = query.get("to", "/")
        if query.get("body") == "html":
            body, kind = b"<html><body>moved</body></html>", "text/html"
        else:
            body, kind = json.dumps({"redirect": code}).encode(), "application/json"
        return self.answer(code, body, kind, extra=[("Location", location)])

    def fault_html(self, query):
        return self.answer(200, b"<!doctype html><html><body>hello</body></html>", "text/html")

    def fault_empty(self, query):
        return self.answer(200, b"")

    def fault_garbage(self, query):
        return self.answer(200, SAMPLE + b"x")

    def fault_ws(self, query):
        return self.answer(200, b" \r\n\t" + SAMPLE + b" \t\r\n\n")

    def fault_string(self, query):
        return self.answer(200, b'"just a string"')

    def fault_number(self, query):
        return self.answer(200, b"42")

    def fault_big(self, query):
        size = int(query.get("bytes", "2"))
        if size < 2:
            return self.answer(400, b'{"error":"bytes must be at least 2"}')
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(size))
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        chunk = b"a" * 65536
        try:
            self.wfile.write(b'"')
            left = size - 2
            while left > 0:
                piece = chunk[: min(left, len(chunk))]
                self.wfile.write(piece)
                left -= len(piece)
            self.wfile.write(b'"')
        except OSError:
            pass  # the client stopped reading: that is what the limit is for

    def fault_trickle(self, query):
        seconds = float(query.get("seconds", "60"))
        body = SAMPLE
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.flush()
        self.close_connection = True
        pause = seconds / len(body)
        try:
            for i in range(len(body)):
                time.sleep(pause)
                self.wfile.write(body[i:i + 1])
                self.wfile.flush()
        except OSError:
            pass

    def fault_pieces(self, query):
        count = max(1, int(query.get("count", "10")))
        seconds = float(query.get("seconds", "5"))
        if self.fault_file is not None and os.path.isfile(self.fault_file):
            with open(self.fault_file, "rb") as f:
                body = f.read()
        else:
            body = b"a" * int(query.get("bytes", "100000"))
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.flush()
        self.close_connection = True
        size = -(-len(body) // count)
        try:
            for start in range(0, len(body), size):
                time.sleep(seconds / count)
                self.wfile.write(body[start:start + size])
                self.wfile.flush()
        except OSError:
            pass

    def fault_silent(self, query):
        seconds = float(query.get("seconds", "300"))
        self.close_connection = True
        self.connection.settimeout(seconds)
        try:
            # Returns when the client gives up (EOF) or the time is over.
            while self.connection.recv(1024):
                pass
        except (OSError, socket.timeout):
            pass

    def fault_malformed(self, query):
        self.close_connection = True
        if query.get("kind") == "header":
            raw = b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nthis line has no colon\r\n\r\n{}"
        else:
            raw = b"this is not HTTP at all\r\n\r\n{}"
        self.wfile.write(raw)

    def cut_body(self, reset):
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", "1000")
        self.end_headers()
        self.wfile.write(b'{"partial":')
        self.wfile.flush()
        self.close_connection = True
        time.sleep(0.2)
        if reset:
            # Linger 0 turns the close into a reset.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()

    def fault_close_mid_body(self, query):
        self.cut_body(reset=False)

    def promise_and_stop(self):
        """Promises 1000 bytes, sends 10; what follows is the caller's."""
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", "1000")
        self.end_headers()
        self.wfile.write(b'{"partial":')
        self.wfile.flush()
        self.close_connection = True
        time.sleep(0.2)

    def send_raw(self, data):
        """Bytes straight onto the TCP connection, past the TLS layer."""
        try:
            os.write(self.connection.fileno(), data)
            time.sleep(0.5)  # let the client read them before the socket closes
        except OSError:
            pass

    def fault_tls_close_mid_body(self, query):
        self.promise_and_stop()
        try:
            self.connection.unwrap()
        except (OSError, ValueError):
            pass

    def fault_tls_garbage_mid_body(self, query):
        self.promise_and_stop()
        # An application-data record whose contents no key made: it fails to decrypt.
        self.send_raw(b"\x17\x03\x03\x00\x40" + bytes(range(0x40)))

    def fault_tls_alert_mid_body(self, query):
        self.promise_and_stop()
        # A fatal handshake_failure alert, sent in the clear after the handshake.
        self.send_raw(b"\x15\x03\x03\x00\x02\x02\x28")

    def start_chunked(self):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Transfer-Encoding", "chunked")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        self.wfile.write(b"5\r\n%s\r\n" % SAMPLE[:5])
        self.wfile.flush()

    def fault_chunked_cut(self, query):
        self.start_chunked()
        time.sleep(0.2)
        try:
            self.connection.unwrap()
        except (OSError, ValueError):
            pass

    def fault_chunked_bad_size(self, query):
        self.start_chunked()
        self.wfile.write(b"FFFFFFFFFFFFFFFFFFFF\r\n" + SAMPLE[5:] + b"\r\n0\r\n\r\n")
        self.wfile.flush()

    def fault_reset_mid_body(self, query):
        self.cut_body(reset=True)

    def fault_chunked(self, query):
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Transfer-Encoding", "chunked")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        pieces = [SAMPLE[:5], SAMPLE[5:20], SAMPLE[20:]]
        self.wfile.write(b"%x;note=first\r\n%s\r\n" % (len(pieces[0]), pieces[0]))
        for piece in pieces[1:]:
            self.wfile.write(b"%X\r\n%s\r\n" % (len(piece), piece))
        self.wfile.write(b"0\r\nX-Trailer: yes\r\n\r\n")

    def fault_unframed(self, query):
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(SAMPLE)
        self.wfile.flush()
        self.close_connection = True
        if query.get("cut") == "1":
            return  # the socket closes without close_notify: the end can't be told from a cut
        try:
            self.connection.unwrap()
        except (OSError, ValueError):
            pass

    def fault_connection(self, query):
        body = json.dumps({"connection": self.connection.orvan_connection_number,
                           "sessionReused": self.connection.session_reused}).encode()
        return self.answer(200, body)

    def fault_echo_headers(self, query):
        headers = [[name, value] for name, value in self.headers.items()]
        body = json.dumps({"requestLine": self.requestline, "headers": headers}).encode()
        return self.answer(200, body)


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, port, root, tls_context, verbose):
        self.root = root
        self.verbose = verbose
        self.tls_context = tls_context
        self.connections = 0  # accepted so far; only the accepting thread counts
        super().__init__(("127.0.0.1", port), Handler)

    def get_request(self):
        sock, address = super().get_request()
        # The handshake runs on the handler's thread, so a client that never
        # finishes it stalls only itself.
        wrapped = self.tls_context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        self.connections += 1
        wrapped.orvan_connection_number = self.connections
        return wrapped, address

    def handle_error(self, request, client_address):
        if self.verbose:
            super().handle_error(request, client_address)


def tls_context(cert, key, tls_max, curve=None):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    if curve:
        context.set_ecdh_curve(curve)  # the one key exchange group it takes
    if tls_max == "1.1":
        # An old server for the client to refuse; OpenSSL 3 only speaks
        # TLS 1.1 at security level 0.
        context.set_ciphers("DEFAULT:@SECLEVEL=0")
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            context.minimum_version = ssl.TLSVersion.TLSv1_1
            context.maximum_version = ssl.TLSVersion.TLSv1_1
    else:
        context.minimum_version = ssl.TLSVersion.TLSv1_2
    return context


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True, help="folder to serve")
    parser.add_argument("--port", type=int, default=DEFAULT_PORT, help="0 picks a free port")
    parser.add_argument("--cert", default=os.path.join(TLS_DIR, "localhost.pem"))
    parser.add_argument("--key", default=os.path.join(TLS_DIR, "localhost.key.pem"))
    parser.add_argument("--tls-max", choices=["1.1", "1.3"], default="1.3",
                        help="1.1 makes a TLS 1.1-only server")
    parser.add_argument("--curve", help="the only key exchange group taken (an EC curve name, e.g. prime256v1)")
    parser.add_argument("--verbose", action="store_true", help="log requests to stderr")
    args = parser.parse_args(argv)

    if not os.path.isdir(args.root):
        parser.error("--root %s is not a folder" % args.root)
    server = Server(args.port, os.path.abspath(args.root),
                    tls_context(args.cert, args.key, args.tls_max, args.curve), args.verbose)
    print("listening on https://localhost:%d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
