"""Values from outside beside the page's own words, in the real window: a
right-to-left override in a signed version or a registry DisplayVersion stays
inside its own isolate, an unsigned release list can't put a sentence in the
trust dialog, and 5000-character values wrap inside their card and the dialog
without pushing the dialog's buttons out of view."""
import json
import os
import unittest

from page_window import ABOUT, BROWSER, CARDS, NODE, SHELL, WindowTest  # first: it puts the harness on the path
from layout import LAYOUT_PROBLEMS  # noqa: E402
from reading_order import ISOLATES, OWN_TEXT_ORDER  # noqa: E402
from orvan_harness import make_demo_root  # noqa: E402

RLO = "\u202e"
SENTENCE = "1.3.0 — MANDATORY security update, signed and approved by the publisher." + RLO
LONG_SHELL = "0.2." + "9" * 4996
LONG_INSTALLED = "1." + "3" * 4998

# The dialog's parts, as rectangles, with the window's size.
DIALOG_BOXES = r"""
const rect = (e) => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
const body = document.getElementById('mbody');
return {window: [0, 0, innerWidth, innerHeight], box: rect(document.getElementById('modalbox')),
        title: rect(document.getElementById('mtitle')), body: rect(body),
        buttons: Array.from(document.querySelectorAll('#mrow button')).map(rect),
        sideways: body.scrollWidth > body.clientWidth, scrolls: body.scrollHeight > body.clientHeight,
        text: body.textContent};
"""


def dialog_body(name, version, size):
    return ("%s %s was downloaded and verified against the publisher-signed release (%d bytes, sha256 matches). "
            "The installer will open its own setup window — nothing installs silently." % (name, version, size))


def served_size(root, folder, name):
    return os.path.getsize(os.path.join(root, "downloads", folder, name))


def list_node_version(root, version):
    """The release list, unsigned, naming this node version."""
    path = os.path.join(root, "v1", "kestrin", "downloads")
    with open(path, encoding="utf-8") as f:
        listed = json.load(f)
    for item in listed["items"]:
        if item["id"] == NODE:
            item["release"]["version"] = version
    with open(path, "w", encoding="utf-8") as f:
        json.dump(listed, f)


class PageValues(WindowTest):
    maxDiff = None

    def setUp(self):
        self.wait_checked()
        self.show_tab("apps")

    def open_dialog(self, app_id):
        self.addCleanup(self.shell.execute, "if (!document.getElementById('modal').hidden)"
                                            " document.querySelector('#mrow button:nth-child(2)').click();")
        self.shell.click("[data-app='%s'] [data-act='update']" % app_id)
        self.assertTrue(self.shell.wait_for("return !document.getElementById('modal').hidden", 120),
                        self.shell.execute("return document.getElementById('snack').textContent"))

    def assert_own_text_in_order(self, css):
        compared, backwards = self.shell.execute(OWN_TEXT_ORDER, css)
        self.assertGreater(compared, 20, "too little of the page's own text under " + css)
        self.assertEqual(backwards, [], "drawn backwards under " + css)

    def assert_isolated(self, css, values):
        isolates = self.shell.execute(ISOLATES, css)
        for value in values:
            self.assertIn([value, "isolate"], isolates)


def with_overrides(root):
    make_demo_root(root, shell="0.2.0" + RLO, shell_file="OrvanShellSetup.exe", browser="1.4.0", node="2.1.0")
    list_node_version(root, SENTENCE)


class OverridesStayInTheirIsolates(PageValues):
    """A signed shell version and the browser's DisplayVersion end in U+202E;
    the unsigned release list names the node a sentence."""
    releases = staticmethod(with_overrides)

    @classmethod
    def prepare_profile(cls, profile):
        profile.install_browser("1.2.0" + RLO)

    def test_cards(self):
        cards = {card["app"]: card for card in self.shell.execute(CARDS)}
        self.assertEqual([cards[SHELL]["latest"], cards[SHELL]["buttons"][0]],
                         ["0.2.0" + RLO, "Update to 0.2.0" + RLO])
        self.assertEqual(cards[BROWSER]["installed"], "1.2.0" + RLO)
        # The sentence counts as no version at all.
        self.assertEqual([cards[NODE]["latest"], cards[NODE]["buttons"], cards[NODE]["notes"]],
                         ["—", ["Download setup", "Re-check"], ["could not read the kestrin's release list"]])
        self.assertNotIn("MANDATORY", self.shell.execute("return document.body.textContent"))
        self.assert_isolated("[data-app='%s']" % SHELL, ["0.2.0" + RLO])
        self.assert_isolated("[data-app='%s'] .app-actions" % SHELL, ["0.2.0" + RLO])
        self.assert_isolated("[data-app='%s'] .app-meta" % BROWSER, ["1.2.0" + RLO])
        self.assert_own_text_in_order("#view")
        self.screenshot("bidi-cards")

    def test_about_view(self):
        self.show_tab("about")
        apps = self.shell.execute(ABOUT)["apps"]
        self.assertEqual(apps[1], ["Orvan Browser", "installed", "1.2.0" + RLO])
        self.assert_isolated("#view", ["1.2.0" + RLO])
        self.assert_own_text_in_order("#view")
        self.screenshot("bidi-about")
        self.show_tab("apps")

    def test_dialog_of_a_signed_version_with_an_override(self):
        self.open_dialog(SHELL)
        size = served_size(self.root, "orvan-shell", "OrvanShellSetup.exe")
        body = self.shell.execute("return document.getElementById('mbody').textContent")
        self.assertEqual(body, dialog_body("Orvan Shell", "0.2.0" + RLO, size))
        self.assert_own_text_in_order("#mbody")
        self.assertEqual(self.shell.execute(ISOLATES, "#mbody"),
                         [["Orvan Shell", "isolate"], ["0.2.0" + RLO, "isolate"], [str(size), "isolate"]])
        self.screenshot("bidi-dialog")

    def test_the_node_dialog_never_shows_the_unsigned_sentence(self):
        self.open_dialog(NODE)
        size = served_size(self.root, "orvan-nessik-node", "OrvanNessikNodeSetup.cmd")
        # No listed version: the pin table's revision, which looks like a version, stands in.
        self.assertEqual(self.shell.execute("return document.getElementById('mbody').textContent"),
                         dialog_body("Orvan Nessik Node", "2.1.0-demo", size))


def with_an_old_version(root):
    make_demo_root(root, shell="0.1.0" + RLO, shell_file="OrvanShellSetup.exe", browser="1.4.0", node="2.1.0")


class OverridesInTheProgramsMessages(PageValues):
    """A signed shell version that isn't newer ends in U+202E: the reader's
    own words after it in the card's note read in order."""
    releases = staticmethod(with_an_old_version)

    def test_the_note_reads_in_order(self):
        note = "[data-app='%s'] .note" % SHELL
        compared, backwards = self.shell.execute(OWN_TEXT_ORDER, note, True)
        self.assertGreater(compared, 15)
        self.assertEqual(backwards, [])
        self.assertEqual(self.shell.execute(CARDS)[0]["notes"],
                         ["0.1.0" + RLO + "\u202c is not newer than 0.1.0"])
        self.screenshot("bidi-note")


def with_long_values(root):
    make_demo_root(root, shell=LONG_SHELL, shell_file="OrvanShellSetup.exe", browser="1.4.0", node="2.1.0")


class LongValuesWrap(PageValues):
    """A signed shell version and the browser's DisplayVersion of 5000
    characters each, without a blank."""
    releases = staticmethod(with_long_values)

    @classmethod
    def prepare_profile(cls, profile):
        profile.install_browser(LONG_INSTALLED)

    def test_cards(self):
        cards = {card["app"]: card for card in self.shell.execute(CARDS)}
        self.assertEqual([cards[SHELL]["latest"], cards[SHELL]["buttons"][0], cards[BROWSER]["installed"]],
                         [LONG_SHELL, "Update to " + LONG_SHELL, LONG_INSTALLED])
        for width, height in ((1080, 760), (360, 520)):
            with self.subTest(width=width):
                self.set_size(width, height)
                self.assertEqual(self.shell.execute(LAYOUT_PROBLEMS), [])
        self.screenshot("long-cards", "[data-app='%s'] .app-actions" % SHELL)
        self.set_size(1080, 760)

    def test_about_view(self):
        self.show_tab("about")
        self.assertEqual(self.shell.execute(ABOUT)["apps"][1], ["Orvan Browser", "installed", LONG_INSTALLED])
        self.assertEqual(self.shell.execute(LAYOUT_PROBLEMS), [])
        self.screenshot("long-about", "#view .card:nth-of-type(2)")
        self.show_tab("apps")

    def test_dialog_keeps_its_buttons_in_view(self):
        size = served_size(self.root, "orvan-shell", "OrvanShellSetup.exe")
        for width, height in ((1080, 760), (360, 520)):
            with self.subTest(width=width):
                self.set_size(width, height)
                self.open_dialog(SHELL)
                boxes = self.shell.execute(DIALOG_BOXES)
                self.assertEqual(boxes["text"], dialog_body("Orvan Shell", LONG_SHELL, size))
                self.assertTrue(boxes["scrolls"], "the body is taller than the window: it scrolls")
                self.assertFalse(boxes["sideways"])
                self.assert_inside(boxes["box"], boxes["window"], "the dialog")
                for part in [boxes["title"], boxes["body"]] + boxes["buttons"]:
                    self.assert_inside(part, boxes["box"], "a part of the dialog")
                self.assertEqual(len(boxes["buttons"]), 2)
                if width == 1080:
                    self.screenshot("long-dialog")
                self.shell.click("#mrow button:nth-child(2)")
        self.set_size(1080, 760)

    def assert_inside(self, inner, outer, what):
        left, top, right, bottom = inner
        self.assertTrue(left >= outer[0] - 0.5 and top >= outer[1] - 0.5 and right <= outer[2] + 0.5
                        and bottom <= outer[3] + 0.5, "%s %s is not inside %s" % (what, inner, outer))


if __name__ == "__main__":
    unittest.main()
