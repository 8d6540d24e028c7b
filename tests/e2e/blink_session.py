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
"""
import json
import os
import subprocess
import time

from webdriver import ENTER, ESCAPE, SHIFT, SPACE, TAB, WebDriverError  # noqa: F401 (the same keys)

HERE = os.path.dirname(os.path.abspath(__file__))
DRIVER = os.path.join(HERE, "blink", "driver.js")
APP_PAGE = "https://app.orvan.example/index.html"
# WebDriver's key codes as Chromium's keyboard names them.
KEY_NAMES = {TAB: "Tab", ENTER: "Enter", ESCAPE: "Escape", SPACE: "Space"}


def modules_folder():
    return os.path.join(os.environ["ORVAN_BUILD_DIR"], "blink", "node_modules")


class BlinkSession:
    """The program and its page in Chromium, started by blink/driver.js with
    the environment `env` (default: this process's own). `args` are the
    WebKit window's and mean nothing here."""

    app_page = APP_PAGE

    def __init__(self, binary, args=(), page_load_ms=10000, script_ms=30000, env=None):
        del args, page_load_ms, script_ms  # the driver keeps its own limits
        self.binary = binary
        self.env = env
        self.driver = None
        self.next_id = 1

    # -- lifetime

    def start(self):
        if not os.path.isdir(os.path.join(modules_folder(), "playwright-core")):
            raise RuntimeError("playwright-core is missing: run scripts/install-playwright.sh "
                               + os.environ["ORVAN_BUILD_DIR"])
        try:
            self.driver = subprocess.Popen(
                ["node", DRIVER, "--program", self.binary, "--modules", modules_folder()],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, encoding="utf-8",
                env=dict(os.environ if self.env is None else self.env))
            ready = self._read()
            if "error" in ready:
                raise RuntimeError("the Chromium driver did not start: %s" % ready["error"]["message"])
            self.wait_for_page()
        except BaseException:
            self.stop()
            raise
        return self

    def stop(self):
        if self.driver is None:
            return
        try:
            self.driver.stdin.close()
            self.driver.wait(30)
        except (OSError, subprocess.TimeoutExpired):
            self.driver.kill()
            self.driver.wait()
        self.driver.stdout.close()
        self.driver = None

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
