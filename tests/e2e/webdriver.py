"""Driving the real orvan-shell window: a private Xvfb display, WebKitWebDriver,
and a small client for the W3C WebDriver protocol (urllib only).

    with ShellSession(binary) as shell:
        shell.execute("return document.title")
        shell.invoke("app_version")          # through the page's own bridge
        shell.screenshot("window.png")

The program must be built with ORVAN_AUTOMATION=ON. Needs Xvfb, WebKitWebDriver
ImageMagick's import (screenshots) and xwininfo/xprop (X window properties).
"""
import json
import os
import select
import socket
import subprocess
import time
import urllib.error
import urllib.request

APP_PAGE = "orvan://app/index.html"


# WebDriver's codes of keys without a character of their own.
TAB, ENTER, SHIFT, ESCAPE = "\ue004", "\ue007", "\ue008", "\ue00c"
SPACE = " "


class WebDriverError(Exception):
    def __init__(self, status, error, message):
        super().__init__(f"{error}: {message} (HTTP {status})")
        self.error = error
        self.message = message


def _free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def _stop(process, grace=5):
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def display_env(display, base=None):
    """The environment for a program on display: no Wayland, and no session or
    accessibility bus, which GTK would otherwise start and leave running."""
    env = dict(os.environ if base is None else base)
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("DISPLAY", None)
    if display is not None:
        env["DISPLAY"] = display.name
    env["DBUS_SESSION_BUS_ADDRESS"] = "disabled:"
    env["NO_AT_BRIDGE"] = "1"
    return env


class Display:
    """A private Xvfb server; its number is chosen by Xvfb itself."""

    def __init__(self, size="1920x1080x24"):
        self.size = size
        self.process = None
        self.name = None

    def start(self, timeout=30):
        read_end, write_end = os.pipe()
        try:
            self.process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.size, "-nolisten", "tcp"],
                pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write_end)
            number = b""
            deadline = time.monotonic() + timeout
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    raise RuntimeError("Xvfb did not report its display")
                chunk = os.read(read_end, 16)
                if not chunk:
                    raise RuntimeError("Xvfb ended before reporting its display")
                number += chunk
        finally:
            os.close(read_end)
        self.name = ":" + number.decode().strip()
        return self

    def stop(self):
        _stop(self.process)


class Driver:
    """A WebKitWebDriver service on a loopback port. The programs it starts
    inherit its environment: `env`, or this process's own."""

    def __init__(self, display, env=None):
        self.display = display
        self.env = env
        self.process = None
        self.url = None

    def start(self, timeout=30):
        port = _free_port()
        self.process = subprocess.Popen(["WebKitWebDriver", f"--port={port}"],
                                        env=display_env(self.display, self.env),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.url = f"http://127.0.0.1:{port}"
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError("WebKitWebDriver ended at start")
            try:
                if request("GET", self.url + "/status", timeout=2).get("ready"):
                    return self
            except (OSError, WebDriverError):
                pass
            time.sleep(0.1)
        raise RuntimeError("WebKitWebDriver did not become ready")

    def stop(self):
        _stop(self.process)


def request(method, url, body=None, timeout=60):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(url, data=data, method=method,
                                 headers={"Content-Type": "application/json; charset=utf-8"})
    try:
        with urllib.request.urlopen(req, timeout=timeout) as response:
            return json.loads(response.read() or b"{}").get("value")
    except urllib.error.HTTPError as failure:
        try:
            value = json.loads(failure.read()).get("value", {})
        except ValueError:
            value = {}
        raise WebDriverError(failure.code, value.get("error", "unknown error"),
                             value.get("message", "")) from None


class ShellSession:
    """orvan-shell started by WebKitWebDriver on a private display, with the
    environment `env` (default: this process's own)."""

    app_page = APP_PAGE

    def __init__(self, binary, args=(), page_load_ms=10000, script_ms=30000, env=None):
        self.binary = binary
        self.args = list(args)
        self.env = env
        self.timeouts = {"pageLoad": page_load_ms, "script": script_ms, "implicit": 0}
        self.display = Display()
        self.driver = None
        self.session = None

    # -- lifetime

    def start(self):
        try:
            self.display.start()
            self.driver = Driver(self.display, self.env).start()
            capabilities = {"capabilities": {"alwaysMatch": {
                "webkitgtk:browserOptions": {"binary": self.binary, "args": self.args},
                "timeouts": self.timeouts}}}
            created = request("POST", self.driver.url + "/session", capabilities, timeout=120)
            self.session = f"{self.driver.url}/session/{created['sessionId']}"
            self.wait_for_page()
        except BaseException:
            self.stop()
            raise
        return self

    def stop(self):
        if self.session is not None:
            try:
                request("DELETE", self.session, timeout=30)
            except (OSError, WebDriverError):
                pass
            self.session = None
        if self.driver is not None:
            self.driver.stop()
        self.display.stop()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    # -- commands

    def call(self, method, path, body=None, timeout=60):
        return request(method, self.session + path, body, timeout)

    def execute(self, script, *args):
        return self.call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        """script ends by calling arguments[arguments.length - 1](result)."""
        return self.call("POST", "/execute/async", {"script": script, "args": list(args)})

    def invoke(self, name, args=None):
        """A command through the page's own bridge: {"ok": value} or {"error": text, "type": ...}."""
        return self.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.__SHELL__.core.invoke(arguments[0], arguments[1]).then("
            "  (value) => done({ok: value}),"
            "  (error) => done({error: error, type: typeof error}));",
            name, {} if args is None else args)

    def url(self):
        return self.call("GET", "/url")

    def find(self, css):
        """The first element that matches css, as a WebDriver element reference."""
        found = self.call("POST", "/element", {"using": "css selector", "value": css})
        return next(iter(found.values()))

    def click(self, css):
        """A real pointer click on the first element that matches css."""
        self.call("POST", f"/element/{self.find(css)}/click", {})

    def press(self, *keys, shift=False):
        """Real key presses, one after another, to whatever has focus; with
        shift, the Shift key is held down through them."""
        actions = [{"type": "keyDown", "value": SHIFT}] if shift else []
        for key in keys:
            actions += [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
        if shift:
            actions.append({"type": "keyUp", "value": SHIFT})
        self.call("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
        self.call("DELETE", "/actions")

    def navigate(self, url):
        return self.call("POST", "/url", {"url": url})

    def window_handles(self):
        return self.call("GET", "/window/handles")

    def window_rect(self):
        return self.call("GET", "/window/rect")

    def set_window_size(self, width, height):
        return self.call("POST", "/window/rect", {"width": width, "height": height})

    def x_window_property(self, name, title="Orvan Shell"):
        """A property of the top-level X window with this title, as xprop prints it."""
        tree = subprocess.run(["xwininfo", "-display", self.display.name, "-root", "-tree"],
                              check=True, capture_output=True, text=True, timeout=30).stdout
        ids = [line.split()[0] for line in tree.splitlines() if f'"{title}"' in line]
        if not ids:
            raise RuntimeError(f"no X window titled {title}")
        return subprocess.run(["xprop", "-display", self.display.name, "-id", ids[0], name],
                              check=True, capture_output=True, text=True, timeout=30).stdout

    def screenshot(self, path):
        """The window as it shows on the display, as an 8-bit RGB PNG; returns its bytes.

        Taken from the X server rather than through WebDriver: the view renders
        without GPU acceleration, and WebKit's own screenshot never answers then.
        """
        rect = self.window_rect()
        geometry = f"{rect['width']}x{rect['height']}+{rect['x']}+{rect['y']}"
        subprocess.run(["import", "-display", self.display.name, "-window", "root",
                        "-crop", geometry, "+repage", "-depth", "8", "PNG24:" + path],
                       check=True, timeout=60, stdout=subprocess.DEVNULL)
        with open(path, "rb") as image:
            return image.read()

    def wait_for(self, script, timeout=30, *args):
        """Polls script until it returns a true value; returns that value."""
        deadline = time.monotonic() + timeout
        while True:
            value = self.execute(script, *args)
            if value or time.monotonic() > deadline:
                return value
            time.sleep(0.1)

    def wait_for_page(self, timeout=60):
        ready = self.wait_for(
            "return location.href === arguments[0] && document.readyState === 'complete'",
            timeout, APP_PAGE)
        if not ready:
            raise RuntimeError(f"the app page did not load; the view shows {self.url()}")
