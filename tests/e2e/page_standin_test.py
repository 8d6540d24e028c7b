"""The page's behaviour where only a stand-in bridge can make the program answer
as needed: failing or late commands, the dialog's every path, the toast's timer,
markup in every value. The page itself is the program's own, in its own engine
(see standin.py)."""
import os
import unittest

from layout import LAYOUT_PROBLEMS
from reading_order import ISOLATES, OWN_TEXT_ORDER
from page_window import BINARY, Session, screenshot_path
from standin import StandInPage

ORIGIN = os.environ["ORVAN_RELEASE_ORIGIN"]
DIALOG_SCREENSHOT = screenshot_path("dialog-standin")

SHELL, BROWSER, NODE = "orvan-shell-windows", "orvan-browser-windows", "orvan-nessik-node"
NOTE = ("Updates are publisher-signed and verified on this PC before anything runs. "
        "Installers always open their own setup window — the shell never installs silently.")
READY = ("A signed update is ready. The shell downloads it, checks it against the signed release, "
         "and asks you before running the installer.")
FINGERPRINT = "0123456789abcdef" + "9" * 48
CHECKED_AT = 1765000000000


def status_row(app_id, installed, version):
    names = {SHELL: "Orvan Shell", BROWSER: "Orvan Browser", NODE: "Orvan Nessik Node"}
    kinds = {SHELL: ("shell", "none"), BROWSER: ("app", "launch"), NODE: ("node", "open-folder")}
    return {"id": app_id, "name": names[app_id], "kind": kinds[app_id][0], "launchKind": kinds[app_id][1],
            "installed": installed, "version": version, "canLaunch": installed and app_id != SHELL}


def plan_row(app_id, latest=None, available=False, why=None):
    return {"id": app_id, "latestVersion": latest, "available": available, "why": why}


STATUS = [status_row(SHELL, True, "0.1.0"), status_row(BROWSER, True, "1.2.0"), status_row(NODE, True, "2.0.0")]
PLAN = {"checkedAt": CHECKED_AT, "apps": [
    plan_row(SHELL, "0.2.0", True),
    plan_row(BROWSER, None, False, "1.2.0 is not newer than 1.2.0"),
    plan_row(NODE, "2.1.0", True)]}
QUIET_PLAN = {"checkedAt": CHECKED_AT, "apps": [
    plan_row(SHELL, None, False, "0.1.0 is not newer than 0.1.0"),
    plan_row(BROWSER, None, False, "offline"),
    plan_row(NODE, "2.0.0", False, "up to date")]}
EVERY_PLAN = {"checkedAt": CHECKED_AT, "apps": [
    plan_row(SHELL, "0.2.0", True), plan_row(BROWSER, "1.4.0", True), plan_row(NODE, "2.1.0", True)]}
ABOUT = {"shellVersion": "0.1.0", "publisherKeyFingerprint": FINGERPRINT, "publisherKey": "k" * 86 + "==",
         "lastCheck": None, "apps": STATUS, "note": NOTE}


def download(app_id=BROWSER, name="Orvan Browser", version="1.4.0", size=1234):
    return {"bytes": size, "file": "setup.exe", "id": app_id, "name": name, "version": version}


def answers(**changed):
    base = {
        "apps_status": {"ok": STATUS}, "app_version": {"ok": "0.1.0"}, "update_check": {"ok": PLAN},
        "about_info": {"ok": ABOUT}, "update_cancel": {"ok": None}, "update_download": {"ok": download()},
        "update_install": {"ok": "1.4.0"}, "app_launch": {"ok": "launched"},
        "app_open_folder": {"ok": "opened"}, "open_external": {"ok": None},
    }
    base.update(changed)
    return base


class StandInBridge(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.shell = Session(BINARY, args=["--automation"]).start()
        cls.page = StandInPage(cls.shell)

    @classmethod
    def tearDownClass(cls):
        cls.shell.stop()

    def load(self, **changed):
        self.page.load(answers(**changed))
        self.page.settle()

    def header(self):
        return self.page.run("return [doc.getElementById('shellver').textContent,"
                             " doc.getElementById('netstate').textContent,"
                             " doc.getElementById('netstate').className,"
                             " doc.getElementById('banner').hidden, doc.getElementById('view').innerHTML]")

    def local_time(self, millis, how="toLocaleTimeString"):
        return self.page.run("return new win.Date(arguments[0])[arguments[1]]()", millis, how)

    def card(self, app_id):
        return self.page.run(
            "const card = doc.querySelector('[data-app=\"' + arguments[0] + '\"]');"
            "const meta = card.querySelectorAll('.app-meta b');"
            "return {installed: meta[0].textContent, latest: meta[1].textContent,"
            "        avail: meta[1].classList.contains('avail'),"
            "        pill: [card.querySelector('.app-head .pill').textContent,"
            " card.querySelector('.app-head .pill').className],"
            "        notes: Array.from(card.querySelectorAll('.note')).map((n) => n.textContent)};", app_id)

    # -- start-up and refresh

    def test_start_up_placeholders_until_the_first_refresh_ends(self):
        self.load(apps_status={"hold": True}, update_check={"hold": True})
        self.assertEqual(self.page.run("return Object.keys(stub.listeners)"), ["orvan-update"])
        self.assertEqual(self.header(), ["…", "—", "pill", True, ""])
        self.page.release("apps_status", ok=STATUS)
        self.assertEqual([c["name"] for c in self.page.calls()], ["apps_status", "app_version", "update_check"])
        self.assertEqual(self.header(), ["v0.1.0", "—", "pill", True, ""])
        self.page.release("update_check", ok=PLAN)
        shellver, netstate, classes, hidden, _ = self.header()
        self.assertEqual([shellver, netstate, classes, hidden],
                         ["v0.1.0", "checked " + self.local_time(CHECKED_AT), "pill warn", False])
        self.assertEqual(self.page.run("return Array.from(doc.querySelectorAll('.card')).map((c) => c.dataset.app)"),
                         [SHELL, BROWSER, NODE])
        self.assertEqual(self.page.toast(), ["", False])  # no toasts at start-up

    def test_reading_local_apps_fails(self):
        for failing in ("apps_status", "app_version"):
            with self.subTest(failing=failing):
                self.load(**{failing: {"error": "probe broke"}})
                self.assertEqual(self.page.toast(), ["Could not read local apps: probe broke", True])
                self.assertEqual(self.header(), ["…", "—", "pill", True, ""])
                self.assertEqual(self.page.calls("update_check"), [])
                # The Check button gets the same toast, and the view stays as it was.
                self.page.fire_timers()
                self.page.click("#refresh")
                self.assertEqual(self.page.toast(), ["Could not read local apps: probe broke", True])
                self.assertEqual(self.header()[4], "")

    def test_check_button_toasts(self):
        for plan, expected in ((PLAN, "Updates found."), (QUIET_PLAN, "Everything is up to date.")):
            with self.subTest(expected=expected):
                self.load(update_check={"ok": plan})
                self.assertEqual(self.page.toast(), ["", False])
                self.page.click("#refresh")
                self.assertEqual(self.page.toast(), [expected, True])
                self.assertEqual(len(self.page.calls("update_check")), 2)

    def test_update_check_failing_after_a_success_keeps_the_earlier_plan(self):
        self.load()
        self.page.answer("update_check", {"error": "offline"})
        self.page.click("#refresh")
        self.assertEqual(self.page.toast(), ["Update check failed: offline", True])
        _, netstate, classes, hidden, _ = self.header()
        self.assertEqual([netstate, classes, hidden], ["check failed", "pill bad", False])
        self.assertEqual(self.page.text("#banner"),
                         "Updates available: orvan-shell-windows, orvan-nessik-node — open the app to review.")
        self.assertEqual(self.card(SHELL)["latest"], "0.2.0")
        self.assertIn(["Update to 0.2.0", "btn", "update", False], self.page.buttons(SHELL))
        # A card's Re-check runs the same refresh without a toast.
        self.page.fire_timers()
        self.page.click("[data-app='orvan-nessik-node'] [data-act='recheck']")
        self.assertEqual(self.page.toast(), ["Update check failed: offline", False])
        self.assertEqual(len(self.page.calls("update_check")), 3)

    def test_event_refreshes_without_a_toast(self):
        self.load()
        self.page.answer("update_check", {"ok": QUIET_PLAN})
        self.page.emit("orvan-update", PLAN)
        self.assertEqual([c["name"] for c in self.page.calls()][3:], ["apps_status", "app_version", "update_check"])
        self.assertEqual(self.page.toast(), ["", False])
        self.assertTrue(self.header()[3], "a check without updates takes the banner down")

    def test_a_failed_listener_registration_is_not_shown(self):
        self.page.load(answers(), listen_fails=True)
        self.page.settle()
        self.assertEqual(self.page.toast(), ["", False])
        self.assertEqual(self.page.run("return doc.querySelectorAll('.card').length"), 3)

    def test_nothing_global(self):
        self.load()
        leaked = self.page.run(
            "return ['APPS', 'refresh', 'render', 'renderApps', 'renderAbout', 'toast', 'esc', 'invoke',"
            " 'listen', 'plan', 'tab', 'snackT', 'confirmInstall', 'syncTabs', 'planFor', 'statePill']"
            ".filter((name) => Object.prototype.hasOwnProperty.call(win, name))")
        self.assertEqual(leaked, [])

    # -- the Apps view

    def test_cards(self):
        cases = [
            # (name, status rows, plan rows, app, expected card, expected buttons)
            ("shell with an update", STATUS, PLAN["apps"], SHELL,
             {"installed": "0.1.0", "latest": "0.2.0", "avail": True, "pill": ["installed", "pill ok"],
              "notes": [READY]},
             [["Update to 0.2.0", "btn", "update"], ["Re-check", "btn ghost", "recheck"]]),
            ("shell up to date", STATUS, QUIET_PLAN["apps"], SHELL,
             {"installed": "0.1.0", "latest": "—", "avail": False, "pill": ["installed", "pill ok"],
              "notes": ["0.1.0 is not newer than 0.1.0"]},
             [["Re-check", "btn ghost", "recheck"]]),
            ("browser installed, up to date", STATUS, PLAN["apps"], BROWSER,
             {"installed": "1.2.0", "latest": "—", "avail": False, "pill": ["installed", "pill ok"],
              "notes": ["1.2.0 is not newer than 1.2.0"]},
             [["Launch", "btn", "launch"], ["Re-check", "btn ghost", "recheck"]]),
            ("browser installed with an update",
             STATUS, [plan_row(BROWSER, "1.4.0", True, "ignored while available")], BROWSER,
             {"installed": "1.2.0", "latest": "1.4.0", "avail": True, "pill": ["installed", "pill ok"],
              "notes": [READY]},
             [["Launch", "btn", "launch"], ["Update to 1.4.0", "btn", "update"], ["Re-check", "btn ghost", "recheck"]]),
            ("browser entry without its exe, but a version",
             [status_row(BROWSER, False, "1.3.0")], [plan_row(BROWSER, None, False, "not installed (offline)")],
             BROWSER,
             {"installed": "1.3.0", "latest": "—", "avail": False, "pill": ["not installed", "pill bad"],
              "notes": ["not installed (offline)"]},
             [["Download & install", "btn alt", "update"], ["Re-check", "btn ghost", "recheck"]]),
            ("browser not installed, first install offered",
             [status_row(BROWSER, False, None)], [plan_row(BROWSER, "1.4.0", True)], BROWSER,
             {"installed": "—", "latest": "1.4.0", "avail": True, "pill": ["not installed", "pill bad"],
              "notes": [READY]},
             [["Update to 1.4.0", "btn", "update"], ["Re-check", "btn ghost", "recheck"]]),
            ("node installed without a version", [status_row(NODE, True, None)], [], NODE,
             {"installed": "unknown", "latest": "—", "avail": False, "pill": ["installed", "pill ok"], "notes": []},
             [["Open folder", "btn alt", "folder"], ["Re-check", "btn ghost", "recheck"]]),
            ("node not installed", [status_row(NODE, False, "")], [plan_row(NODE, None, False, "")], NODE,
             {"installed": "—", "latest": "—", "avail": False, "pill": ["not installed", "pill bad"], "notes": []},
             [["Download setup", "btn alt", "update"], ["Re-check", "btn ghost", "recheck"]]),
            ("no status row and no plan row", [], [], NODE,
             {"installed": "—", "latest": "—", "avail": False, "pill": ["not installed", "pill bad"], "notes": []},
             [["Download setup", "btn alt", "update"], ["Re-check", "btn ghost", "recheck"]]),
        ]
        for name, rows, plan_rows, app_id, card, buttons in cases:
            with self.subTest(name):
                self.load(apps_status={"ok": rows}, update_check={"ok": {"checkedAt": CHECKED_AT, "apps": plan_rows}})
                self.assertEqual(self.card(app_id), card)
                self.assertEqual([b[:3] for b in self.page.buttons(app_id)], buttons)

    def test_apps_view_texts(self):
        self.load()
        view = self.page.run(
            "const v = doc.getElementById('view');"
            "return {h1: v.querySelector('h1').textContent, sub: v.querySelector('h1 + .sub').textContent,"
            "        last: v.lastElementChild.outerHTML,"
            "        heads: Array.from(v.querySelectorAll('.card .app-head')).map((h) =>"
            "          [h.querySelector('.app-icon').textContent, h.querySelector('.t b').textContent,"
            "           h.querySelector('.t small').textContent]),"
            "        meta: Array.from(v.querySelectorAll('.card .app-meta > *'))"
            ".map((m) => m.firstChild.textContent)};")
        self.assertEqual(view["h1"], "Orvan on this PC")
        self.assertEqual(view["sub"], "Installed versions are read from this machine. Latest versions come from "
                                      "publisher-signed releases, verified on this PC before anything runs.")
        self.assertEqual(view["last"], '<p class="note">Installers always open their own setup window — '
                                       'the shell never installs anything silently.</p>')
        self.assertEqual(view["heads"], [
            ["✦", "Orvan Shell", "This control center. Checks every Orvan app on this PC against signed releases."],
            ["◈", "Orvan Browser", "The Orvan-native browser for Windows PCs."],
            ["⬡", "Orvan Nessik Node",
             "Turns this PC into a Nessik Node for the kestrin. Pulls its own signed updates after setup."]])
        self.assertEqual(view["meta"], ["Installed", "Latest on kestrin"] * 3)

    def test_banner_and_tabs(self):
        self.load()
        self.assertEqual(self.page.text("#banner"),
                         "Updates available: orvan-shell-windows, orvan-nessik-node — open the app to review.")
        tabs = "return Array.from(doc.querySelectorAll('#rail button[data-go]')).map((b) => b.className)"
        self.page.click("#rail button[data-go='about']")
        self.assertEqual(self.page.run(tabs), ["", "on"])
        self.assertEqual(self.page.text("#view h1"), "Control center")
        self.page.click("#banner")
        self.assertEqual(self.page.run(tabs), ["on", ""])
        self.assertEqual(self.page.text("#view h1"), "Orvan on this PC")
        # A check without updates takes the banner down.
        self.page.answer("update_check", {"ok": QUIET_PLAN})
        self.page.click("#refresh")
        self.assertTrue(self.header()[3])

    # -- the About view

    def about_view(self):
        return self.page.run(
            "const v = doc.getElementById('view');"
            "const rows = (card) => Array.from(card.querySelectorAll('.row')).map((r) =>"
            "  [r.querySelector('.t b').textContent, (r.querySelector('.t small') || {}).textContent || '',"
            "   r.querySelector('.v').textContent]);"
            "const cards = v.querySelectorAll('.card');"
            "return {h1: v.querySelector('h1').textContent, sub: v.querySelector('.sub').textContent,"
            "        facts: rows(cards[0]), apps: rows(cards[1]),"
            "        heads: [cards[1].firstElementChild.outerHTML, cards[2].firstElementChild.outerHTML],"
            "        links: Array.from(cards[2].querySelectorAll('.app-actions button')).map((b) =>"
            "          [b.textContent, b.className, b.getAttribute('data-link')]),"
            "        note: cards[2].querySelector('.note').textContent};")

    def test_about_view(self):
        self.load(apps_status={"ok": [STATUS[0], status_row(BROWSER, False, "1.3.0"), status_row(NODE, False, None)]})
        self.page.click("#rail button[data-go='about']")
        about = self.about_view()
        remark = "Every release is checked against this key, pinned in the shell itself."
        self.assertEqual(about, {
            "h1": "Control center", "sub": "What this shell is, and what it knows.",
            "facts": [["Shell version", "", "0.1.0"], ["Publisher key", remark, "0123456789abcdef…"],
                      ["Last check", "", "never"]],
            "apps": [["Orvan Shell", "installed", "0.1.0"], ["Orvan Browser", "installed", "1.2.0"],
                     ["Orvan Nessik Node", "installed", "2.0.0"]],
            "heads": ['<h1 style="font-size:18px">Apps</h1>', '<h1 style="font-size:18px">Links</h1>'],
            "links": [["Downloads hub", "btn alt", ORIGIN + "/downloads-hub.html"],
                      ["Kestrin", "btn alt", ORIGIN + "/"]],
            "note": NOTE})
        # The rows come from about_info's own apps, not from apps_status.
        self.assertEqual(len(self.page.calls("about_info")), 1)

    def test_about_view_values(self):
        later = 1765001234567
        cases = [
            ("a check time", {"lastCheck": later}, "Last check", None),
            ("zero is no check", {"lastCheck": 0}, "Last check", "never"),
            ("no fingerprint", {"publisherKeyFingerprint": None}, "Publisher key", "…"),
            ("no version", {"shellVersion": ""}, "Shell version", "—"),
        ]
        for name, change, row, expected in cases:
            with self.subTest(name):
                self.load(about_info={"ok": dict(ABOUT, **change)})
                self.page.click("#rail button[data-go='about']")
                facts = dict((r[0], r[2]) for r in self.about_view()["facts"])
                if expected is None:
                    expected = self.local_time(later, "toLocaleString")
                self.assertEqual(facts[row], expected)

    def test_about_info_failing_renders_the_fallbacks(self):
        self.load(about_info={"error": "lock broken"})
        self.page.click("#rail button[data-go='about']")
        about = self.about_view()
        self.assertEqual([r[2] for r in about["facts"]], ["—", "…", "never"])
        self.assertEqual(about["apps"], [])
        self.assertEqual(about["note"], "")
        self.assertEqual(self.page.toast(), ["", False])
        # Every rendering asks again.
        self.page.click("#rail button[data-go='about']")
        self.assertEqual(len(self.page.calls("about_info")), 2)

    def test_a_late_about_answer_does_not_replace_the_apps_view(self):
        self.load(about_info={"hold": True})
        self.page.click("#rail button[data-go='about']")
        self.page.click("#rail button[data-go='apps']")
        self.page.release("about_info", ok=ABOUT)
        self.assertEqual(self.page.text("#view h1"), "Orvan on this PC")

    def test_link_buttons(self):
        for label, index, url in (("Downloads hub", 0, ORIGIN + "/downloads-hub.html"), ("Kestrin", 1, ORIGIN + "/")):
            for outcome, toast in (({"ok": None}, ["", False]), ({"error": "not an allowed link"},
                                                                  ["not an allowed link", True])):
                with self.subTest(label=label, outcome=outcome):
                    self.load(open_external=outcome)
                    self.page.click("#rail button[data-go='about']")
                    self.page.click("[data-link]", index)
                    self.assertEqual(self.page.calls("open_external"),
                                     [{"name": "open_external", "args": {"url": url}}])
                    self.assertEqual(self.page.toast(), toast)

    # -- card actions

    def test_card_actions(self):
        cases = [
            ("launch", BROWSER, "launch", "app_launch", {"ok": "launched"}, ["Launched.", True]),
            ("refused launch", BROWSER, "launch", "app_launch",
             {"error": "the installed exe is not in an expected location — refusing"},
             ["Failed: the installed exe is not in an expected location — refusing", True]),
            ("open folder", NODE, "folder", "app_open_folder", {"ok": "opened"}, ["", False]),
            ("folder gone", NODE, "folder", "app_open_folder", {"error": "the node folder is gone"},
             ["Failed: the node folder is gone", True]),
        ]
        for name, app_id, act, command, outcome, toast in cases:
            with self.subTest(name):
                self.load(**{command: {"hold": True}})
                button = "[data-app='%s'] [data-act='%s']" % (app_id, act)
                self.page.click(button)
                self.assertTrue(self.page.run("return doc.querySelector(arguments[0]).disabled", button))
                self.page.click(button)  # ignored while the first runs
                self.page.release(command,
                                  **({"ok": outcome["ok"]} if "ok" in outcome else {"error": outcome["error"]}))
                self.assertEqual(self.page.calls(command), [{"name": command, "args": {"id": app_id}}])
                self.assertEqual(self.page.toast(), toast)
                self.assertFalse(self.page.run("return doc.querySelector(arguments[0]).disabled", button))

    def test_update_button_downloads_and_restores_its_label(self):
        self.load(update_download={"hold": True})
        button = "[data-app='orvan-shell-windows'] [data-act='update']"
        self.page.click(button)
        self.assertEqual(self.page.run("const b = doc.querySelector(arguments[0]); return [b.textContent, b.disabled]",
                                       button), ["Downloading…", True])
        self.page.click(button)
        self.page.release("update_download", error="bad sha256")
        self.assertEqual(self.page.calls("update_download"), [{"name": "update_download", "args": {"id": SHELL}}])
        self.assertEqual(self.page.toast(), ["Failed: bad sha256", True])
        self.assertIn(["Update to 0.2.0", "btn", "update", False], self.page.buttons(SHELL))
        self.assertTrue(self.page.run("return doc.getElementById('modal').hidden"))

    def test_download_progress_shows_only_on_the_running_download(self):
        self.load(update_check={"ok": EVERY_PLAN}, update_download={"hold": True})
        bar = ("const b = doc.querySelector(arguments[0] + ' .progress');"
               "return b && [b.getAttribute('aria-valuenow'), b.getAttribute('aria-valuemax'),"
               "             b.getAttribute('aria-valuetext'), b.firstChild.style.width];")
        browser, node = "[data-app='%s']" % BROWSER, "[data-app='%s']" % NODE
        self.page.click(browser + " [data-act='update']")
        self.assertEqual(self.page.run("return Object.keys(stub.listeners)"), ["orvan-update", "orvan-download"])
        cases = [  # report, then what the browser's and the node's cards show
            ({"id": NODE, "received": 5, "total": None}, None, None),
            ({"id": BROWSER, "received": 50, "total": 200}, ["50", "200", None, "25%"], None),
            ({"id": BROWSER, "received": 150, "total": 200}, ["150", "200", None, "75%"], None),
            ({"id": BROWSER, "received": 900, "total": 200}, ["200", "200", None, "100%"], None),
        ]
        for report, shown, on_node in cases:
            with self.subTest(report=report):
                self.page.emit("orvan-download", report)
                self.assertEqual([self.page.run(bar, browser), self.page.run(bar, node)], [shown, on_node])
        # A render throws the bar away, and reports for the button it replaced change nothing.
        self.page.click("#rail button[data-go='about']")
        self.page.click("#rail button[data-go='apps']")
        self.assertIsNone(self.page.run(bar, browser))
        self.page.emit("orvan-download", {"id": BROWSER, "received": 160, "total": 200})
        self.assertIsNone(self.page.run(bar, browser))
        self.page.release("update_download", error="bad sha256")
        self.page.emit("orvan-download", {"id": BROWSER, "received": 170, "total": 200})
        self.assertIsNone(self.page.run("return doc.querySelector('#view .progress')"))

    # -- the confirmation dialog

    def dialog(self):
        return self.page.run(
            "return {hidden: doc.getElementById('modal').hidden, title: doc.getElementById('mtitle').textContent,"
            "        body: doc.getElementById('mbody').textContent,"
            "        buttons: Array.from(doc.querySelectorAll('#mrow button'))"
            ".map((b) => [b.textContent, b.className, b.disabled])};")

    def open_dialog(self, app_id=BROWSER, **changed):
        self.load(**dict({"update_check": {"ok": EVERY_PLAN}}, **changed))
        self.page.click("[data-app='%s'] [data-act='update']" % app_id)

    def test_dialog_texts(self):
        self.open_dialog(SHELL, update_download={"ok": download(SHELL, "Orvan Shell", "0.2.0", 4096)})
        self.assertEqual(self.dialog(), {
            "hidden": False, "title": "Run the installer?",
            "body": "Orvan Shell 0.2.0 was downloaded and verified against the publisher-signed release "
                    "(4096 bytes, sha256 matches). The installer will open its own setup window"
                    " — nothing installs silently.",
            "buttons": [["Run installer", "btn", False], ["Not now", "btn alt", False]]})
        # The view behind it has been rendered afresh.
        self.assertIn(["Update to 0.2.0", "btn", "update", False], self.page.buttons(SHELL))
        self.shell.screenshot(DIALOG_SCREENSHOT)

    def test_dialog_and_a_long_toast_fit_the_smallest_window(self):
        self.shell.set_window_size(360, 520)
        self.addCleanup(self.shell.set_window_size, 1080, 760)
        self.assertTrue(self.shell.wait_for("return innerWidth === 360 && innerHeight === 520", 10))
        long_error = "the operating system says: " + "no such file or directory " * 6 + "(os error 2)"
        self.open_dialog(update_install={"error": long_error})
        self.page.click("#mrow button", 0)
        self.assertEqual(self.page.run(LAYOUT_PROBLEMS), [])
        snack = self.page.run("const r = doc.getElementById('snack').getBoundingClientRect();"
                              "return [r.left, r.right, r.width, win.innerWidth];")
        self.assertGreaterEqual(snack[0], 0)
        self.assertLessEqual(snack[1], snack[3])
        self.assertLessEqual(snack[2], 0.8 * snack[3] + 0.5)

    def test_dialog_closes_only_by_its_buttons(self):
        self.open_dialog(update_cancel={"hold": True})
        self.page.click("#modal")
        self.page.click("#modalbox")
        self.page.run("for (const target of [doc, doc.getElementById('modalbox')]) {"
                      "  target.dispatchEvent(new win.KeyboardEvent('keydown', {key: 'Escape', bubbles: true}));"
                      "  target.dispatchEvent(new win.KeyboardEvent('keyup', {key: 'Escape', bubbles: true}));"
                      "}")
        self.assertFalse(self.dialog()["hidden"])
        # Not now closes at once, without waiting for update_cancel.
        self.page.click("#mrow button", 1)
        self.assertTrue(self.dialog()["hidden"])
        self.assertEqual(self.page.calls("update_cancel"), [{"name": "update_cancel", "args": None}])
        self.page.release("update_cancel", error="busy")
        self.assertEqual(self.page.toast(), ["", False])

    def test_run_installer(self):
        shell_leaves = "The shell is updating itself — this window will close."
        cases = [
            ("browser", BROWSER, download(), "Installer launched for Orvan Browser 1.4.0."),
            ("shell", SHELL, download(SHELL, "Orvan Shell", "0.2.0"), shell_leaves),
        ]
        for name, app_id, result, toast in cases:
            with self.subTest(name):
                self.open_dialog(app_id, update_download={"ok": result}, update_install={"hold": True})
                self.page.click("#mrow button", 0)
                self.assertEqual(self.dialog()["buttons"][0], ["Run installer", "btn", True])
                self.page.release("update_install", ok=result["version"])
                self.assertEqual(self.page.calls("update_install"),
                                 [{"name": "update_install", "args": {"id": app_id}}])
                self.assertTrue(self.dialog()["hidden"])
                self.assertEqual(self.page.toast(), [toast, True])

    def test_a_failed_install_leaves_only_not_now(self):
        self.open_dialog(update_install={"error": "staged file changed since download — refusing"})
        self.page.click("#mrow button", 0)
        self.assertEqual(self.page.toast(),
                         ["Could not run the installer: staged file changed since download — refusing", True])
        dialog = self.dialog()
        self.assertFalse(dialog["hidden"])
        self.assertEqual(dialog["buttons"], [["Run installer", "btn", True], ["Not now", "btn alt", False]])
        self.page.click("#mrow button", 0)
        self.assertEqual(len(self.page.calls("update_install")), 1)
        self.page.click("#mrow button", 1)
        self.assertTrue(self.dialog()["hidden"])

    # -- toast and escaping

    def test_toast_hides_4200_ms_after_the_last_one(self):
        self.load()
        self.page.click("#refresh")
        self.assertEqual(self.page.timers(), [4200])
        self.page.click("[data-app='orvan-browser-windows'] [data-act='launch']")
        self.assertEqual(self.page.toast(), ["Launched.", True])
        self.assertEqual(self.page.timers(), [4200], "the first toast's timer is cancelled")
        self.page.fire_timers()
        self.assertEqual(self.page.toast(), ["Launched.", False])

    def test_outside_values_in_toasts_sit_in_their_own_isolates(self):
        rlo = "\u202e"
        error = "kestrin answered HTTP 500" + rlo
        cases = [  # what changes, what is clicked (css, index), the toast, its isolated values
            ("failed card action", {"app_launch": {"error": error}},
             [("[data-app='%s'] [data-act='launch']" % BROWSER, 0)], "Failed: " + error, [error]),
            ("failed link", {"open_external": {"error": error}},
             [("#rail button[data-go='about']", 0), ("[data-link]", 0)], error, [error]),
            ("failed check", {"update_check": {"error": error}}, [("#refresh", 0)],
             "Update check failed: " + error, [error]),
            ("installer launched", {"update_download": {"ok": download(version="1.4.0" + rlo)},
                                    "update_check": {"ok": EVERY_PLAN}},
             [("[data-app='%s'] [data-act='update']" % BROWSER, 0), ("#mrow button", 0)],
             "Installer launched for Orvan Browser 1.4.0%s." % rlo, ["Orvan Browser", "1.4.0" + rlo]),
            ("installer refused", {"update_install": {"error": error}, "update_check": {"ok": EVERY_PLAN}},
             [("[data-app='%s'] [data-act='update']" % BROWSER, 0), ("#mrow button", 0)],
             "Could not run the installer: " + error, [error]),
        ]
        for name, changed, clicks, toast, values in cases:
            with self.subTest(name):
                self.load(**changed)
                for css, index in clicks:
                    self.page.click(css, index)
                self.assertEqual(self.page.toast(), [toast, True])
                self.assertEqual(self.page.run(ISOLATES, "#snack"), [[v, "isolate"] for v in values])
                compared, backwards = self.page.run(OWN_TEXT_ORDER, "#snack")
                self.assertEqual(backwards, [])
                self.assertGreater(compared, 5 if toast != error else -1)
        # Reading local apps fails before anything else shows.
        self.load(apps_status={"error": error})
        self.assertEqual(self.page.toast(), ["Could not read local apps: " + error, True])
        self.assertEqual(self.page.run(ISOLATES, "#snack"), [[error, "isolate"]])
        self.assertEqual(self.page.run(OWN_TEXT_ORDER, "#snack")[1], [])

    def test_about_view_wraps_a_long_version_inside_its_card(self):
        long_version = "1." + "7" * 4998
        self.load(about_info={"ok": dict(ABOUT, shellVersion=long_version,
                                         apps=[STATUS[0], dict(STATUS[1], version=long_version), STATUS[2]])})
        self.page.click("#rail button[data-go='about']")
        about = self.about_view()
        self.assertEqual([about["facts"][0][2], about["apps"][1][2]], [long_version, long_version])
        self.assertEqual(self.page.run(LAYOUT_PROBLEMS), [])

    def test_markup_in_values_is_shown_literally(self):
        markup = '<b>1.0</b><i class="injected">"&amp;\'</i>'
        rows = [dict(STATUS[0], version=markup), dict(STATUS[1], version=markup, name=markup),
                dict(STATUS[2], version=markup)]
        plan = {"checkedAt": CHECKED_AT, "apps": [plan_row(SHELL, markup, True),
                                                 plan_row(BROWSER, markup, False, markup),
                                                 plan_row(NODE, None, False, markup)]}
        about = dict(ABOUT, shellVersion=markup, publisherKeyFingerprint=markup, apps=rows, note=markup)
        self.load(apps_status={"ok": rows}, update_check={"ok": plan}, about_info={"ok": about})
        injected = "return doc.querySelectorAll('#view .injected, #view .app-meta b b, #view .note b').length"
        self.assertEqual(self.page.run(injected), 0)
        self.assertEqual(self.card(SHELL)["installed"], markup)
        self.assertEqual(self.card(BROWSER)["latest"], markup)
        self.assertEqual(self.card(NODE)["notes"], [markup])
        self.assertEqual(self.page.buttons(SHELL)[0][0], "Update to " + markup)
        self.page.click("#rail button[data-go='about']")
        self.assertEqual(self.page.run(injected), 0)
        about_view = self.about_view()
        self.assertEqual([r[2] for r in about_view["facts"]][:2], [markup, markup[:16] + "…"])
        self.assertEqual(about_view["apps"][1], [markup, "installed", markup])
        self.assertEqual(about_view["note"], markup)


if __name__ == "__main__":
    unittest.main()
