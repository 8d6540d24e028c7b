"""The program's own page, run inside the real window with a stand-in bridge.

Some of what the page does shows only when a command fails in a way the real
program never makes it fail (apps_status, about_info), or needs commands to
answer late or not at all. For those, a frame covering the window loads the
page afresh from the program (the same index.html, style.css and app.js, served
by the program at orvan://app/) with a recording stand-in for __SHELL__ and
for the page's timers. Nothing of this is in the program: the frame, the
stand-in and the fake timers are made here, through WebDriver.

In the frame's scripts (`StandInPage.run`), `doc` and `win` are the frame's
document and window and `stub` the stand-in's record:
  stub.calls       every command call, {name, args}, in order
  stub.answers     name -> {ok: value} | {error: text} | {hold: true}
  stub.held        name -> the calls held back, each with resolve/reject
  stub.listeners   event name -> the handlers the page registered
  stub.timers      id -> {ms, fn} of the page's pending timers
"""
import os

SOURCE_DIR = os.environ.get("ORVAN_SOURCE_DIR",
                            os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))

with open(os.path.join(SOURCE_DIR, "ui", "index.html"), encoding="utf-8") as _f:
    INDEX_HTML = _f.read()

_LOAD = r"""
const [html, answers, listenFails] = arguments;
const old = document.getElementById('standin');
if (old) old.remove();
const frame = document.createElement('iframe');
frame.id = 'standin';
frame.style.cssText = 'position:fixed;left:0;top:0;width:100vw;height:100vh;border:0;z-index:100;';
document.body.appendChild(frame);
const win = frame.contentWindow;
const doc = frame.contentDocument;

const stub = window.__standin = {
  calls: [], answers: answers, held: {}, listeners: {}, timers: new Map(), nextTimer: 1, bridge: null};
const copy = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
const invoke = (name, args) => {
  stub.calls.push({name: name, args: copy(args) === undefined ? null : copy(args)});
  const answer = stub.answers[name];
  if (answer === undefined) return Promise.reject('Command ' + name + ' not found');
  if (answer.hold) {
    return new Promise((resolve, reject) => {
      (stub.held[name] = stub.held[name] || []).push({resolve: resolve, reject: reject});
    });
  }
  return 'error' in answer ? Promise.reject(answer.error) : Promise.resolve(copy(answer.ok));
};
const listen = (name, handler) => {
  if (listenFails) return Promise.reject('no events here');
  (stub.listeners[name] = stub.listeners[name] || []).push(handler);
  return Promise.resolve(() => {});
};
stub.bridge = {core: {invoke: invoke}, event: {listen: listen}};

doc.open();
win.__SHELL__ = stub.bridge;
win.setTimeout = (fn, ms) => { const id = stub.nextTimer++; stub.timers.set(id, {fn: fn, ms: ms}); return id; };
win.clearTimeout = (id) => { stub.timers.delete(id); };
doc.write(html);
doc.close();
"""


class StandInPage:
    """The page in a frame over the real window, talking to a stand-in bridge."""

    def __init__(self, shell):
        self.shell = shell

    def load(self, answers, listen_fails=False):
        """A fresh page; `answers` as for stub.answers. Waits until its script ran."""
        self.shell.execute(_LOAD, INDEX_HTML, answers, listen_fails)
        if not self.shell.wait_for("return window.__standin.calls.length > 0", 15):
            raise AssertionError("the page's script did not start in the stand-in frame: "
                                 + repr(self.run("return [doc.URL, typeof win.__SHELL__]")))

    def run(self, body, *args):
        """Runs body with doc, win and stub defined; returns its value."""
        return self.shell.execute(
            "const frame = document.getElementById('standin');"
            "const doc = frame.contentDocument, win = frame.contentWindow, stub = window.__standin;\n"
            + body, *args)

    def wait(self, body, *args, timeout=15):
        """Polls body (as for run) until it returns a true value; fails otherwise."""
        value = None
        for _ in range(int(timeout * 10)):
            value = self.run(body, *args)
            if value:
                return value
            self.shell.execute_async("setTimeout(arguments[arguments.length - 1], 100)")
        raise AssertionError("not within %s s: %s (last: %r)" % (timeout, body, value))

    def settle(self):
        """Lets every answered call's continuation run."""
        # Promise continuations all run before the next task: one task of the
        # top page (whose timers are real) comes after them.
        self.shell.execute_async("setTimeout(arguments[arguments.length - 1], 0)")

    # -- the stand-in's record

    def calls(self, name=None):
        return [c for c in self.run("return stub.calls") if name is None or c["name"] == name]

    def answer(self, name, answer):
        self.run("stub.answers[arguments[0]] = arguments[1];", name, answer)

    def release(self, name, ok=None, error=None):
        """Answers the oldest held call of `name`."""
        self.run("const call = stub.held[arguments[0]].shift();"
                 "if (arguments[2] !== null) call.reject(arguments[2]); else call.resolve(arguments[1]);",
                 name, ok, error)
        self.settle()

    def held(self, name):
        return self.run("return (stub.held[arguments[0]] || []).length", name)

    def timers(self):
        return self.run("return Array.from(stub.timers.values()).map((t) => t.ms)")

    def fire_timers(self):
        self.run("const due = Array.from(stub.timers.values()); stub.timers.clear(); due.forEach((t) => t.fn());")

    def emit(self, name, payload=None):
        self.run("(stub.listeners[arguments[0]] || [])"
                 ".forEach((h) => h({event: arguments[0], payload: arguments[1]}));",
                 name, payload)
        self.settle()

    # -- the page

    def text(self, css):
        return self.run("const e = doc.querySelector(arguments[0]); return e && e.textContent;", css)

    def click(self, css, index=0):
        """A click on the index-th match of css, as the user's click would dispatch it."""
        found = self.run("const all = doc.querySelectorAll(arguments[0]);"
                         "if (all.length <= arguments[1]) return false;"
                         "all[arguments[1]].dispatchEvent("
                         "new win.MouseEvent('click', {bubbles: true, cancelable: true}));"
                         "return true;", css, index)
        if not found:
            raise AssertionError("nothing to click: %s [%d]" % (css, index))
        self.settle()

    def toast(self):
        return self.run("const s = doc.getElementById('snack'); return [s.textContent, s.classList.contains('show')];")

    def buttons(self, app_id):
        """The action buttons of an app's card: [label, classes, data-act, disabled]."""
        return self.run(
            "return Array.from(doc.querySelectorAll('[data-app=\"' + arguments[0] + '\"] .app-actions button'))"
            ".map((b) => [b.textContent, b.className, b.getAttribute('data-act'), b.disabled]);", app_id)
