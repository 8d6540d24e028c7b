"""The page in the real orvan-shell window, against the local release service:
what it shows at start-up and after each check, the About view, and its look
at the smallest and the opening window size."""
import hashlib
import os
import socket
import threading
import unittest

from layout import LAYOUT_PROBLEMS
from page_window import (ABOUT, BROWSER, CARDS, HEADER, NODE, NOTE, SHELL, WindowTest, publisher_key)
from orvan_harness import ORIGIN, make_demo_root, origin_port, wait_until


class UpdatesAvailable(WindowTest):
    """Shell 0.2.0, browser 1.4.0 and node 2.1.0 released; browser 1.2.0 and node 2.0.0 installed."""
    releases = staticmethod(lambda root: make_demo_root(root, shell="0.2.0", browser="1.4.0", node="2.1.0"))

    @classmethod
    def prepare_profile(cls, profile):
        profile.install_browser("1.2.0")
        profile.install_node('CLIENT_VERSION = "2.0.0"')

    def setUp(self):
        self.wait_checked()
        self.show_tab("apps")

    def test_first_render(self):
        header = self.shell.execute(HEADER)
        self.assertEqual(header["shellver"], "v0.1.0")
        self.assertEqual(header["classes"], "pill warn")
        self.assertEqual(header["banner"], "Updates available: orvan-shell-windows, orvan-browser-windows, "
                                           "orvan-nessik-node — open the app to review.")
        ready = ("A signed update is ready. The shell downloads it, checks it against the signed release, "
                 "and asks you before running the installer.")
        self.assertEqual(self.shell.execute(CARDS), [
            {"app": SHELL, "pill": "installed", "installed": "0.1.0", "latest": "0.2.0", "avail": True,
             "buttons": ["Update to 0.2.0", "Re-check"], "notes": [ready]},
            {"app": BROWSER, "pill": "installed", "installed": "1.2.0", "latest": "1.4.0", "avail": True,
             "buttons": ["Launch", "Update to 1.4.0", "Re-check"], "notes": [ready]},
            {"app": NODE, "pill": "installed", "installed": "2.0.0", "latest": "2.1.0", "avail": True,
             "buttons": ["Open folder", "Update to 2.1.0", "Re-check"], "notes": [ready]},
        ])
        self.screenshot("apps-view")

    def test_check_button_finds_updates(self):
        self.assertEqual(self.toast_after("#refresh"), "Updates found.")

    def test_about_view(self):
        self.show_tab("about")
        about = self.shell.execute(ABOUT)
        last_check = self.shell.execute_async(
            "const done = arguments[arguments.length - 1];"
            "__SHELL__.core.invoke('about_info').then((info) => done(new Date(info.lastCheck).toLocaleString()));")
        fingerprint = hashlib.sha256(publisher_key().encode("ascii")).hexdigest()
        self.assertEqual(about["facts"], [
            ["Shell version", "", "0.1.0"],
            ["Publisher key", "Every release is checked against this key, pinned in the shell itself.",
             fingerprint[:16] + "…"],
            ["Last check", "", last_check]])
        self.assertNotEqual(last_check, "never")
        self.assertEqual(about["apps"], [["Orvan Shell", "installed", "0.1.0"],
                                         ["Orvan Browser", "installed", "1.2.0"],
                                         ["Orvan Nessik Node", "installed", "2.0.0"]])
        self.assertEqual(about["links"], [["Downloads hub", ORIGIN + "/downloads-hub.html"], ["Kestrin", ORIGIN + "/"]])
        self.assertEqual(about["note"], NOTE)
        self.screenshot("about-view")

    def test_layout_at_the_smallest_and_the_opening_size(self):
        self.addCleanup(self.set_size, 1080, 760)
        for width, height in ((360, 520), (1080, 760)):
            self.set_size(width, height)
            for tab in ("apps", "about"):
                with self.subTest(size=(width, height), tab=tab):
                    self.show_tab(tab)
                    if width == 360:
                        self.screenshot(tab + "-view-narrow", "#view .card")
                    self.assertEqual(self.shell.execute(LAYOUT_PROBLEMS), [])

    def test_a_tab_shown_from_the_rail_starts_at_its_top(self):
        self.addCleanup(self.set_size, 1080, 760)
        self.set_size(360, 520)
        at_top = ("const v = document.getElementById('view'), h = v.querySelector('h1');"
                  "return [v.scrollTop, h.getBoundingClientRect().top >= v.getBoundingClientRect().top];")
        for first, then in (("apps", "about"), ("about", "apps")):
            with self.subTest(first=first, then=then):
                self.show_tab(first)
                scrolled = self.shell.execute(
                    "const v = document.getElementById('view'); v.scrollTop = v.scrollHeight; return v.scrollTop;")
                self.assertGreater(scrolled, 0)  # the window is small enough for the view to scroll
                self.show_tab(then)
                self.assertEqual(self.shell.execute(at_top), [0, True])


# Every "orvan-update" event and every render of the view from now on.
WATCH_UPDATES = r"""
window.__seen = [];
__SHELL__.event.listen('orvan-update', (event) => window.__seen.push({event: event.payload}));
new MutationObserver(() => window.__seen.push('render'))
  .observe(document.getElementById('view'), {childList: true});
"""


class WatcherEvent(WindowTest):
    """Updates for all three apps, and nothing done in the page: the update
    watcher's first check (20 s after start) tells the page, which refreshes."""
    releases = UpdatesAvailable.releases

    @classmethod
    def prepare_profile(cls, profile):
        profile.install_browser("1.2.0")
        profile.install_node('CLIENT_VERSION = "2.0.0"')

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.shell.execute(WATCH_UPDATES)

    def test_the_watchers_event_refreshes_the_page(self):
        self.assertTrue(self.shell.wait_for("return window.__seen.some((seen) => seen.event)", 60),
                        "no event within 60 s of start")
        seen = self.shell.execute("return window.__seen")
        events = [entry["event"] for entry in seen if isinstance(entry, dict)]
        self.assertEqual(len(events), 1, seen)
        self.assertEqual([(row["id"], row["available"]) for row in events[0]["apps"]],
                         [(SHELL, True), (BROWSER, True), (NODE, True)])
        # Nothing but the event's refresh renders the view after it.
        self.assertTrue(self.shell.wait_for(
            "const at = window.__seen.findIndex((seen) => seen.event);"
            "return window.__seen.slice(at + 1).includes('render')", 30), seen)
        header = self.shell.execute(HEADER)
        self.assertEqual([header["classes"], header["banner"]],
                         ["pill warn", "Updates available: orvan-shell-windows, orvan-browser-windows, "
                                       "orvan-nessik-node — open the app to review."])


class EveryRequestFails(WindowTest):
    """A release service that answers 404 to everything; a browser entry whose
    executable is gone, with markup in its version; no node."""
    releases = staticmethod(lambda root: None)

    @classmethod
    def prepare_profile(cls, profile):
        profile.install_browser("<b>1.0</b>")
        os.remove(os.path.join(profile.folder, "Programs", "Orvan Browser", "orvan-browser.exe"))

    def setUp(self):
        self.wait_checked()
        self.show_tab("apps")

    def test_each_card_notes_why(self):
        failed = "kestrin answered HTTP 404"
        header = self.shell.execute(HEADER)
        self.assertEqual([header["classes"], header["banner"]], ["pill ok", None])
        self.assertEqual(self.shell.execute(CARDS), [
            {"app": SHELL, "pill": "installed", "installed": "0.1.0", "latest": "—", "avail": False,
             "buttons": ["Re-check"], "notes": [failed]},
            {"app": BROWSER, "pill": "not installed", "installed": "<b>1.0</b>", "latest": "—", "avail": False,
             "buttons": ["Download & install", "Re-check"], "notes": ["not installed (%s)" % failed]},
            {"app": NODE, "pill": "not installed", "installed": "—", "latest": "—", "avail": False,
             "buttons": ["Download setup", "Re-check"], "notes": [failed]},
        ])

    def test_check_button_finds_nothing(self):
        self.assertEqual(self.toast_after("#refresh"), "Everything is up to date.")

    def test_markup_in_a_version_is_shown_literally(self):
        self.assertEqual(self.shell.execute("return document.querySelectorAll('#view .app-meta b b').length"), 0)
        self.show_tab("about")
        self.assertEqual(self.shell.execute(ABOUT)["apps"][1], ["Orvan Browser", "not installed", "<b>1.0</b>"])
        self.assertEqual(self.shell.execute("return document.querySelectorAll('#view .row .v b').length"), 0)


class SilentListener:
    """Takes connections on the release origin's port and never answers, until closed."""

    def __init__(self, port):
        self.server = socket.create_server(("127.0.0.1", port))
        self.connections = []
        self.closed = False
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                connection, _ = self.server.accept()
            except OSError:
                return
            if self.closed:
                connection.close()
            else:
                self.connections.append(connection)

    def close(self):
        self.closed = True
        self.server.close()
        for connection in self.connections:
            connection.close()


class FirstCheckStillRunning(WindowTest):
    """The release service takes the connection and says nothing."""

    @classmethod
    def setUpClass(cls):
        cls.listener = SilentListener(origin_port())
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        cls.listener.close()
        super().tearDownClass()

    def test_start_up_states_until_the_first_check_ends(self):
        self.assertTrue(self.shell.wait_for("return document.getElementById('shellver').textContent === 'v0.1.0'"))
        # The check is under way once the service has its first connection.
        self.assertTrue(wait_until(lambda: self.listener.connections, 60))
        header = self.shell.execute(HEADER)
        self.assertEqual([header["netstate"], header["classes"], header["banner"], header["view"]],
                         ["—", "pill", None, ""])
        self.listener.close()
        self.wait_checked()
        self.assertEqual(self.shell.execute("return document.querySelectorAll('#view .card').length"), 3)


if __name__ == "__main__":
    unittest.main()
