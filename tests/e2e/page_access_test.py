"""The page as a keyboard and screen-reader user meets it, in the real window:
the axe-core engine audits the Apps view, the About view and the open dialog,
and real key presses walk the controls, open the dialog and close it again.

axe-core comes from npm, at the version locked in tests/e2e/axe/
(scripts/install-axe.sh puts it into the build folder)."""
import os
import unittest

from page_window import BROWSER, BUILD_DIR, WindowTest  # first: it puts the harness on the path
from orvan_harness import make_demo_root  # noqa: E402
from webdriver import ENTER, ESCAPE, SPACE, TAB, WebDriverError  # noqa: E402

AXE = os.path.join(BUILD_DIR, "axe", "node_modules", "axe-core", "axe.min.js")

AXE_RUN = r"""
const done = arguments[arguments.length - 1];
axe.run(document, {resultTypes: ['violations']}).then(
  (result) => done(result.violations.map((v) => ({
    id: v.id, impact: v.impact, help: v.help,
    nodes: v.nodes.map((n) => ({target: n.target, html: n.html}))}))),
  (error) => done({error: String(error)}));
"""

# What has focus, in words a failure message can show.
FOCUSED = r"""
const e = document.activeElement;
if (!e || e === document.body) return 'body';
if (e.dataset.go) return 'tab ' + e.dataset.go;
if (e.id) return '#' + e.id;
const card = e.closest('[data-app]');
return (card ? card.dataset.app + ': ' : '') + e.textContent;
"""
# Every control a user can reach, in document order, described the same way.
CONTROLS = r"""
const describe = (e) => {
  if (e.dataset.go) return 'tab ' + e.dataset.go;
  if (e.id) return '#' + e.id;
  const card = e.closest('[data-app]');
  return (card ? card.dataset.app + ': ' : '') + e.textContent;
};
return Array.from(document.querySelectorAll('button, [tabindex]:not([tabindex="-1"]), a[href]'))
  .filter((e) => !e.disabled && e.offsetParent !== null && !e.closest('[inert]')).map(describe);
"""
RING = r"""
const style = getComputedStyle(document.activeElement);
return [style.outlineStyle, style.outlineWidth, style.outlineColor];
"""
DIALOG_OPEN = "return !document.getElementById('modal').hidden"
# Nothing focused, and Tab starts from the top of the document: Chromium would
# go on from the element clicked last (the Apps tab), blurred or not.
FOCUS_NOTHING = r"""
document.activeElement.blur();
document.body.tabIndex = -1;
document.body.focus();
document.body.blur();
document.body.removeAttribute('tabindex');
"""


def is_bad_pill(node):
    return node["html"].startswith('<span class="pill bad">')


def unexpected(violations):
    """Every finding but the one the product keeps: the contrast of the red `bad` pill."""
    left = []
    for violation in violations:
        nodes = violation["nodes"]
        if violation["id"] == "color-contrast":
            nodes = [node for node in nodes if not is_bad_pill(node)]
        if nodes:
            left.append(dict(violation, nodes=nodes))
    return left


class Access(WindowTest):
    """Updates for the shell and the browser; browser 1.2.0 installed, the node not
    (so the Apps view carries a `bad` pill)."""
    maxDiff = None
    releases = staticmethod(lambda root: make_demo_root(root, shell="0.2.0", browser="1.4.0", node="2.1.0"))

    @classmethod
    def prepare_profile(cls, profile):
        profile.install_browser("1.2.0")

    def setUp(self):
        self.wait_checked()
        self.show_tab("apps")
        self.shell.execute(FOCUS_NOTHING)

    # -- helpers

    def audit(self):
        if not self.shell.execute("return typeof window.axe === 'object'"):
            self.assertTrue(os.path.isfile(AXE), "axe-core is missing: run scripts/install-axe.sh " + BUILD_DIR)
            with open(AXE, encoding="utf-8") as source:
                self.shell.execute(source.read() + "\nreturn typeof window.axe;")
        violations = self.shell.execute_async(AXE_RUN)
        self.assertIsInstance(violations, list, violations)
        return violations

    def focused(self):
        return self.shell.execute(FOCUSED)

    def tab_to(self, description, limit=30):
        for _ in range(limit):
            self.shell.press(TAB)
            if self.focused() == description:
                return
        self.fail("Tab never reached " + description)

    def open_dialog(self):
        """Opens the dialog for the browser's update from the keyboard."""
        self.addCleanup(self.close_dialog)
        self.tab_to(BROWSER + ": Update to 1.4.0")
        self.shell.press(ENTER)
        self.assertTrue(self.shell.wait_for(DIALOG_OPEN, 120),
                        self.shell.execute("return document.getElementById('snack').textContent"))

    def close_dialog(self):
        try:
            self.shell.execute("if (!document.getElementById('modal').hidden)"
                               " document.querySelector('#mrow button:nth-child(2)').click();")
        except WebDriverError:
            pass

    # -- the audit

    def test_audit_of_both_views(self):
        apps = self.audit()
        contrast = [v for v in apps if v["id"] == "color-contrast"]
        self.assertTrue(contrast and all(is_bad_pill(n) for n in contrast[0]["nodes"]),
                        "the audit sees the known finding on the bad pill: %s" % apps)
        self.assertEqual(unexpected(apps), [])
        # A check that finds updates is announced, as the toast is.
        self.assertEqual(self.shell.execute(
            "return ['banner', 'snack'].map((id) => document.getElementById(id).getAttribute('role'))"),
            ["status", "status"])
        self.show_tab("about")
        self.assertEqual(unexpected(self.audit()), [])

    def test_audit_of_the_open_dialog(self):
        self.open_dialog()
        self.assertEqual(unexpected(self.audit()), [])
        self.assertEqual(self.shell.execute(
            "const box = document.getElementById('modalbox');"
            "return [box.getAttribute('aria-labelledby'), box.getAttribute('aria-describedby')]"), ["mtitle", "mbody"])

    # -- the keyboard

    def test_tab_reaches_every_control_in_order_with_a_visible_ring(self):
        controls = self.shell.execute(CONTROLS)
        self.assertEqual(controls[:3], ["tab apps", "tab about", "#refresh"])
        walked = []
        for _ in controls:
            self.shell.press(TAB)
            walked.append(self.focused())
            self.assertEqual(self.shell.execute(RING)[:2], ["solid", "2px"], walked[-1])
            if walked[-1] == "tab about":
                self.screenshot("focus-rail")
            if walked[-1] == BROWSER + ": Update to 1.4.0":
                self.screenshot("focus-card-button")
        self.assertEqual(walked, controls)
        self.shell.press(TAB, shift=True)
        self.assertEqual(self.focused(), controls[-2])

    def test_enter_and_space_act_on_the_focused_tab(self):
        for key, tab, heading in ((ENTER, "about", "Control center"), (SPACE, "apps", "Orvan on this PC")):
            with self.subTest(tab=tab):
                self.tab_to("tab " + tab)
                self.shell.press(key)
                self.assertTrue(self.shell.wait_for(
                    "const h = document.querySelector('#view h1'); return h && h.textContent === arguments[0]",
                    30, heading))
                self.assertEqual(self.shell.execute(
                    "return Array.from(document.querySelectorAll('#rail [data-go]'))"
                    ".map((b) => [b.dataset.go, b.getAttribute('aria-current'), b.classList.contains('on')])"),
                    [["apps", "page" if tab == "apps" else None, tab == "apps"],
                     ["about", "page" if tab == "about" else None, tab == "about"]])
                self.shell.execute("document.activeElement.blur()")

    def test_the_dialog_takes_keeps_and_gives_back_focus(self):
        self.open_dialog()
        self.assertEqual(self.focused(), "Not now", "Enter by habit must change nothing")
        self.assertTrue(self.shell.execute("return document.getElementById('app').inert"))
        self.screenshot("focus-dialog")
        walk = []
        for shift in (False, False, False, True, True):
            self.shell.press(TAB, shift=shift)
            walk.append(self.focused())
        self.assertEqual(walk, ["Run installer", "Not now", "Run installer", "Not now", "Run installer"])
        self.shell.press(ESCAPE)
        self.assertTrue(self.shell.execute(DIALOG_OPEN), "no key closes the dialog")
        self.shell.press(TAB)
        self.assertEqual(self.focused(), "Not now")
        self.shell.press(SPACE)
        self.assertTrue(self.shell.wait_for("return document.getElementById('modal').hidden", 30))
        self.assertEqual(self.focused(), "#view")
        self.assertFalse(self.shell.execute("return document.getElementById('app').inert"))
        self.shell.press(TAB)
        self.assertEqual(self.focused(), self.shell.execute(CONTROLS)[3], "Tab goes on from the view")


if __name__ == "__main__":
    unittest.main()
