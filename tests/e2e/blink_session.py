"""Orvan Shell's page in Chromium, the engine of the Windows window: the
second driver of the page's end-to-end tests, beside webdriver.ShellSession
(WebKitGTK), with the methods those tests use.

    with BlinkSession(pipe_host) as page:
        page.execute("return document.title")
        page.invoke("app_version")          # through the page's own bridge
        page.screenshot("window.png")

pipe_host is orvan-pipe-host (tests/e2e/blink): the program as orvan-shell
puts it together, on a window port that blink/driver.js carries to a page in
Debian's Chromium through playwright-core (scripts/install-playwright.sh puts
it into the build folder). Needs node and /usr/bin/chromium; no display.

ORVAN_BLINK_ATTACH picks how the driver finds its browser:
- unset: the driver launches Chromium itself;
- "chromium": each session starts Debian's Chromium with a debugging port and
  the driver attaches to it over the DevTools protocol, into the browser's own
  context and page, with the program behind it as above;
- "webview2": `binary` is the real orvan-shell.exe of a Windows test build;
  each session starts it with WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS opening a
  debugging port, and the driver attaches to the page the program's own view
  shows (docs/webview2-backend.md: how to run it on a Windows PC).
"""
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
import urllib.request

from webdriver import ENTER, ESCAPE, SHIFT, SPACE, TAB, WebDriverError  # noqa: F401 (the same keys)

HERE = os.path.dirname(os.path.abspath(__file__))
DRIVER = os.path.join(HERE, "blink", "driver.js")
APP_PAGE = "https://app.orvan.example/index.html"
# WebDriver's key codes as Chromium's keyboard names them.
KEY_NAMES = {TAB: "Tab", ENTER: "Enter", ESCAPE: "Escape", SPACE: "Space"}
ATTACH = os.environ.get("ORVAN_BLINK_ATTACH", "")
CHROMIUM = "/usr/bin/chromium"
# What the driver's own launch gives Chromium, for a browser started here.
CHROMIUM_FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--no-default-browser-check",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--disable-extensions", "--disable-default-apps", "--disable-popup-blocking",
                  "--disable-background-timer-throttling", "--disable-renderer-backgrounding",
                  "--disable-backgrounding-occluded-windows", "--disable-dev-shm-usage",
                  "--force-color-profile=srgb", "--password-store=basic", "--mute-audio"]
# How long a browser, or the program's view, has to open its debugging port,
# and to end once asked.
START_SECONDS = 60
STOP_SECONDS = 10


def modules_folder():
    return os.path.join(os.environ["ORVAN_BUILD_DIR"], "blink", "node_modules")


def stop_process(process):
    """Asks the process to end, and kills it when it hasn't within STOP_SECONDS."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(STOP_SECONDS)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def wait_for_endpoint(process, find, what):
    """find() until it gives the DevTools endpoint, for START_SECONDS at most;
    fails at once when the process ends first."""
    deadline = time.monotonic() + START_SECONDS
    while True:
        endpoint = find()
        if endpoint:
            return endpoint
        if process.poll() is not None:
            raise RuntimeError("%s ended with status %s before its debugging port was open"
                               % (what, process.returncode))
        if time.monotonic() > deadline:
            raise RuntimeError("%s opened no debugging port in %d s" % (what, START_SECONDS))
        time.sleep(0.1)


class ChromiumProcess:
    """Debian's Chromium with a debugging port of the system's choosing and a
    profile of its own, stopped by its process id."""

    def __init__(self):
        from orvan_harness import die_with_parent  # page_window puts the harness on the path
        self.profile = tempfile.mkdtemp(prefix="orvan-chromium-cdp-")
        # As root, Chromium can't have its sandbox.
        sandbox = ["--no-sandbox"] if os.getuid() == 0 else []
        self.process = subprocess.Popen(
            [CHROMIUM, *sandbox, *CHROMIUM_FLAGS, "--remote-debugging-port=0", "--user-data-dir=" + self.profile,
             "about:blank"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=die_with_parent)
        try:
            self.endpoint = wait_for_endpoint(self.process, self._announced, "Chromium")
        except BaseException:
            self.stop()
            raise

    def _announced(self):
        """Chromium writes its port into DevToolsActivePort once it listens."""
        try:
            with open(os.path.join(self.profile, "DevToolsActivePort"), encoding="utf-8") as f:
                port = f.readline().strip()
        except FileNotFoundError:
            return None
        return "http://127.0.0.1:%s" % port if port.isdigit() else None

    def stop(self):
        stop_process(self.process)
        shutil.rmtree(self.profile, ignore_errors=True)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class WebView2Program:
    """orvan-shell.exe with its view's debugging port opened through the
    runtime's environment variable, stopped by its process id."""

    def __init__(self, binary, env):
        port = free_port()
        self.endpoint = "http://127.0.0.1:%d" % port
        env = dict(env, WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS="--remote-debugging-port=%d" % port)
        self.process = subprocess.Popen([binary], env=env, stdin=subprocess.DEVNULL)
        try:
            wait_for_endpoint(self.process, self._listening, binary)
        except BaseException:
            self.stop()
            raise

    def _listening(self):
        try:
            with urllib.request.urlopen(self.endpoint + "/json/version", timeout=2) as answer:
                return self.endpoint if answer.status == 200 else None
        except OSError:
            return None

    def stop(self):
        stop_process(self.process)


class BlinkSession:
    """The program and its page in Chromium, started by blink/driver.js with
    the environment `env` (default: this process's own). `args` are the
    WebKit window's and mean nothing here. With `attach_to` (a DevTools
    endpoint), the session starts nothing and only drives the page of the
    hosted origin in that browser, as it does the real view's."""

    app_page = APP_PAGE

    def __init__(self, binary, args=(), page_load_ms=10000, script_ms=30000, env=None, attach_to=None):
        del args, page_load_ms, script_ms  # the driver keeps its own limits
        self.binary = binary
        self.attach_to = attach_to
        self.env = env
        self.driver = None
        self.browser = None  # what the driver attaches to, when started here
        self.next_id = 1

    # -- lifetime

    def start(self):
        if not os.path.isdir(os.path.join(modules_folder(), "playwright-core")):
            raise RuntimeError("playwright-core is missing: run scripts/install-playwright.sh "
                               + os.environ["ORVAN_BUILD_DIR"])
        env = dict(os.environ if self.env is None else self.env)
        try:
            command = ["node", DRIVER, "--modules", modules_folder()]
            if self.attach_to:
                command += ["--attach", self.attach_to]
            elif ATTACH == "webview2":
                self.browser = WebView2Program(self.binary, env)
                command += ["--attach", self.browser.endpoint]
            elif ATTACH == "chromium":
                self.browser = ChromiumProcess()
                command += ["--program", self.binary, "--attach", self.browser.endpoint]
            elif ATTACH:
                raise RuntimeError("ORVAN_BLINK_ATTACH is chromium, webview2 or unset, not %r" % ATTACH)
            else:
                command += ["--program", self.binary]
            self.driver = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                           encoding="utf-8", env=env)
            ready = self._read()
            if "error" in ready:
                raise RuntimeError("the Chromium driver did not start: %s" % ready["error"]["message"])
            self.wait_for_page()
        except BaseException:
            self.stop()
            raise
        return self

    def stop(self):
        if self.driver is not None:
            try:
                self.driver.stdin.close()
                self.driver.wait(30)
            except (OSError, subprocess.TimeoutExpired):
                self.driver.kill()
                self.driver.wait()
            self.driver.stdout.close()
            self.driver = None
        if self.browser is not None:
            self.browser.stop()
            self.browser = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    # -- the driver's channel

    def _read(self):
        line = self.driver.stdout.readline()
        if not line:
            raise WebDriverError(0, "session not created", "the Chromium driver has ended")
        return json.loads(line)

    def call(self, op, **fields):
        request_id = self.next_id
        self.next_id += 1
        self.driver.stdin.write(json.dumps(dict(fields, id=request_id, op=op)) + "\n")
        self.driver.stdin.flush()
        answer = self._read()
        if answer.get("id") != request_id:
            raise WebDriverError(0, "unknown error", "an answer out of turn: %r" % answer)
        if "error" in answer:
            raise WebDriverError(0, answer["error"]["error"], answer["error"]["message"])
        return answer["value"]

    # -- what the tests use (as webdriver.ShellSession)

    def execute(self, script, *args):
        return self.call("execute", script=script, args=list(args))

    def execute_async(self, script, *args):
        """script ends by calling arguments[arguments.length - 1](result)."""
        return self.call("execute_async", script=script, args=list(args))

    def invoke(self, name, args=None):
        """A command through the page's own bridge: {"ok": value} or {"error": text, "type": ...}."""
        return self.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.__SHELL__.core.invoke(arguments[0], arguments[1]).then("
            "  (value) => done({ok: value}),"
            "  (error) => done({error: error, type: typeof error}));",
            name, {} if args is None else args)

    def url(self):
        return self.call("url")

    def click(self, css):
        """A real pointer click on the first element that matches css."""
        self.call("click", css=css)

    def press(self, *keys, shift=False):
        """Real key presses, one after another, to whatever has focus; with
        shift, the Shift key is held down through them."""
        self.call("press", keys=[KEY_NAMES.get(key, key) for key in keys], shift=shift)

    def navigate(self, url):
        return self.call("navigate", url=url)

    def window_handles(self):
        return self.call("window_handles")

    def window_rect(self):
        return self.call("window_rect")

    def set_window_size(self, width, height):
        """The page's viewport: Chromium runs without a window around it."""
        return self.call("set_window_size", width=width, height=height)

    def screenshot(self, path):
        """The page as Chromium paints it, as a PNG; returns its bytes."""
        self.call("screenshot", path=path)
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
        deadline = time.monotonic() + timeout
        while True:
            try:
                if self.execute("return location.href === arguments[0] && document.readyState === 'complete'",
                                APP_PAGE):
                    return
            except WebDriverError:
                pass  # the first document is still being replaced
            if time.monotonic() > deadline:
                raise RuntimeError(f"the app page did not load; the view shows {self.url()}")
            time.sleep(0.1)

    # -- the harness's own

    def frame_execute(self, frame_css, script, *args):
        """script run in the document of the frame that frame_css finds."""
        return self.call("frame_execute", frame=frame_css, script=script, args=list(args))

    def channel_log(self):
        """What crossed the web-message channel: posts (each with its frame's
        URL), the program's refusals, its messages to the page, and the
        navigations (the page's and its frames') with the program's verdict."""
        return self.call("channel_log")

    def bridge_script(self):
        """The bridge script as the program handed it over."""
        return self.call("bridge_script")

    def program_exit_status(self):
        return self.call("program_exit_status")
