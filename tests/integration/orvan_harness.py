"""Shared pieces of the integration tests: the local release service on the
test build's fixed origin, demo release folders, user profiles, and
orvan-invoke sessions."""

import ctypes
import getpass
import hashlib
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

# The sessions run against the Linux build, or against orvan-invoke.exe under
# Wine when the Windows stage says so; everything else stays on Linux.
TARGET_WINDOWS = os.environ.get("ORVAN_TARGET") == "windows"
WINDOWS_BUILD_DIR = os.environ.get("ORVAN_WINDOWS_BUILD_DIR", "")
WINE = os.environ.get("ORVAN_WINE") or "wine"
WINE_LAUNCHER = os.environ.get("ORVAN_WINE_LAUNCHER", "")
LAUNCH_FAILED = 127  # the status of a program the system or the launcher could not start
WINE_RECORDER = os.environ.get("ORVAN_WINE_RECORDER", "")
# A setting of the harness's own: run the copy of orvan-invoke in this folder.
PROGRAM_FOLDER = "ORVAN_PROGRAM_FOLDER"
if TARGET_WINDOWS:
    INVOKE = os.path.join(WINDOWS_BUILD_DIR, "tools", "orvan-invoke.exe")
else:
    INVOKE = os.path.join(BUILD_DIR, "tools", "orvan-invoke")
SIGN = os.path.join(BUILD_DIR, "tools", "orvan-sign", "orvan-sign")
SERVICE = os.path.join(SOURCE_DIR, "tools", "release-service", "release_service.py")
MAKE_DEMO_ROOT = os.path.join(SOURCE_DIR, "tools", "release-service", "make_demo_root.py")
DEMO_KEY = os.path.join(SOURCE_DIR, "tests", "fixtures", "keys", "demo-publisher.key.pem")
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools", "release-service"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools", "profile"))
import nginx_service  # noqa: E402
from ntuser_reg import UNINSTALL_KEY, browser_uninstall_entry  # noqa: E402,F401  (tests import the key from here)


def die_with_parent():
    """Run in the child: if the test process is killed (a time-out), its children go too."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def wine_drive_c():
    return os.path.join(os.environ.get("ORVAN_WINEPREFIX", ""), "drive_c")


def program_path(path):
    """A Linux path as the program under test sees it: the same, or under Wine
    the same place through drive C: (the prefix's drive_c) or Z:, which Wine
    maps to /."""
    if not TARGET_WINDOWS:
        return path
    path = os.path.abspath(path)
    if path.startswith(wine_drive_c() + os.sep):
        return "C:" + path[len(wine_drive_c()):].replace("/", "\\")
    return "Z:" + path.replace("/", "\\")


def wine_local_app_data():
    """The Wine user's local application-data folder. Wine's known-folder
    lookup answers it whatever USERPROFILE says, so a program's data lands
    there in every test; the tests hold the release service's lock, so one
    test at a time."""
    return os.path.join(wine_drive_c(), "users", getpass.getuser(), "AppData", "Local")


def wine_environment():
    """What every Wine process of a test run shares. TMPDIR is passed on as the
    stage set it, never per test: the wineserver's socket is under it, and a
    process that looks elsewhere starts a second server on the same prefix,
    one that sees none of the registry imports. With LANG=C, Wine finds no
    folder whose name is beyond ASCII."""
    return dict(os.environ, WINEPREFIX=os.environ.get("ORVAN_WINEPREFIX", ""), WINEDEBUG="-all",
                WINEDLLOVERRIDES="mscoree,mshtml=", LANG="C.UTF-8")


def invoke_command(*args, folder=None):
    """The command line that starts orvan-invoke (the copy in `folder`, if
    given) with these arguments."""
    program = os.path.join(folder, os.path.basename(INVOKE)) if folder else INVOKE
    if not TARGET_WINDOWS:
        return [program, *args]
    return [WINE, WINE_LAUNCHER, program_path(program), *args]


def session(profile, env):
    """The command line's folder and the environment of a session in `profile`
    with the settings `env`."""
    settings = dict(profile.environment(), **(env or {}))
    folder = settings.pop(PROGRAM_FOLDER, None)
    return folder, invoke_environment(settings)


def invoke_environment(settings=None, removed=()):
    """The environment orvan-invoke gets: this one with `settings` (values as the
    program sees them) and without the `removed` names. Under Wine they are set
    from inside, by the launcher, since Wine fills the profile and known-folder
    variables from its registry whatever the Unix environment says."""
    settings = settings or {}
    if not TARGET_WINDOWS:
        env = {k: v for k, v in os.environ.items() if k not in removed}
        env.update(settings)
        return env
    env = wine_environment()
    env.update({"ORVAN_SET_" + name: value for name, value in settings.items()})
    if removed:
        env["ORVAN_UNSET"] = ";".join(removed)
    return env


def run_wine(*args):
    """A Windows program of Wine's own (regedit, reg), to its end."""
    return subprocess.run([WINE, *args], env=wine_environment(), capture_output=True, timeout=120,
                          preexec_fn=die_with_parent)


def origin_port():
    return urllib.parse.urlsplit(ORIGIN).port or 443


class ReleaseService:
    """The local release service on the build's origin port, serving `root`,
    started with the service's `options`."""

    def __init__(self, root, *options):
        self.root = root
        self.options = list(options)
        self.process = None

    def __enter__(self):
        self.process = subprocess.Popen(
            ["python3", SERVICE, "--root", self.root, "--port", str(origin_port()), *self.options],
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
    """Demo releases; under Wine their installers are recording Windows programs."""
    extra = ["--shell-file", shell_file] if shell_file else []
    if TARGET_WINDOWS:
        extra += ["--windows-stand-in", WINE_RECORDER]
    subprocess.run(["python3", MAKE_DEMO_ROOT, "--sign", SIGN, "--out", folder,
                    "--shell-version", shell, "--browser-version", browser, "--node-version", node, *extra],
                   check=True, capture_output=True)


def sign_pins(folder, lines, revision):
    """Replaces the node's pin manifest with one made of these raw lines (with
    the setup file's or without)."""
    args = [SIGN, "pins", "--key", DEMO_KEY, "--revision", revision, "--without-setup"]
    for line in lines:
        args += ["--line", line]
    out = subprocess.run(args, check=True, capture_output=True).stdout
    with open(os.path.join(folder, "downloads", "orvan-nessik-node", "PIN_MANIFEST.json"), "wb") as f:
        f.write(out)


def registry_keys(text):
    """The keys a .reg text writes to."""
    return [line[1:-1] for line in text.splitlines() if line.startswith("[") and line.endswith("]")
            and not line.startswith("[-")]


def import_registry(text):
    """Imports .reg text into the Wine prefix's registry. The file is UTF-16, the
    only form Wine's regedit reads every value type from correctly."""
    with tempfile.NamedTemporaryFile(prefix="orvan-", suffix=".reg", delete=False) as f:
        f.write(b"\xff\xfe" + text.encode("utf-16-le"))
    try:
        done = run_wine("regedit", "/S", program_path(f.name))
        if done.returncode != 0 and not done.stdout and not done.stderr:
            # Wine's regedit has been seen, on a busy machine, to end with a
            # failure status and print nothing. The import is the test's
            # set-up, not what it tests: one more try, and any other failure
            # is reported.
            done = run_wine("regedit", "/S", program_path(f.name))
        if done.returncode != 0:
            raise RuntimeError("regedit failed on %s (status %d): %s"
                               % (text, done.returncode, done.stderr))
    finally:
        os.remove(f.name)


class Profile:
    """A user profile folder: USERPROFILE for the probes. On Linux the browser's
    uninstall entry is the profile's NTUSER.reg; under Wine it is imported into
    the prefix's registry and taken out again by cleanup()."""

    def __init__(self, folder=None):
        self.folder = folder or tempfile.mkdtemp(prefix="orvan-profile-")
        self.imported_keys = []

    def cleanup(self):
        self.forget_registry()
        shutil.rmtree(self.folder, ignore_errors=True)

    def environment(self):
        """The variables that put the program in this profile."""
        settings = {"USERPROFILE": program_path(self.folder)}
        if TARGET_WINDOWS:
            settings["LOCALAPPDATA"] = program_path(os.path.join(self.folder, "AppData", "Local"))
        return settings

    def load_registry(self):
        """Makes the profile's NTUSER.reg what the program reads: under Wine it is
        imported (the keys of an earlier import go first); on Linux the program
        reads the file itself."""
        if not TARGET_WINDOWS:
            return
        self.forget_registry()
        with open(os.path.join(self.folder, "NTUSER.reg"), encoding="utf-8") as f:
            text = f.read()
        import_registry(text)
        self.imported_keys = registry_keys(text)

    def forget_registry(self):
        if self.imported_keys:
            import_registry("Windows Registry Editor Version 5.00\r\n\r\n"
                            + "".join("[-%s]\r\n" % key for key in self.imported_keys))
            self.imported_keys = []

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
        text = browser_uninstall_entry(version, program_path(exe))
        with open(os.path.join(self.folder, "NTUSER.reg"), "w", encoding="utf-8", newline="") as f:
            f.write(text)
        self.load_registry()


class Invoke:
    """An orvan-invoke process: send command lines, read JSON lines."""

    def __init__(self, profile, *args, env=None):
        folder, env = session(profile, env)
        self.process = subprocess.Popen(invoke_command(*args, folder=folder), stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE,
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
        line = self.process.stdout.readline()
        if not line:
            status = self.process.wait(timeout=60)
            raise AssertionError("orvan-invoke ended with status %d before it answered; it said: %r"
                                 % (status, self.process.stderr.read()))
        return json.loads(line)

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
    folder, env = session(profile, env)
    done = subprocess.run(invoke_command(*args, folder=folder), input="".join(line + "\n" for line in lines), env=env,
                          capture_output=True, text=True, timeout=300, preexec_fn=die_with_parent)
    if done.returncode == LAUNCH_FAILED:
        sys.stderr.write(done.stderr)  # why the program could not be started, beside the test's failure
    return done.returncode, [json.loads(line) for line in done.stdout.splitlines()]


# The Linux stand-in for xdg-open: it records its arguments in one write, and
# for a pinned file (/proc/PID/fd/N of the program's holder) what it reads there, by digest.
XDG_OPEN = """#!/bin/sh
lines="$#"
for a; do
  case "$a" in
    /proc/*/fd/*) a="pinned $(sha256sum < "$a" | cut -d ' ' -f 1)" ;;
  esac
  lines="$lines
$a"
done
printf '%%s\\n' "$lines" >> "%s"
"""


def pinned_record(data):
    """What the Linux stand-in records for a pinned file holding `data`."""
    return "pinned " + hashlib.sha256(data).hexdigest()


class RecordingOpener:
    """What the program hands to the system, recorded. On Linux: a folder for
    PATH holding a stand-in `xdg-open` that records its arguments, one line
    each, after a line with their count. Under Wine: a copy of orvan-invoke.exe
    with recording stand-ins for explorer and rundll32 beside it, where the
    program looks first; they, the demo installers and the node's script note
    their own path before their arguments (see calls())."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="orvan-opener-")
        self.record = os.path.join(self.folder, "opened.txt")
        if TARGET_WINDOWS:
            shutil.copy(INVOKE, self.folder)
            for name in ("explorer.exe", "rundll32.exe"):
                self.copy_recorder_to(os.path.join(self.folder, name))
            return
        script = os.path.join(self.folder, "xdg-open")
        with open(script, "w", encoding="utf-8") as f:
            f.write(XDG_OPEN % self.record)
        os.chmod(script, 0o755)

    def environment(self):
        """The settings that make a session hand things to the stand-ins."""
        if TARGET_WINDOWS:
            return {"ORVAN_RECORD": program_path(self.record), PROGRAM_FOLDER: self.folder}
        return {"PATH": self.folder + os.pathsep + os.environ["PATH"]}

    @staticmethod
    def copy_recorder_to(path):
        """A recording Windows program at `path` (under Wine only)."""
        shutil.copy(WINE_RECORDER, path)

    def records(self):
        """Each record's lines, in the order the runs ended: on Linux the
        arguments, under Wine the program's own path and then its arguments."""
        if not os.path.exists(self.record):
            return []
        with open(self.record, encoding="utf-8") as f:
            lines = f.read().splitlines()
        records = []
        while lines:
            head = [lines.pop(0)] if TARGET_WINDOWS else []
            count = int(lines.pop(0))
            records.append(head + lines[:count])
            lines = lines[count:]
        return records

    def calls(self):
        """What was opened, each call as the arguments xdg-open got on Linux.
        Under Wine: explorer's arguments (a folder), the link rundll32's URL
        handler was given, or an installer or script that ran, by its own path
        (with its arguments, of which there should be none)."""
        if not TARGET_WINDOWS:
            return self.records()
        calls = []
        for program, *args in self.records():
            name = program.rsplit("\\", 1)[-1].lower()
            if name == "explorer.exe":
                calls.append(args)
            elif name == "rundll32.exe":
                handler, *rest = args or [None]
                calls.append(rest if handler == "url.dll,FileProtocolHandler" else [program, *args])
            else:
                calls.append([program, *args])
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
