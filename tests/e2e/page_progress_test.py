"""Download progress in the real window: the release service sends the
installers in slow pieces, and the card being downloaded shows a bar under its
buttons that moves as the program reports, until the answer's render throws
it away."""
import os
import unittest

from page_window import BROWSER, NODE, WindowTest  # first: it puts the harness on the path
from orvan_harness import make_demo_root  # noqa: E402
from webdriver import WebDriverError  # noqa: E402

SLOW = "pieces?count=12&seconds=4"
INSTALLERS = {BROWSER: ("orvan-browser-windows", "OrvanBrowserSetup-1.4.0.exe"),
              NODE: ("orvan-nessik-node", "OrvanNessikNodeSetup.cmd")}

# Every state the view's progress bar takes from now on, in order.
WATCH_BAR = r"""
window.__bars = [];
const view = document.getElementById('view');
new MutationObserver(() => {
  const bar = view.querySelector('.progress');
  if (bar === null) return;
  const card = bar.closest('[data-app]');
  const state = {app: card.dataset.app, role: bar.getAttribute('role'),
                 now: bar.getAttribute('aria-valuenow'), max: bar.getAttribute('aria-valuemax'),
                 text: bar.getAttribute('aria-valuetext'), width: bar.firstChild.style.width,
                 after: bar.previousElementSibling.className,
                 label: card.querySelector('[data-act="update"]').textContent};
  const last = window.__bars[window.__bars.length - 1];
  if (!last || JSON.stringify(last) !== JSON.stringify(state)) window.__bars.push(state);
}).observe(view, {subtree: true, childList: true, attributes: true});
"""
BAR_PART_WAY = r"""
const bar = document.querySelector('#view .progress');
if (bar === null) return false;
if (bar.classList.contains('unknown')) return /^[1-9][0-9]* bytes$/.test(bar.getAttribute('aria-valuetext'));
const now = Number(bar.getAttribute('aria-valuenow'));
return now > 0 && now < Number(bar.getAttribute('aria-valuemax'));
"""


def send_slowly(root):
    make_demo_root(root, shell="0.2.0", browser="1.4.0", node="2.1.0")
    for folder, name in INSTALLERS.values():
        with open(os.path.join(root, "downloads", folder, name + ".fault"), "w", encoding="utf-8") as f:
            f.write(SLOW)


class SlowDownloads(WindowTest):
    """Browser 1.2.0 and node 2.0.0 installed; their installers come in 12 pieces over 4 s."""
    releases = staticmethod(send_slowly)

    @classmethod
    def prepare_profile(cls, profile):
        profile.install_browser("1.2.0")
        profile.install_node('CLIENT_VERSION = "2.0.0"')

    def setUp(self):
        self.wait_checked()
        self.show_tab("apps")

    def close_dialog(self):
        try:
            self.shell.execute("if (!document.getElementById('modal').hidden)"
                               " document.querySelector('#mrow button:nth-child(2)').click();")
        except WebDriverError:
            pass

    def download_watching_the_bar(self, app_id, screenshot):
        self.addCleanup(self.close_dialog)
        self.shell.execute(WATCH_BAR)
        self.shell.click("[data-app='%s'] [data-act='update']" % app_id)
        self.assertTrue(self.shell.wait_for(BAR_PART_WAY, 60), self.shell.execute("return window.__bars"))
        self.screenshot(screenshot, "[data-app='%s']" % app_id)
        self.assertTrue(self.shell.wait_for("return !document.getElementById('modal').hidden", 120),
                        self.shell.execute("return document.getElementById('snack').textContent"))
        # The answer's render has thrown the bar away with the rest of the view.
        self.assertIsNone(self.shell.execute("return document.querySelector('#view .progress')"))
        return self.shell.execute("return window.__bars")

    def served_size(self, app_id):
        folder, name = INSTALLERS[app_id]
        return os.path.getsize(os.path.join(self.root, "downloads", folder, name))

    def test_the_bar_moves_toward_the_signed_size(self):
        size = self.served_size(BROWSER)
        bars = self.download_watching_the_bar(BROWSER, "progress")
        self.assertGreaterEqual(len(bars), 2, bars)
        for bar in bars:
            self.assertEqual([bar["app"], bar["role"], bar["max"], bar["text"], bar["after"], bar["label"]],
                             [BROWSER, "progressbar", str(size), None, "app-actions", "Downloading…"])
        counts = [int(bar["now"]) for bar in bars]
        widths = [float(bar["width"].rstrip("%")) for bar in bars]
        self.assertEqual(counts, sorted(set(counts)), "the count only grows")
        self.assertEqual(widths, sorted(set(widths)), "the bar only grows")
        self.assertTrue(0 < counts[0] < size and counts[-1] <= size, counts)
        self.assertAlmostEqual(widths[-1], 100 * counts[-1] / size, places=3)

    def test_without_a_signed_size_the_bar_counts_bytes(self):
        size = self.served_size(NODE)
        bars = self.download_watching_the_bar(NODE, "progress-node")
        self.assertGreaterEqual(len(bars), 2, bars)
        counts = []
        for bar in bars:
            self.assertEqual([bar["app"], bar["role"], bar["now"], bar["max"], bar["after"], bar["label"]],
                             [NODE, "progressbar", None, None, "app-actions", "Downloading…"])
            self.assertRegex(bar["text"], r"^[0-9]+ bytes$")
            counts.append(int(bar["text"].split()[0]))
        self.assertEqual(counts, sorted(set(counts)))
        self.assertLessEqual(counts[-1], size)


if __name__ == "__main__":
    unittest.main()
