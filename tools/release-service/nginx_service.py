#!/usr/bin/env python3
"""Serves a release folder the way a publisher deploys one: static signed files
from nginx over TLS, on loopback, with a configuration of its own.

    python3 tools/release-service/nginx_service.py --root DIR --folder DIR [--port N]

Writes its configuration, pid file, logs and temporary paths into --folder (never
the system's nginx folders, and the system's nginx service is left alone), runs
nginx in the foreground, prints "listening on https://localhost:PORT" once it
accepts connections, and stops nginx by its process id on SIGTERM or Ctrl-C.

Programs that start nginx themselves (the demo, the tests) use write_config(),
command() and wait_listening() from here.
"""

import argparse
import grp
import os
import pwd
import re
import shutil
import signal
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TLS_DIR = os.path.normpath(os.path.join(HERE, "..", "..", "tests", "fixtures", "tls"))
CERT = os.path.join(TLS_DIR, "localhost.pem")
KEY = os.path.join(TLS_DIR, "localhost.key.pem")

# What the release client fetches: manifests (*.json), the release list
# (/v1/kestrin/downloads, no extension), installers (*.exe) and the node's
# setup files. Every answer is the file as it stands: no listings, no dot
# files, no symbolic links out of the root, GET (and HEAD) only.
CONFIG = """\
# Written by nginx_service.py for one run; everything it writes stays in its own folder.
daemon off;
master_process on;
worker_processes 1;
pid {pid_file};
error_log {error_log} notice;
{user}
events {{
  worker_connections 256;
}}

http {{
  # The usual combined format, and the time to the millisecond at the end.
  log_format timed '$remote_addr - $remote_user [$time_local] "$request" $status '
                   '$body_bytes_sent "$http_referer" "$http_user_agent" $msec';
  access_log {access_log} timed;
  client_body_temp_path {tmp_client_body};
  proxy_temp_path {tmp_proxy};
  fastcgi_temp_path {tmp_fastcgi};
  uwsgi_temp_path {tmp_uwsgi};
  scgi_temp_path {tmp_scgi};

  types {{
    application/json json;
    application/octet-stream exe msi cmd;
    text/javascript js;
    text/x-python py;
  }}
  # The release list has no extension.
  default_type application/json;
  charset off;
  sendfile on;
  server_tokens off;
  gzip off;

  server {{
    listen 127.0.0.1:{port} ssl;
    server_name localhost;
    ssl_certificate {cert};
    ssl_certificate_key {key};
    ssl_protocols TLSv1.2 TLSv1.3;

    root {root};
    autoindex off;
    disable_symlinks on;

    location ~ /\\. {{
      return 404;
    }}
    location / {{
      limit_except GET {{
        deny all;
      }}
      try_files $uri =404;
    }}
  }}
}}
"""


class NginxError(Exception):
    """nginx could not serve; the text is one line for the user."""


def program():
    """The nginx program, or None: it lives in /usr/sbin, which a user's PATH may lack."""
    found = shutil.which("nginx")
    if found:
        return found
    return "/usr/sbin/nginx" if os.access("/usr/sbin/nginx", os.X_OK) else None


def quoted(path):
    """path as one double-quoted nginx parameter. nginx undoes only \\ and \"
    inside quotes, so a blank, ";", "{" or "#" stays part of the path. Refused:
    "$", which the directives that take variables would read as one, and
    control characters, which no folder a publisher picks has."""
    text = os.fsdecode(path)
    if "$" in text:
        raise NginxError("nginx can't be given the path %r: it holds \"$\", which nginx reads "
                         "as a variable; use a folder without it" % text)
    if any(ord(c) < 0x20 or ord(c) == 0x7F for c in text):
        raise NginxError("nginx can't be given the path %r: it holds a control character; "
                         "use a folder without one" % text)
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')


def write_config(folder, root, port, cert=CERT, key=KEY):
    """Writes folder/nginx.conf for serving root on 127.0.0.1:port; returns its
    path. Raises NginxError for a path nginx can't be given (quoted())."""
    folder = os.path.abspath(folder)
    values = {name: quoted(os.path.join(folder, *place)) for name, place in (
        ("pid_file", ["nginx.pid"]), ("error_log", ["error.log"]), ("access_log", ["access.log"]),
        ("tmp_client_body", ["tmp", "client_body"]), ("tmp_proxy", ["tmp", "proxy"]),
        ("tmp_fastcgi", ["tmp", "fastcgi"]), ("tmp_uwsgi", ["tmp", "uwsgi"]), ("tmp_scgi", ["tmp", "scgi"]))}
    values.update(root=quoted(os.path.abspath(root)), cert=quoted(os.path.abspath(cert)),
                  key=quoted(os.path.abspath(key)), port=int(port))
    # Run as root, nginx would hand requests to workers of the user "nobody",
    # who can't read a private folder: its workers run as the folder's owner.
    values["user"] = ""
    if os.geteuid() == 0:
        owner = os.stat(root)
        values["user"] = "user %s %s;" % (quoted(pwd.getpwuid(owner.st_uid).pw_name),
                                          quoted(grp.getgrgid(owner.st_gid).gr_name))
    os.makedirs(os.path.join(folder, "tmp"), exist_ok=True)
    # The log holds this run's complaints only; the previous run's stay beside it.
    log = os.path.join(folder, "error.log")
    if os.path.exists(log):
        os.replace(log, log + ".previous")
    path = os.path.join(folder, "nginx.conf")
    with open(path, "w", encoding=sys.getfilesystemencoding(), errors="surrogateescape") as f:
        f.write(CONFIG.format(**values))
    return path


def command(config_path):
    """nginx in the foreground with that configuration, its prefix the config's folder."""
    folder = os.path.dirname(config_path)
    nginx = program()
    if nginx is None:
        raise NginxError("nginx is not installed (Debian package nginx; scripts/install-deps.sh installs it)")
    return [nginx, "-p", folder + "/", "-c", config_path, "-e", os.path.join(folder, "error.log")]


def _accepts(port):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.settimeout(1)
        return probe.connect_ex(("127.0.0.1", port)) == 0


def wait_listening(process, port, folder, seconds=30):
    """Returns once nginx accepts connections; raises NginxError with its last
    logged line if it ends or doesn't within seconds."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if process.poll() is not None:
            break
        # nginx writes its pid file once it holds its port: another program
        # answering there must not pass for it.
        if _pid_file_names(folder, process.pid) and _accepts(port):
            return
        time.sleep(0.05)
    raise NginxError("nginx could not serve on port %d: %s" % (port, last_error(folder)))


def _pid_file_names(folder, pid):
    try:
        with open(os.path.join(folder, "nginx.pid")) as f:
            return f.read().strip() == str(pid)
    except OSError:
        return False


def last_error(folder):
    """nginx's first serious complaint of this run (write_config starts the log
    afresh), without its time stamp and ids."""
    try:
        with open(os.path.join(folder, "error.log"), errors="replace") as f:
            lines = [line.strip() for line in f if "[emerg]" in line or "[alert]" in line or "[crit]" in line]
    except OSError:
        lines = []
    if not lines:
        return "no answer within the time allowed"
    return re.sub(r"^.*?\[(emerg|alert|crit)\] [0-9#]+: ", "", lines[0])


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True, help="the release folder to serve")
    parser.add_argument("--folder", required=True, help="a private folder for nginx's own files")
    parser.add_argument("--port", type=int, default=47443)
    parser.add_argument("--cert", default=CERT)
    parser.add_argument("--key", default=KEY)
    args = parser.parse_args(argv)
    if not os.path.isdir(args.root):
        parser.error("--root %s is not a folder" % args.root)
    try:
        config = write_config(args.folder, args.root, args.port, args.cert, args.key)
        process = subprocess.Popen(command(config), stdin=subprocess.DEVNULL)
    except NginxError as error:
        print("nginx_service: %s" % error, file=sys.stderr)
        return 1

    def leave(signum, _frame):
        raise SystemExit(128 + signum)

    signal.signal(signal.SIGTERM, leave)
    try:
        wait_listening(process, args.port, args.folder)
        print("listening on https://localhost:%d" % args.port, flush=True)
        process.wait()
        return 0 if process.returncode == 0 else 1
    except NginxError as error:
        print("nginx_service: %s" % error, file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        return 130
    finally:
        if process.poll() is None:
            process.terminate()  # nginx's fast shutdown
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


if __name__ == "__main__":
    sys.exit(main())
