"""The real orvan-shell window for the page's tests: one program per test class,
with its own user profile and, when the class asks, the local release service
on the build's origin; and scripts that read what the page shows.

With ORVAN_E2E_ENGINE=blink the same tests run the page in Chromium, the
Windows window's engine: the program is then orvan-pipe-host (ORVAN_PIPE_HOST)
behind blink_session.BlinkSession, and the screenshots are named e2e-blink-*."""
import json
import os
import re
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
from orvan_harness import Profile, ReleaseService  # noqa: E402
from webdriver import ShellSession  # noqa: E402

BUILD_DIR = os.environ["ORVAN_BUILD_DIR"]
ENGINE = os.environ.get("ORVAN_E2E_ENGINE", "webkit")
if ENGINE == "blink":
    from blink_session import BlinkSession as Session  # noqa: E402
    BINARY = os.environ["ORVAN_PIPE_HOST"]
    # The driver hands the program its channel on these descriptors.
    CHANNEL_FDS = (3, 4)
else:
    Session = ShellSession
    BINARY = os.path.join(BUILD_DIR, "orvan-shell")
    CHANNEL_FDS = ()
SHELL, BROWSER, NODE = "orvan-shell-windows", "orvan-browser-windows", "orvan-nessik-node"
NOTE = ("Updates are publisher-signed and verified on this PC before anything runs. "
        "Installers always open their own setup window — the shell never installs silently.")


def publisher_key():
    with open(os.path.join(BUILD_DIR, "CMakeCache.txt"), encoding="utf-8") as cache:
        return re.search(r"^ORVAN_PUBLISHER_KEY:STRING=(.*)$", cache.read(), re.M).group(1)


def screenshot_path(name):
    prefix = "e2e-blink-" if ENGINE == "blink" else "e2e-"
    return os.path.join(BUILD_DIR, prefix + name + ".png")


# What the page shows, read from the live document.
CARDS = r"""
return Array.from(document.querySelectorAll('#view .card')).map((card) => {
  const meta = card.querySelectorAll('.app-meta b');
  return {app: card.dataset.app, pill: card.querySelector('.app-head .pill').textContent,
          installed: meta[0].textContent, latest: meta[1].textContent,
          avail: meta[1].classList.contains('avail'),
          buttons: Array.from(card.querySelectorAll('.app-actions button')).map((b) => b.textContent),
          notes: Array.from(card.querySelectorAll('.note')).map((n) => n.textContent)};
});
"""
HEADER = r"""
const net = document.getElementById('netstate'), banner = document.getElementById('banner');
return {shellver: document.getElementById('shellver').textContent, netstate: net.textContent,
        classes: net.className, banner: banner.hidden ? null : banner.textContent,
        view: document.getElementById('view').innerHTML};
"""
ABOUT = r"""
const rows = (card) => Array.from(card.querySelectorAll('.row')).map((r) =>
  [r.querySelector('.t b').textContent, (r.querySelector('.t small') || {}).textContent || '',
   r.querySelector('.v').textContent]);
const cards = document.querySelectorAll('#view .card');
return {facts: rows(cards[0]), apps: rows(cards[1]),
        links: Array.from(cards[2].querySelectorAll('[data-link]')).map((b) => [b.textContent, b.dataset.link]),
        note: cards[2].querySelector('.note').textContent};
"""
CHECKED = "return /^checked ./.test(document.getElementById('netstate').textContent)"


# A pinned file (/proc/PID/fd/N of the program's holder) is recorded by the digest of
# what the stand-in reads there, as orvan_harness.pinned_record writes it.
_XDG_OPEN = """#!/usr/bin/env python3
import hashlib, json, re, sys
def seen(argument):
    if not re.fullmatch(r"/proc/(self|[0-9]+)/fd/[0-9]+", argument):
        return argument
    with open(argument, "rb") as f:
        return "pinned " + hashlib.sha256(f.read()).hexdigest()
with open(%r, "a", encoding="utf-8") as log:
    log.write(json.dumps([seen(a) for a in sys.argv[1:]]) + "\\n")
"""

# Runs the program as its child and writes down its exit status; a signal to
# the wrapper goes on to the program, and the program ends with the wrapper.
_KEEP_STATUS = """#!/usr/bin/env python3
import ctypes, signal, subprocess, sys
def die_with_parent():
    ctypes.CDLL("libc.so.6").prctl(1, signal.SIGKILL)
child = subprocess.Popen([%r] + sys.argv[1:], preexec_fn=die_with_parent, pass_fds=%r)
for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
    signal.signal(number, lambda sent, frame: child.send_signal(sent))
status = child.wait()
with open(%r, "w", encoding="utf-8") as out:
    out.write(str(status))
"""


def _write_program(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(path, 0o755)


class Recorder:
    """A folder of stand-in programs: `xdg-open`, first on the program's PATH,
    records each call's arguments, and `orvan-shell` runs the real program and
    keeps its exit status."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="orvan-recorder-")
        self.opened_log = os.path.join(self.folder, "opened.jsonl")
        self.status_file = os.path.join(self.folder, "exit-status")
        _write_program(os.path.join(self.folder, "xdg-open"), _XDG_OPEN % self.opened_log)
        self.binary = os.path.join(self.folder, "orvan-shell")
        _write_program(self.binary, _KEEP_STATUS % (BINARY, CHANNEL_FDS, self.status_file))

    def path(self, base):
        return self.folder + os.pathsep + base

    def opened(self):
        """The argument lists of every xdg-open call so far, in order."""
        if not os.path.exists(self.opened_log):
            return []
        with open(self.opened_log, encoding="utf-8") as log:
            return [json.loads(line) for line in log]

    def exit_status(self):
        """The program's exit status once it has ended, else None."""
        if not os.path.exists(self.status_file):
            return None
        with open(self.status_file, encoding="utf-8") as f:
            text = f.read()
        return int(text) if text else None

    def cleanup(self):
        shutil.rmtree(self.folder, ignore_errors=True)


class WindowTest(unittest.TestCase):
    """One program and one release service for the whole class."""
    releases = None  # a function that fills the release folder, or None for no service

    @classmethod
    def prepare_profile(cls, profile):
        pass

    keep_exit_status = False  # run the program through Recorder's wrapper

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="orvan-releases-")
        # Staged downloads go here, never into the user's own data folder.
        cls.data_home = tempfile.mkdtemp(prefix="orvan-data-")
        cls.profile = Profile()
        cls.recorder = Recorder()
        cls.service = None
        try:
            cls.prepare_profile(cls.profile)
            if cls.releases is not None:
                cls.releases(cls.root)
                cls.service = ReleaseService(cls.root).__enter__()
            env = dict(os.environ, USERPROFILE=cls.profile.folder, XDG_DATA_HOME=cls.data_home,
                       PATH=cls.recorder.path(os.environ.get("PATH", os.defpath)))
            binary = cls.recorder.binary if cls.keep_exit_status else BINARY
            cls.shell = Session(binary, args=["--automation"], env=env).start()
        except BaseException:
            cls.tear_down_class()
            raise

    @classmethod
    def tear_down_class(cls):
        if getattr(cls, "shell", None) is not None:
            cls.shell.stop()
            cls.shell = None
        if cls.service is not None:
            cls.service.__exit__(None, None, None)
        cls.profile.cleanup()
        cls.recorder.cleanup()
        shutil.rmtree(cls.root, ignore_errors=True)
        shutil.rmtree(cls.data_home, ignore_errors=True)

    @classmethod
    def tearDownClass(cls):
        cls.tear_down_class()

    def wait_checked(self):
        self.assertTrue(self.shell.wait_for(CHECKED, 120), self.shell.execute(HEADER))

    def show_tab(self, name):
        self.shell.click("#rail button[data-go='%s']" % name)
        heading = {"apps": "Orvan on this PC", "about": "Control center"}[name]
        self.assertTrue(self.shell.wait_for(
            "const h = document.querySelector('#view h1'); return h && h.textContent === arguments[0]"
            " && document.querySelectorAll('#view .card').length === 3", 30, heading))

    def toast_after(self, css):
        """Clicks css and returns the next toast text."""
        self.shell.execute("const s = document.getElementById('snack');"
                           " s.textContent = ''; s.classList.remove('show');")
        self.shell.click(css)
        return self.shell.wait_for(
            "const s = document.getElementById('snack'); return s.classList.contains('show') && s.textContent", 120)

    def screenshot(self, name, scroll_to=None):
        """Saves the window without a toast over it, the view scrolled to scroll_to (css)."""
        self.shell.execute("document.getElementById('snack').classList.remove('show');"
                           "if (arguments[0]) document.querySelector(arguments[0]).scrollIntoView();", scroll_to)
        self.shell.wait_for("return getComputedStyle(document.getElementById('snack')).opacity === '0'", 10)
        # The view's fade-in over, and two frames painted since: a capture of
        # the display could otherwise show the frame before the last render.
        self.shell.wait_for("return document.getAnimations().length === 0", 10)
        self.shell.execute_async("const done = arguments[arguments.length - 1];"
                                 "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
        self.shell.screenshot(screenshot_path(name))

    def set_size(self, width, height):
        self.shell.set_window_size(width, height)
        self.assertTrue(self.shell.wait_for("return innerWidth === arguments[0] && innerHeight === arguments[1]",
                                            10, width, height), self.shell.execute("return [innerWidth, innerHeight]"))
