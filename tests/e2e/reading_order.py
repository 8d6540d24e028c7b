"""How the page's text is drawn, for the tests of values from outside: script
bodies for ShellSession.execute (or StandInPage.run, with doc and win defined),
each taking a CSS selector for its root as its one argument."""

# The page's own text under root, read in drawing order: for every two
# neighbouring characters of one text node outside any bdi (or, with a true
# second argument, of any text node) that sit on one line, the later one must
# be drawn to the right. Gives [pairs compared, the places drawn backwards].
OWN_TEXT_ORDER = r"""
const d = typeof doc !== 'undefined' ? doc : document;
const root = d.querySelector(arguments[0]);
const walker = d.createTreeWalker(root, NodeFilter.SHOW_TEXT);
let compared = 0;
const backwards = [];
for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
  if (!arguments[1] && node.parentElement.closest('bdi')) continue;
  let previous = null;
  for (let i = 0; i < node.length; i++) {
    if (/\s/.test(node.data[i])) continue;
    const range = d.createRange();
    range.setStart(node, i);
    range.setEnd(node, i + 1);
    const box = range.getBoundingClientRect();
    if (box.width === 0) continue;
    if (previous !== null && Math.abs(previous.top - box.top) < 1) {
      compared++;
      if (box.left < previous.left) backwards.push(node.data.slice(Math.max(0, i - 12), i + 12));
    }
    previous = box;
  }
}
return [compared, backwards];
"""

# Every bdi under root: its text and whether it isolates.
ISOLATES = r"""
const d = typeof doc !== 'undefined' ? doc : document;
const w = typeof win !== 'undefined' ? win : window;
return Array.from(d.querySelector(arguments[0]).querySelectorAll('bdi')).map((e) =>
  [e.textContent, w.getComputedStyle(e).unicodeBidi]);
"""
