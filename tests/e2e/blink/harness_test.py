"""The Chromium harness's own cases: what the WebView2 backend refuses, it
refuses here through the program's own checks, and the web-message channel
keeps the program's order.

Run with ORVAN_E2E_ENGINE=blink and tests/e2e on PYTHONPATH (CTest does)."""
import json
import re
import unittest

import blink_session
import main_window_test  # CountingServer; its own test class is not imported here
from page_window import ENGINE, WindowTest
from orvan_harness import ORIGIN, wait_until  # noqa: E402 (page_window puts it on the path)
from webdriver import WebDriverError

if ENGINE != "blink":
    raise unittest.SkipTest("the Chromium harness's cases run with ORVAN_E2E_ENGINE=blink")

REFUSED = "refused: the message does not come from the app's own page"
FRAME = "#other-frame"
ADD_FRAME = r"""
const [sandboxed] = arguments;
const old = document.getElementById('other-frame');
if (old) old.remove();
const frame = document.createElement('iframe');
frame.id = 'other-frame';
if (sandboxed) {
  frame.sandbox = 'allow-scripts';
  frame.srcdoc = '<p>elsewhere</p>';
}
document.body.appendChild(frame);
"""
# A well-formed call with the launch token itself: only where it comes from
# can tell it apart from the page's own.
POST_CALL = r"""
const [token, id, url] = arguments;
window.chrome.webview.postMessage(JSON.stringify({token: token, id: id, name: 'open_external', args: {url: url}}));
"""
# The ids of the messages the page's channel hands over, in the order it does.
WATCH_MESSAGES = r"""
window.__arrived = [];
window.chrome.webview.addEventListener('message', (event) => {
  const message = JSON.parse(event.data);
  if ('id' in message) window.__arrived.push(message.id);
});
"""
MANY_CALLS = r"""
const done = arguments[arguments.length - 1];
const names = ['apps_status', 'app_version', 'about_info', 'no_such_command'];
Promise.allSettled(Array.from({length: 24}, (_, i) => __SHELL__.core.invoke(names[i % names.length])))
  .then((outcomes) => done(outcomes.map((o) => o.status)));
"""


def message_id(text):
    try:
        return json.loads(text).get("id")
    except (ValueError, AttributeError):
        return None


class Harness(WindowTest):
    """No release service; xdg-open is the recording stand-in."""
    maxDiff = None

    def setUp(self):
        self.shell.wait_for_page()

    def launch_token(self):
        return re.search(r"const token = '([0-9a-f]{64})';", self.shell.bridge_script()).group(1)

    def add_frame(self, sandboxed, url):
        self.shell.execute(ADD_FRAME, sandboxed)
        self.assertTrue(wait_until(lambda: self.frame_url() == url, 30), self.frame_url())

    def frame_url(self):
        try:
            return self.shell.frame_execute(FRAME, "return location.href")
        except WebDriverError:
            return None  # not there yet

    def test_a_message_from_another_frame_is_not_run(self):
        token = self.launch_token()
        link = ORIGIN + "/downloads-hub.html"
        cases = [
            ("a blank frame of the page", False, "about:blank"),
            ("a sandboxed frame, of no origin", True, "about:srcdoc"),
        ]
        for index, (name, sandboxed, url) in enumerate(cases):
            with self.subTest(name):
                self.add_frame(sandboxed, url)
                call_id = "foreign:%d" % index
                refused_before = len(self.shell.channel_log()["refused"])
                self.shell.frame_execute(FRAME, POST_CALL, token, call_id, link)
                def more_refused(before=refused_before):
                    return len(self.shell.channel_log()["refused"]) > before
                self.assertTrue(wait_until(more_refused, 30), "the program never refused the frame's message")
                refused = self.shell.channel_log()["refused"][refused_before:]
                # As the browser names the frame: Playwright gives a srcdoc
                # frame's URL as about:srcdoc or as empty, by version.
                self.assertEqual([entry["error"] for entry in refused], [REFUSED], refused)
                self.assertFalse(refused[0]["url"].startswith(self.shell.app_page.rsplit("/", 1)[0]), refused)
                self.assertNotIn(call_id, [message_id(m) for m in self.shell.channel_log()["messages"]])
                if sandboxed:
                    self.assertEqual(self.shell.frame_execute(FRAME, "return typeof window.__SHELL__"), "undefined",
                                     "the bridge opens no channel outside the app's origin")
        # The same message from the app's page runs; commands run in the order
        # they came, so a foreign one taken before it would have run first.
        self.shell.execute(POST_CALL, token, "own:1", link)
        self.assertTrue(wait_until(self.recorder.opened, 30), "the page's own call did not run")
        self.assertEqual(self.recorder.opened(), [[link]])
        self.assertIn("own:1", [message_id(m) for m in self.shell.channel_log()["messages"]])

    def test_navigation_is_the_programs_to_allow(self):
        server = main_window_test.CountingServer()
        self.addCleanup(server.close)
        self.shell.execute("window.__stayedHere = true")
        for way in ("driver", "script"):
            with self.subTest(way):
                if way == "driver":
                    with self.assertRaises(WebDriverError):
                        self.shell.navigate(server.url)
                else:
                    self.shell.execute("location.href = arguments[0]", server.url)
                self.assertTrue(wait_until(lambda: {"url": server.url, "allowed": False}
                                           in self.shell.channel_log()["navigations"], 30))
                self.assertEqual(server.hits, [])
                self.assertEqual(self.shell.url(), self.shell.app_page)
                self.assertTrue(self.shell.execute("return window.__stayedHere === true"), "the document was replaced")
        # One of the app's own pages is let through: the page loads afresh.
        again = self.shell.app_page + "?again"
        self.shell.execute("location.href = arguments[0]", again)
        self.assertTrue(wait_until(lambda: {"url": again, "allowed": True}
                                   in self.shell.channel_log()["navigations"], 30))
        self.assertTrue(self.shell.wait_for(
            "return location.href === arguments[0] && document.readyState === 'complete'"
            " && window.__stayedHere === undefined", 30, again))
        self.assertEqual(self.shell.invoke("app_version"), {"ok": "0.1.0"})
        self.shell.navigate(self.shell.app_page)

    def test_replies_reach_the_page_in_the_order_the_calls_were_sent(self):
        self.shell.execute(WATCH_MESSAGES)
        posted_before = len(self.shell.channel_log()["posts"])
        outcomes = self.shell.execute_async(MANY_CALLS)
        self.assertEqual(outcomes, ["fulfilled", "fulfilled", "fulfilled", "rejected"] * 6)
        sent = [message_id(post["text"]) for post in self.shell.channel_log()["posts"][posted_before:]]
        self.assertEqual(len(sent), 24)
        self.assertEqual(self.shell.execute("return window.__arrived"), sent)

    @unittest.skipUnless(blink_session.ATTACH == "chromium", "needs a browser started with a debugging port")
    def test_a_driver_attached_with_no_program_drives_the_page_it_finds(self):
        # As on the real view: nothing of the backend in this driver, the
        # page found in the browser's own context, the bridge the page's own.
        with blink_session.BlinkSession(None, attach_to=self.shell.browser.endpoint) as view:
            self.assertEqual(view.url(), self.shell.app_page)
            view.execute("window.__seenBySecondDriver = true")
            self.assertTrue(self.shell.execute("return window.__seenBySecondDriver === true"), "another document")
            self.assertEqual(view.invoke("app_version"), {"ok": "0.1.0"})
            self.assertEqual(view.window_rect(), self.shell.window_rect())
            for op in ("channel_log", "bridge_script", "program_exit_status"):
                with self.subTest(op), self.assertRaises(WebDriverError) as refused:
                    view.call(op)
                self.assertEqual(refused.exception.error, "unsupported operation")
        # Its leaving ends only its connection: the page and the program stay.
        self.assertEqual(self.shell.url(), self.shell.app_page)
        self.assertTrue(self.shell.execute("return window.__seenBySecondDriver === true"))
        self.assertEqual(self.shell.invoke("app_version"), {"ok": "0.1.0"})


if __name__ == "__main__":
    unittest.main()
