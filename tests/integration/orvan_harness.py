"""Shared pieces of the integration tests: the local release service on the
test build's fixed origin, demo release folders, user profiles, and
orvan-invoke sessions."""

import ctypes
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse

BUILD_DIR = os.environ.get("ORVAN_BUILD_DIR", "")
SOURCE_DIR = os.environ.get("ORVAN_SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
ORIGIN = os.environ.get("ORVAN_RELEASE_ORIGIN", "https://localhost:47443")

INVOKE = os.path.join(BUILD_DIR, "tools", "orvan-invoke")
SIGN = os.path.join(BUILD_DIR, "tools", "orvan-sign", "orvan-sign")
SERVICE = os.path.join(SOURCE_DIR, "tools", "release-service", "release_service.py")
MAKE_DEMO_ROOT = os.path.join(SOURCE_DIR, "tools", "release-service", "make_demo_root.py")
DEMO_KEY = os.path.join(SOURCE_DIR, "tests", "fixtures", "keys", "demo-publisher.key.pem")
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools", "release-service"))
import nginx_service  # noqa: E402
UNINSTALL_KEY = r"HKEY_CURRENT_USER\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall"


def die_with_parent():
    """Run in the child: if the test process is killed (a time-out), its children go too."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def origin_port():
    return urllib.parse.urlsplit(ORIGIN).port or 443


class ReleaseService:
    """The local release service on the build's origin port, serving `root`."""

    def __init__(self, root):
        self.root = root
        self.process = None

    def __enter__(self):
        self.process = subprocess.Popen(
            ["python3", SERVICE, "--root", self.root, "--port", str(origin_port())],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, preexec_fn=die_with_parent)
        line = self.process.stdout.readline()
        if "listening" not in line:
            self.process.kill()
            raise RuntimeError("release service did not start: %s %s" % (line, self.process.stderr.read()))
        return self

    def __exit__(self, *exc):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()
        self.process.stderr.close()


class NginxService:
    """nginx on the build's origin port serving `root` as static files, as a
    publisher deploys releases; its own files in a private folder, stopped by
    its process id. nginx_service.program() is None where nginx isn't installed."""

    def __init__(self, root):
        self.root = root
        self.folder = tempfile.mkdtemp(prefix="orvan-nginx-")
        self.process = None

    def __enter__(self):
        config = nginx_service.write_config(self.folder, self.root, origin_port())
        self.process = subprocess.Popen(nginx_service.command(config), stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        preexec_fn=die_with_parent)
        try:
            nginx_service.wait_listening(self.process, origin_port(), self.folder)
        except nginx_service.NginxError:
            self.__exit__()
            raise
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.access = self.requests()
        shutil.rmtree(self.folder, ignore_errors=True)

    def requests(self):
        """(path, status) of every request answered so far, in order."""
        try:
            with open(os.path.join(self.folder, "access.log"), encoding="utf-8") as f:
                lines = f.read().splitlines()
        except OSError:
            return getattr(self, "access", [])
        answered = []
        for line in lines:
            request, _, rest = line.partition('"')[2].partition('"')
            answered.append((request.split(" ")[1], int(rest.split()[0])))
        return answered


def make_demo_root(folder, shell="0.2.0", browser="1.4.0", node="2.1.0", shell_file=None):
    extra = ["--shell-file", shell_file] if shell_file else []
    subprocess.run(["python3", MAKE_DEMO_ROOT, "--sign", SIGN, "--out", folder,
                    "--shell-version", shell, "--browser-version", browser, "--node-version", node, *extra],
                   check=True, capture_output=True)


def sign_pins(folder, lines, revision):
    """Replaces the node's pin manifest with one made of these raw lines."""
    args = [SIGN, "pins", "--key", DEMO_KEY, "--revision", revision]
    for line in lines:
        args += ["--line", line]
    out = subprocess.run(args, check=True, capture_output=True).stdout
    with open(os.path.join(folder, "downloads", "orvan-nessik-node", "PIN_MANIFEST.json"), "wb") as f:
        f.write(out)


class Profile:
    """A user profile folder: USERPROFILE for the probes."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="orvan-profile-")

    def cleanup(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def install_node(self, version_line):
        node = os.path.join(self.folder, "OrvanNessikNode")
        os.makedirs(node, exist_ok=True)
        with open(os.path.join(node, "orvan_nessik_node.py"), "w", encoding="utf-8") as f:
            f.write("# Orvan Nessik Node\n%s\n" % version_line)

    def install_browser(self, version):
        """An executable and its current-user uninstall entry in NTUSER.reg."""
        exe = os.path.join(self.folder, "Programs", "Orvan Browser", "orvan-browser.exe")
        os.makedirs(os.path.dirname(exe), exist_ok=True)
        with open(exe, "wb") as f:
            f.write(b"MZ")
        icon = '\\"%s\\",0' % exe.replace("\\", "\\\\")
        text = ("Windows Registry Editor Version 5.00\r\n\r\n[%s\\Orvan Browser]\r\n"
                '"DisplayName"="Orvan Browser"\r\n"DisplayVersion"="%s"\r\n"DisplayIcon"="%s"\r\n'
                % (UNINSTALL_KEY, version, icon))
        with open(os.path.join(self.folder, "NTUSER.reg"), "w", encoding="utf-8", newline="") as f:
            f.write(text)


class Invoke:
    """An orvan-invoke process: send command lines, read JSON lines."""

    def __init__(self, profile, *args, env=None):
        env = dict(os.environ, USERPROFILE=profile.folder, **(env or {}))
        self.process = subprocess.Popen([INVOKE, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, env=env,
                                        preexec_fn=die_with_parent)

    def call(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        return self.read_line()

    def read_line(self, seconds=120):
        """The next JSON line; fails the test rather than wait past `seconds`."""
        ready, _, _ = select.select([self.process.stdout], [], [], seconds)
        if not ready:
            raise AssertionError("orvan-invoke wrote nothing within %s seconds" % seconds)
        return json.loads(self.process.stdout.readline())

    def close(self):
        """Ends input and returns the exit status; the process is killed if it lingers."""
        try:
            self.process.stdin.close()
            return self.process.wait(timeout=60)
        finally:
            if self.process.poll() is None:
                self.process.kill()
                self.process.wait()
            self.process.stdout.close()
            self.process.stderr.close()


def run_invoke(profile, lines, *args, env=None):
    env = dict(os.environ, USERPROFILE=profile.folder, **(env or {}))
    done = subprocess.run([INVOKE, *args], input="".join(l + "\n" for l in lines), env=env,
                          capture_output=True, text=True, timeout=300, preexec_fn=die_with_parent)
    return done.returncode, [json.loads(l) for l in done.stdout.splitlines()]


class RecordingOpener:
    """A folder for PATH holding a stand-in `xdg-open` that only records its
    arguments, one line each, after a line with their count."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="orvan-opener-")
        self.record = os.path.join(self.folder, "opened.txt")
        script = os.path.join(self.folder, "xdg-open")
        with open(script, "w", encoding="utf-8") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$#" "$@" >> "%s"\n' % self.record)
        os.chmod(script, 0o755)

    def calls(self):
        """Each call's arguments, in the order the calls ended."""
        if not os.path.exists(self.record):
            return []
        with open(self.record, encoding="utf-8") as f:
            lines = f.read().splitlines()
        calls = []
        while lines:
            count = int(lines.pop(0))
            calls.append(lines[:count])
            lines = lines[count:]
        return calls

    def cleanup(self):
        shutil.rmtree(self.folder, ignore_errors=True)


def wait_until(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.1)
    return False
