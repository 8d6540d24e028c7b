#!/usr/bin/env python3
"""Runs a command (a Windows test program under Wine) with a service broker
beside it: the program connects to 127.0.0.1:$ORVAN_SERVICE_BROKER and sends
one JSON line {"root", "port", "cert", "args"}; the broker starts the release
service on this machine's Python with those settings, answers with the
service's first line once it accepts connections, and stops the service when
the program closes the connection.

    service_broker.py COMMAND [ARG...]

Exits with the command's status.
"""

import ctypes
import json
import os
import signal
import socket
import subprocess
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.normpath(os.path.join(HERE, "..", ".."))
SERVICE = os.path.join(SOURCE_DIR, "tools", "release-service", "release_service.py")
TLS_DIR = os.path.join(SOURCE_DIR, "tests", "fixtures", "tls")


LIVE = set()
LIVE_LOCK = threading.Lock()


def die_with_parent():
    """Run in the child: if the broker is killed (a time-out), the service goes too."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def stop(service):
    with LIVE_LOCK:
        LIVE.discard(service)
    service.kill()
    service.wait()
    service.stdout.close()


def read_line(conn):
    data = b""
    while not data.endswith(b"\n"):
        chunk = conn.recv(1)
        if not chunk:
            break
        data += chunk
    return data.decode("utf-8")


def accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=5):
            return True
    except OSError:
        return False


def serve_one(conn):
    service = None
    try:
        request = json.loads(read_line(conn))
        cert = os.path.basename(request["cert"])
        service = subprocess.Popen(
            [sys.executable, "-u", SERVICE, "--root", request["root"], "--port", str(int(request["port"])),
             "--cert", os.path.join(TLS_DIR, cert + ".pem"), "--key", os.path.join(TLS_DIR, cert + ".key.pem"),
             *[str(a) for a in request["args"]]],
            stdout=subprocess.PIPE, text=True, preexec_fn=die_with_parent)
        with LIVE_LOCK:
            LIVE.add(service)
        line = service.stdout.readline().strip()
        port = line.rsplit(":", 1)[-1]
        if not line.startswith("listening on ") or not port.isdigit() or not accepts(int(port)):
            line = "error: the release service did not start: " + line
        conn.sendall((line + "\n").encode("utf-8"))
        # The service lives until the test program lets go of the connection.
        while conn.recv(4096):
            pass
    except (OSError, ValueError, KeyError) as error:
        try:
            conn.sendall(("error: %s\n" % error).encode("utf-8"))
        except OSError:
            pass
    finally:
        conn.close()
        if service is not None:
            stop(service)


def main(argv):
    if not argv:
        sys.exit(__doc__)
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)

    def accept_forever():
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            threading.Thread(target=serve_one, args=(conn,), daemon=True).start()

    threading.Thread(target=accept_forever, daemon=True).start()
    env = dict(os.environ, ORVAN_SERVICE_BROKER=str(listener.getsockname()[1]))
    try:
        return subprocess.call(argv, env=env)
    finally:
        listener.close()
        with LIVE_LOCK:
            left = list(LIVE)
        for service in left:
            stop(service)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
