"""The real orvan-shell window, driven through WebKitWebDriver; with
ORVAN_E2E_ENGINE=blink, its page in Chromium behind orvan-pipe-host, where the
GTK window's own cases (its size limits, X properties, new windows, WebKit's
message handlers) have no counterpart and are skipped."""
import http.server
import threading
import time
import unittest

import png
from page_window import BINARY, ENGINE, Session, screenshot_path
from webdriver import WebDriverError

SCREENSHOT = screenshot_path("main-window")
APP_PAGE = Session.app_page
gtk_window_only = unittest.skipIf(ENGINE == "blink", "a case of the GTK window itself")


class CountingServer:
    """A loopback HTTP server that only counts the requests it gets. Its page,
    once shown, asks for one more path that says whether it got the bridge."""

    def __init__(self):
        hits = self.hits = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                hits.append(self.path)
                body = (b"<p id='outside'>outside page</p>"
                        b"<script>new Image().src = '/seen?bridge=' + typeof window.__SHELL__;</script>")
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class MainWindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.shell = Session(BINARY, args=["--automation"]).start()
        # The page writes the version once its first call has been answered.
        cls.shell.wait_for("return document.getElementById('shellver').textContent.startsWith('v')")
        cls.opening_size = cls.shell.execute("return [window.innerWidth, window.innerHeight]")

    @classmethod
    def tearDownClass(cls):
        cls.shell.stop()

    def assert_still_on_app_page(self):
        self.assertEqual(self.shell.url(), APP_PAGE)
        self.assertTrue(self.shell.execute("return window.__stayedHere === true"),
                        "the app document was replaced")

    def give_time_to_go_wrong(self, went_wrong, seconds=3):
        """Best effort only: a refusal shows no sign, so this just waits a
        while for the opposite, and stops as soon as it shows."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and not went_wrong():
            time.sleep(0.1)

    def left_the_app_page(self, server):
        return lambda: bool(server.hits) or self.shell.url() != APP_PAGE

    def test_window_opens_at_its_inner_size(self):
        self.assertEqual(self.opening_size, [1080, 760])

    @gtk_window_only
    def test_window_keeps_its_minimum_size_and_can_grow(self):
        self.addCleanup(self.shell.set_window_size, 1080, 760)
        self.shell.set_window_size(200, 200)
        self.assertTrue(self.shell.wait_for("return innerWidth === 360 && innerHeight === 520", 10),
                        self.shell.execute("return [innerWidth, innerHeight]"))
        self.shell.set_window_size(1300, 900)
        self.assertTrue(self.shell.wait_for("return innerWidth === 1300 && innerHeight === 900", 10),
                        self.shell.execute("return [innerWidth, innerHeight]"))

    @gtk_window_only
    def test_window_title_role_and_icon(self):
        self.assertEqual(self.shell.x_window_property("WM_WINDOW_ROLE").strip(),
                         'WM_WINDOW_ROLE(STRING) = "main"')
        self.assertIn("Icon (128 x 128)", self.shell.x_window_property("_NET_WM_ICON"))

    def test_page_frame_and_header(self):
        self.assertEqual(self.shell.execute("return document.title"), "Orvan Shell")
        self.assertEqual(self.shell.execute(
            "return [...document.querySelectorAll('#rail button[data-go]')]"
            ".map((b) => [b.dataset.go, b.className, b.textContent])"),
            [["apps", "on", "◈Apps"], ["about", "", "❖About"]])
        self.assertEqual(self.shell.execute("return document.getElementById('shellver').textContent"),
                         "v0.1.0")
        # No release service listens on the test origin: the first check ends
        # at once, with every app offline and so nothing to offer.
        self.assertTrue(self.shell.wait_for(
            "const net = document.getElementById('netstate');"
            "return /^checked ./.test(net.textContent) && net.className === 'pill ok'"),
            self.shell.execute("return document.getElementById('netstate').outerHTML"))
        self.assertTrue(self.shell.execute("return document.getElementById('modal').hidden"))

    def test_style_sheet_applies(self):
        styles = self.shell.execute(
            "const rail = getComputedStyle(document.getElementById('rail'));"
            "const modal = getComputedStyle(document.getElementById('modal'));"
            "return [rail.width, rail.backgroundColor, modal.display,"
            "        getComputedStyle(document.body).getPropertyValue('-webkit-user-select')]")
        self.assertEqual(styles, ["86px", "rgb(34, 20, 15)", "none", "none"])

    def test_app_version_through_the_bridge(self):
        self.assertEqual(self.shell.invoke("app_version"), {"ok": "0.1.0"})

    def test_unknown_command_rejects_with_plain_text(self):
        self.assertEqual(self.shell.invoke("x"), {"error": "Command x not found", "type": "string"})

    def test_inline_script_does_not_run(self):
        # Answered by the violation report; the long fallback only ends the wait.
        outcome = self.shell.execute_async(
            "const done = arguments[arguments.length - 1];"
            "const violations = [];"
            "const finish = () => {"
            "  clearTimeout(fallback);"
            "  document.removeEventListener('securitypolicyviolation', onViolation);"
            "  done({ran: window.__inlineRan === true, violations: violations});"
            "};"
            "const onViolation = (e) => { violations.push(e.effectiveDirective); finish(); };"
            "const fallback = setTimeout(finish, 10000);"
            "document.addEventListener('securitypolicyviolation', onViolation);"
            "const script = document.createElement('script');"
            "script.textContent = 'window.__inlineRan = true;';"
            "document.body.appendChild(script);")
        self.assertFalse(outcome["ran"])
        self.assertIn("script-src-elem", outcome["violations"])

    def test_eval_and_network_are_blocked(self):
        # On a task of the page's own: Chromium's DevTools, which runs the
        # driver's scripts, lets its own evaluation eval whatever the policy.
        outcome = self.shell.execute_async(
            "const done = arguments[arguments.length - 1];"
            "setTimeout(() => {"
            "  let evaluated;"
            "  try { evaluated = window.eval('1 + 1'); } catch (e) { evaluated = e.name; }"
            "  fetch('style.css').then(() => 'fetched', () => 'blocked')"
            "    .then((fetched) => done({evaluated: evaluated, fetched: fetched}));"
            "});")
        self.assertEqual(outcome, {"evaluated": "EvalError", "fetched": "blocked"})

    def test_other_pages_are_refused(self):
        server = CountingServer()
        self.addCleanup(server.close)
        self.shell.execute("window.__stayedHere = true")

        try:
            self.shell.navigate(server.url)
        except WebDriverError:
            pass  # the driver may report the refused load; what counts is below
        self.assert_still_on_app_page()

        self.shell.execute(
            "location.href = arguments[0];"
            "setTimeout(() => { location.href = 'data:text/html,<p>outside</p>'; }, 50);", server.url)
        self.give_time_to_go_wrong(self.left_the_app_page(server))
        self.assertEqual(server.hits, [])
        self.assert_still_on_app_page()

    @gtk_window_only
    def test_no_new_window(self):
        opened = self.shell.execute("return window.open('https://example.invalid/') === null")
        self.assertTrue(opened)
        self.give_time_to_go_wrong(lambda: len(self.shell.window_handles()) > 1, seconds=1)
        self.assertEqual(len(self.shell.window_handles()), 1)

    def test_a_frame_from_elsewhere_does_not_load(self):
        server = CountingServer()
        self.addCleanup(server.close)
        # Ends on the frame's refusal report or its load, whichever comes
        # first; the long fallback only ends the wait.
        outcome = self.shell.execute_async(
            "const [address, done] = arguments;"
            "const frame = document.createElement('iframe');"
            "let finished = false;"
            "const finish = (how) => {"
            "  if (finished) return;"
            "  finished = true;"
            "  clearTimeout(fallback);"
            "  document.removeEventListener('securitypolicyviolation', onViolation);"
            "  let bridge;"
            "  try { bridge = typeof frame.contentWindow.__SHELL__; } catch (e) { bridge = e.name; }"
            "  done({how: how, bridge: bridge});"
            "};"
            "const onViolation = (e) => { if (e.effectiveDirective === 'frame-src') finish('refused'); };"
            "const fallback = setTimeout(() => finish('no sign'), 10000);"
            "document.addEventListener('securitypolicyviolation', onViolation);"
            "frame.addEventListener('load', () => finish('load'));"
            "frame.src = address;"
            "document.body.appendChild(frame);", server.url)
        self.give_time_to_go_wrong(lambda: bool(server.hits))
        self.assertEqual(server.hits, [], outcome)
        if ENGINE == "blink":
            # Chromium puts an error document of no origin in the refused
            # frame's place, out of the page's reach: look inside it instead.
            self.assertIn(outcome["bridge"], ("undefined", "SecurityError"), outcome)
            self.assertEqual(self.shell.frame_execute("iframe", "return typeof window.__SHELL__"), "undefined")
        else:
            self.assertEqual(outcome["bridge"], "undefined", outcome)
        self.assertEqual(self.shell.url(), APP_PAGE)

    @gtk_window_only
    def test_a_non_app_frame_gets_no_command_answered(self):
        outcome = self.shell.execute_async(
            "const done = arguments[arguments.length - 1];"
            "const frame = document.createElement('iframe');"
            "document.body.appendChild(frame);"
            "const channel = frame.contentWindow.webkit.messageHandlers.orvan;"
            "channel.postMessage(JSON.stringify({name: 'app_version', args: {}})).then("
            "  (value) => done({answered: value}),"
            "  (error) => done({refused: String(error)}));")
        self.assertNotIn("answered", outcome)
        self.assertIn("refused", outcome["refused"])

    def test_screenshot_shows_the_dark_gold_frame(self):
        image = png.Image(self.shell.screenshot(SCREENSHOT))
        self.assertEqual((image.width, image.height), (1080, 760))
        self.assertEqual(image.pixel(40, 400), (0x22, 0x14, 0x0f))  # the rail's surface
        main = image.pixel(600, 30)  # the page background in the header, under the faint lattice
        self.assertTrue(all(abs(a - b) <= 10 for a, b in zip(main, (0x14, 0x0c, 0x0a))), main)
        # The brand star is gold.
        star = [image.pixel(x, y) for x in range(30, 56) for y in range(18, 46)]
        self.assertTrue(any(r > 180 and 130 < g < 190 and b < 110 for r, g, b in star))


if __name__ == "__main__":
    unittest.main()
