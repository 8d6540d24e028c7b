"""The page's actions in the real window: downloads from the local release
service, the install dialog, launching the browser, opening the node's folder
and the About view's links. Folders, links and installers are opened through
xdg-open, which here is the recording stand-in first on the program's PATH."""
import os
import unittest

from page_window import BROWSER, NODE, SHELL, WindowTest  # first: it puts the harness on the path
from orvan_harness import ORIGIN, make_demo_root, pinned_record, wait_until  # noqa: E402
from webdriver import WebDriverError  # noqa: E402


# Every label the button of this card takes from now on, in order.
WATCH_LABELS = r"""
const button = document.querySelector(arguments[0]);
window.__labels = [button.textContent];
new MutationObserver(() => window.__labels.push(button.textContent))
  .observe(button, {childList: true, characterData: true, subtree: true});
"""
DIALOG = r"""
const modal = document.getElementById('modal');
return {hidden: modal.hidden, title: document.getElementById('mtitle').textContent,
        body: document.getElementById('mbody').textContent,
        buttons: Array.from(document.querySelectorAll('#mrow button')).map((b) => [b.textContent, b.disabled])};
"""


def served_file(root, folder, name):
    return os.path.join(root, "downloads", folder, name)


def dialog_body(name, version, size):
    return ("%s %s was downloaded and verified against the publisher-signed release (%d bytes, sha256 matches). "
            "The installer will open its own setup window — nothing installs silently." % (name, version, size))


class ActionsTest(WindowTest):
    maxDiff = None

    def setUp(self):
        self.wait_checked()
        self.show_tab("apps")

    def update_button(self, app_id):
        return "[data-app='%s'] [data-act='update']" % app_id

    def download(self, app_id):
        """Clicks the card's Update button and waits for the dialog."""
        button = self.update_button(app_id)
        self.addCleanup(self.close_dialog)
        self.shell.execute(WATCH_LABELS, button)
        self.shell.click(button)
        self.assertTrue(self.shell.wait_for("return !document.getElementById('modal').hidden", 120),
                        self.shell.execute("return document.getElementById('snack').textContent"))
        return self.shell.execute("return window.__labels")

    def close_dialog(self):
        """A test that fails with the dialog open must not leave it over the next one."""
        try:
            self.shell.execute("if (!document.getElementById('modal').hidden)"
                               " document.querySelector('#mrow button:nth-child(2)').click();")
        except WebDriverError:
            pass  # the program has gone (the shell's own update)

    def staged(self, name):
        return os.path.join(self.data_home, "app.orvan.shell", "updates", name)

    def handed(self, name):
        """What the opener records for the staged file: the bytes it reached through the pinned file."""
        with open(self.staged(name), "rb") as f:
            return pinned_record(f.read())


class UpdatesAndActions(ActionsTest):
    """Shell 0.2.0, browser 1.4.0 and node 2.1.0 released; browser 1.2.0 (a
    script that notes each start) and node 2.0.0 installed."""
    releases = staticmethod(lambda root: make_demo_root(root, shell="0.2.0", browser="1.4.0", node="2.1.0"))

    @classmethod
    def prepare_profile(cls, profile):
        profile.install_browser("1.2.0")
        profile.install_node('CLIENT_VERSION = "2.0.0"')
        cls.browser_exe = os.path.join(profile.folder, "Programs", "Orvan Browser", "orvan-browser.exe")
        cls.browser_runs = os.path.join(profile.folder, "browser-runs")
        with open(cls.browser_exe, "w", encoding="utf-8") as exe:
            exe.write("#!/bin/sh\necho started >> '%s'\n" % cls.browser_runs)
        os.chmod(cls.browser_exe, 0o755)

    def test_update_then_not_now(self):
        opened_before = len(self.recorder.opened())
        labels = self.download(BROWSER)
        self.assertEqual(labels[:2], ["Update to 1.4.0", "Downloading…"])
        size = os.path.getsize(served_file(self.root, "orvan-browser-windows", "OrvanBrowserSetup-1.4.0.exe"))
        self.assertEqual(self.shell.execute(DIALOG), {
            "hidden": False, "title": "Run the installer?",
            "body": dialog_body("Orvan Browser for Windows", "1.4.0", size),
            "buttons": [["Run installer", False], ["Not now", False]]})
        self.screenshot("dialog")
        self.shell.click("#mrow button:nth-child(2)")
        self.assertTrue(self.shell.execute(DIALOG)["hidden"])
        # The slot is empty afterwards: nothing is left to install.
        self.assertTrue(wait_until(lambda: self.shell.invoke("update_install", {"id": BROWSER})
                                   == {"error": "nothing staged — download first", "type": "string"}, 30))
        self.assertEqual(self.recorder.opened()[opened_before:], [], "nothing was started")

    def test_an_install_that_fails_keeps_the_dialog(self):
        opened_before = len(self.recorder.opened())
        self.download(BROWSER)
        with open(self.staged("OrvanBrowserSetup-1.4.0.exe"), "ab") as staged:
            staged.write(b"changed after the download")
        self.assertEqual(self.toast_after("#mrow button:nth-child(1)"),
                         "Could not run the installer: staged file changed since download — refusing")
        dialog = self.shell.execute(DIALOG)
        self.assertFalse(dialog["hidden"])
        self.assertEqual(dialog["buttons"], [["Run installer", True], ["Not now", False]])
        self.shell.click("#mrow button:nth-child(2)")
        self.assertTrue(self.shell.execute(DIALOG)["hidden"])
        self.assertEqual(self.recorder.opened()[opened_before:], [], "nothing was started")

    def test_update_then_run_installer(self):
        cases = [
            (BROWSER, "Orvan Browser for Windows", "1.4.0", "OrvanBrowserSetup-1.4.0.exe", "orvan-browser-windows"),
            (NODE, "Orvan Nessik Node", "2.1.0", "OrvanNessikNodeSetup.cmd", "orvan-nessik-node"),
        ]
        for app_id, name, version, file_name, folder in cases:
            with self.subTest(app_id):
                before = len(self.recorder.opened())
                self.download(app_id)
                self.assertEqual(self.toast_after("#mrow button:nth-child(1)"),
                                 "Installer launched for %s %s." % (name, version))
                self.assertTrue(self.shell.execute(DIALOG)["hidden"])
                staged = self.staged(file_name)
                self.assertTrue(wait_until(lambda before=before: len(self.recorder.opened()) > before, 30))
                self.assertEqual(self.recorder.opened()[before:], [[self.handed(file_name)]])
                with open(staged, "rb") as got, open(served_file(self.root, folder, file_name), "rb") as sent:
                    self.assertEqual(got.read(), sent.read())

    def test_launch_and_open_folder(self):
        self.assertEqual(self.toast_after("[data-app='%s'] [data-act='launch']" % BROWSER), "Launched.")
        self.assertTrue(wait_until(lambda: os.path.exists(self.browser_runs), 30), "the browser did not start")
        before = len(self.recorder.opened())
        self.shell.click("[data-app='%s'] [data-act='folder']" % NODE)
        self.assertTrue(wait_until(lambda: len(self.recorder.opened()) > before, 30))
        self.assertEqual(self.recorder.opened()[before:], [[os.path.join(self.profile.folder, "OrvanNessikNode")]])

    def test_a_refused_launch(self):
        # The entry now names an executable outside every expected place.
        elsewhere = os.path.join(self.root, "orvan-browser.exe")
        with open(elsewhere, "w", encoding="utf-8") as exe:
            exe.write("#!/bin/sh\nexit 0\n")
        os.chmod(elsewhere, 0o755)
        registry = os.path.join(self.profile.folder, "NTUSER.reg")
        with open(registry, encoding="utf-8", newline="") as f:
            original = f.read()
        self.addCleanup(self.write_registry, registry, original)
        self.write_registry(registry, original.replace(self.browser_exe.replace("\\", "\\\\"), elsewhere))
        self.assertEqual(self.toast_after("[data-app='%s'] [data-act='launch']" % BROWSER),
                         "Failed: the installed exe is not in an expected location — refusing")

    @staticmethod
    def write_registry(path, text):
        with open(path, "w", encoding="utf-8", newline="") as f:
            f.write(text)

    def test_link_buttons(self):
        self.show_tab("about")
        for index, url in ((1, ORIGIN + "/downloads-hub.html"), (2, ORIGIN + "/")):
            with self.subTest(url=url):
                before = len(self.recorder.opened())
                self.shell.click("#view [data-link]:nth-child(%d)" % index)
                self.assertTrue(wait_until(lambda before=before: len(self.recorder.opened()) > before, 30))
                self.assertEqual(self.recorder.opened()[before:], [[url]])


class ShellUpdatesItself(ActionsTest):
    """Only a newer shell is released; the program runs under a wrapper that keeps its exit status."""
    releases = staticmethod(lambda root: make_demo_root(root, shell="0.2.0", browser="1.4.0", node="2.1.0"))
    keep_exit_status = True

    def test_run_installer_starts_it_and_the_shell_exits_with_status_0(self):
        self.download(SHELL)
        self.shell.click("#mrow button:nth-child(1)")
        self.assertTrue(wait_until(lambda: self.recorder.exit_status() is not None, 60), "the shell is still running")
        self.assertEqual(self.recorder.exit_status(), 0)
        self.assertTrue(wait_until(self.recorder.opened, 30), "the installer was not started")
        self.assertEqual(self.recorder.opened(), [[self.handed("OrvanShellSetup-0.2.0.exe")]])


if __name__ == "__main__":
    unittest.main()
