"""Whether the page looks finished: nothing sticks out of its card, column or
dialog, nothing in a row overlaps its neighbour, and no text runs out of its box.

LAYOUT_PROBLEMS is a script body for ShellSession.execute (or StandInPage.run,
with doc and win already defined); it returns a list of problems, empty when
the page is laid out cleanly."""

LAYOUT_PROBLEMS = r"""
const d = typeof doc !== 'undefined' ? doc : document;
const w = typeof win !== 'undefined' ? win : window;
const problems = [];
const name = (e) => e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') +
  (e.className && typeof e.className === 'string' ? '.' + e.className.trim().split(/\s+/).join('.') : '') +
  ' "' + (e.textContent || '').trim().slice(0, 30) + '"';
const box = (e) => e.getBoundingClientRect();
const shown = (e) => { const r = box(e); return r.width > 0 && r.height > 0; };
const inside = (r, o) => r.left >= o.left - 0.5 && r.right <= o.right + 0.5 &&
                         r.top >= o.top - 0.5 && r.bottom <= o.bottom + 0.5;
const overlap = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 0.5 &&
                          Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0.5;

if (d.documentElement.scrollWidth > w.innerWidth) problems.push('the page is wider than the window');
const view = d.getElementById('view');
if (view.scrollWidth > view.clientWidth) problems.push('the view scrolls sideways');

// Containers whose every visible descendant must stay inside them.
const containers = ['#rail', '#bar', '#banner', '#view .card', '#modal:not([hidden]) #modalbox'];
for (const selector of containers) {
  for (const outer of d.querySelectorAll(selector)) {
    if (!shown(outer)) continue;
    const o = box(outer);
    if (o.right > w.innerWidth + 0.5) problems.push(name(outer) + ' goes past the window');
    for (const e of outer.querySelectorAll('*')) {
      if (shown(e) && !inside(box(e), o)) problems.push(name(e) + ' sticks out of ' + name(outer));
    }
  }
}

// Neighbours in a row must not overlap.
const rows = ['#app', '#bar', '#view .app-head', '#view .app-meta', '#view .app-actions', '#view .row', '#mrow'];
for (const selector of rows) {
  for (const row of d.querySelectorAll(selector)) {
    const kids = Array.from(row.children).filter(shown);
    for (let i = 0; i < kids.length; i++)
      for (let j = i + 1; j < kids.length; j++)
        if (overlap(box(kids[i]), box(kids[j]))) problems.push(name(kids[i]) + ' overlaps ' + name(kids[j]));
  }
}

// Text that runs out of its own box.
for (const e of d.querySelectorAll('#rail *, #bar *, #view *, #modalbox *')) {
  if (e.clientWidth > 0 && e.scrollWidth > e.clientWidth + 1 && w.getComputedStyle(e).overflowX === 'visible')
    problems.push(name(e) + ' is too narrow for its text');
}
return problems;
"""
