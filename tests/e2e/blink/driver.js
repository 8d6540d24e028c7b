// Runs Orvan Shell's page in Debian's Chromium as the WebView2 backend shows
// it, with orvan-pipe-host (the program on a window port of pipes) behind it:
//
//   node driver.js --program PATH --modules DIR [--chromium PATH]
//   node driver.js --program PATH --modules DIR --attach ENDPOINT
//   node driver.js --modules DIR --attach ENDPOINT
//
// It launches Chromium itself, or with --attach takes a running one over the
// DevTools protocol (ENDPOINT: http://127.0.0.1:PORT of --remote-debugging-port,
// or its ws:// address) and works in that browser's own context and page. With
// a program, it plays the backend there as below. Without one, the browser is
// the program's own view (orvan-shell.exe started with
// WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=--remote-debugging-port=PORT): the
// driver takes the page already showing the hosted origin and only drives it,
// and what only a program behind the driver can tell (channel_log,
// bridge_script, program_exit_status) is an "unsupported operation".
//
// What the backend does with its view, this does with a Chromium page:
// - every request for the hosted page origin is answered by the program's own
//   page routes, with the program's content-security policy as a header
//   (WebResourceRequested);
// - a navigation, of the page or of a frame in it, goes ahead only when the
//   program allows it (NavigationStarting, FrameNavigationStarting); a
//   refused one is aborted and the document stays;
// - the program's bridge script is added on document creation, after a
//   stand-in for window.chrome.webview whose postMessage carries the text,
//   with the URL of the frame that posted it, to the program
//   (WebMessageReceived and its Source), and whose "message" events carry
//   the program's messages back in the order posted (PostWebMessageAsString);
// - a catch-up is answered once every message posted before it has been
//   handed to the page (ExecuteScript's completion).
//
// Tests drive the page through this process's standard input and output: one
// JSON request per line, {"id", "op", ...}, answered by {"id", "value"} or
// {"id", "error": {"error", "message"}}. The ops are in `ops` below.
'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const readline = require('readline');

const HOSTED = 'https://app.orvan.example/';
const CHROMIUM_FLAGS = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                        '--disable-component-update', '--disable-sync'];
const SCRIPT_TIMEOUT_MS = 30000;
const CLICK_TIMEOUT_MS = 30000;
// How long an attach waits for the browser, and for the hosted page in it.
const ATTACH_TIMEOUT_MS = 30000;
// ORVAN_DRIVER_TRACE=1 writes every message from the program to standard error.
const TRACE = process.env.ORVAN_DRIVER_TRACE === '1';

function options(argv) {
  const named = {chromium: '/usr/bin/chromium'};
  for (let i = 2; i + 1 < argv.length; i += 2) named[argv[i].replace(/^--/, '')] = argv[i + 1];
  const required = named.attach ? ['modules'] : ['program', 'modules'];
  for (const name of required)
    if (!named[name]) {
      throw new Error('usage: driver.js [--program PATH] --modules DIR [--chromium PATH | --attach ENDPOINT]' +
                      ' (--program is needed unless attached)');
    }
  return named;
}

// Runs in every frame on document creation, before the bridge script. It is
// the page's side of WebView2's channel: __orvanPost is the driver's binding,
// which knows the posting frame; __orvanDeliver is how the driver dispatches
// a message event.
const WEBVIEW_STANDIN = `(() => {
  const target = new EventTarget();
  const webview = {
    postMessage(message) { window.__orvanPost(typeof message === 'string' ? message : ''); },
    addEventListener: target.addEventListener.bind(target),
    removeEventListener: target.removeEventListener.bind(target),
  };
  if (!window.chrome) window.chrome = {};
  Object.defineProperty(window.chrome, 'webview', {value: webview, enumerable: true});
  Object.defineProperty(window, '__orvanDeliver', {
    value: (text) => { target.dispatchEvent(new MessageEvent('message', {data: text})); }});
})();`;

// A test's script as WebDriver runs it: a function body with `arguments`.
function syncCall(script, args) {
  return `(function () {\n${script}\n}).apply(null, ${JSON.stringify(args)})`;
}

function asyncCall(script, args) {
  return `new Promise((resolve, reject) => {
  try { (function () {\n${script}\n}).apply(null, ${JSON.stringify(args)}.concat([resolve])); }
  catch (error) { reject(error); }
})`;
}

function withTimeout(promise, ms, what) {
  let timer;
  const late = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(Object.assign(new Error(what + ' took longer than ' + ms + ' ms'),
                                                  {kind: 'script timeout'})), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

class Program {
  constructor(binary, onMessage) {
    // Descriptor 3 carries the driver's messages in, 4 the program's out; its
    // own standard output goes to this driver's standard error, never into
    // the test's channel.
    this.child = childProcess.spawn(binary, [], {stdio: ['ignore', 2, 'inherit', 'pipe', 'pipe']});
    this.exitStatus = null;
    this.exited = new Promise((resolve) => {
      this.child.on('exit', (code, signal) => {
        this.exitStatus = code === null ? 'signal ' + signal : code;
        resolve();
      });
    });
    this.input = this.child.stdio[3];
    this.input.on('error', () => {});  // the program has gone; its exit says why
    readline.createInterface({input: this.child.stdio[4]}).on('line', (line) => {
      let message;
      try {
        message = JSON.parse(line);
      } catch (error) {
        process.stderr.write('driver.js: the program wrote a line that is not JSON: ' + line + '\n');
        return;
      }
      onMessage(message);
    });
  }

  send(message) {
    if (this.exitStatus === null) this.input.write(JSON.stringify(message) + '\n');
  }

  async stop() {
    this.input.end();
    const ended = await Promise.race([this.exited.then(() => true),
                                      new Promise((resolve) => setTimeout(() => resolve(false), 5000))]);
    if (!ended) this.child.kill('SIGKILL');
  }
}

class Harness {
  constructor(settings) {
    this.settings = settings;
    this.asked = new Map();  // id -> resolve, for page requests and navigations
    this.nextAsk = 1;
    this.control = Promise.resolve();   // window, bridge, show, close: one after another
    this.delivery = Promise.resolve();  // messages to the page and catch-ups, in order
    this.log = {posts: [], refused: [], messages: [], navigations: []};
    this.bridgeScript = null;
    this.closed = false;
  }

  async start() {
    const {chromium} = require(path.resolve(this.settings.modules, 'playwright-core'));
    if (this.settings.attach) {
      await this.attach(chromium);
    } else {
      this.profile = fs.mkdtempSync(path.join(os.tmpdir(), 'orvan-chromium-'));
      this.context = await chromium.launchPersistentContext(this.profile, {
        executablePath: this.settings.chromium, headless: true, args: CHROMIUM_FLAGS,
        // The sandbox stays on, except as root, where Chromium can't have it
        // (Playwright then passes --no-sandbox itself).
        chromiumSandbox: process.getuid() !== 0,
        // Scrollbars take their room as in the window (Playwright hides them).
        ignoreDefaultArgs: ['--hide-scrollbars'],
        viewport: {width: 1080, height: 760}});
      this.page = this.context.pages()[0] || await this.context.newPage();
    }
    this.page.on('pageerror', (error) => process.stderr.write('page error: ' + error.message + '\n'));
    if (!this.settings.program) return;  // the view's own program answers for it
    // No new windows (NewWindowRequested, handled without one).
    this.context.on('page', (other) => { if (other !== this.page) other.close().catch(() => {}); });
    await this.context.exposeBinding('__orvanPost', (source, text) => this.post(source.frame.url(), text));
    await this.context.addInitScript({content: WEBVIEW_STANDIN});
    await this.context.route('**/*', (route) => this.answer(route));
    this.program = new Program(this.settings.program, (message) => this.fromProgram(message));
  }

  // The browser's own context and page: what a view has, and all that a
  // driver attached to one may use. Behind a program, the page the browser
  // opened with (the program navigates it); else the page of the hosted origin.
  async attach(chromium) {
    this.browser = await chromium.connectOverCDP(this.settings.attach, {timeout: ATTACH_TIMEOUT_MS});
    this.context = this.browser.contexts()[0];
    if (!this.context) throw new Error('the browser at ' + this.settings.attach + ' has no context of its own');
    if (this.settings.program) {
      this.page = this.context.pages()[0] || await this.context.newPage();
      await this.page.setViewportSize({width: 1080, height: 760});
      return;
    }
    const deadline = Date.now() + ATTACH_TIMEOUT_MS;
    for (;;) {
      this.page = this.context.pages().find((page) => page.url().startsWith(HOSTED));
      if (this.page) return;
      if (Date.now() > deadline) {
        throw new Error('no page of ' + HOSTED + ' in the browser at ' + this.settings.attach + '; it shows ' +
                        JSON.stringify(this.context.pages().map((page) => page.url())));
      }
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }

  async stop() {
    if (this.program) await this.program.stop();
    if (this.browser) {
      // Attached: the browser is someone else's; only this connection ends.
      await this.browser.close().catch(() => {});
    } else if (this.context) {
      await this.context.close().catch(() => {});
    }
    if (this.profile) fs.rmSync(this.profile, {recursive: true, force: true});
  }

  // What only the program behind the driver knows.
  behind() {
    if (!this.program) {
      throw Object.assign(new Error('attached to a view without a program behind this driver'),
                          {kind: 'unsupported operation'});
    }
    return this;
  }

  // -- the page's side

  post(url, text) {
    this.log.posts.push({url: url, text: text});
    this.program.send({type: 'post', text: text, url: url});
  }

  ask(type, url) {
    const id = this.nextAsk++;
    return new Promise((resolve) => {
      this.asked.set(id, resolve);
      this.program.send({type: type, id: id, url: url});
      this.program.exited.then(() => resolve(null));
    });
  }

  async answer(route) {
    const request = route.request();
    const url = request.url();
    if (request.isNavigationRequest()) {
      const verdict = await this.ask('navigation-starting', url);
      const allowed = verdict !== null && verdict.allow === true;
      this.log.navigations.push({url: url, allowed: allowed});
      // An aborted navigation leaves the document as it was, as a cancelled
      // NavigationStarting does (ERR_ABORTED shows no error page).
      if (!allowed) return route.abort('aborted');
    }
    if (!url.startsWith(HOSTED)) return route.continue();  // to the network, as the backend leaves it
    const file = await this.ask('page-request', url);
    if (file === null) return route.abort('failed');
    return route.fulfill({
      status: file.status,
      headers: {'Content-Type': file.contentType, 'Content-Security-Policy': file.contentSecurityPolicy},
      body: Buffer.from(file.body, 'base64')});
  }

  // -- the program's side

  fromProgram(message) {
    if (TRACE) process.stderr.write('driver.js: from the program: ' + JSON.stringify(message).slice(0, 200) + '\n');
    switch (message.type) {
      case 'page-file':
      case 'navigation': {
        const resolve = this.asked.get(message.id);
        this.asked.delete(message.id);
        if (resolve) resolve(message);
        return;
      }
      case 'window':
        return this.inOrder('control', () => this.page.setViewportSize({width: message.width, height: message.height}));
      case 'bridge':
        this.bridgeScript = message.script;
        return this.inOrder('control', () => this.context.addInitScript({content: message.script}));
      case 'show':
        return this.inOrder('control', () => this.page.goto(message.url).then(() => {}));
      case 'close':
        return this.inOrder('control', () => this.close());
      case 'message':
        this.log.messages.push(message.text);
        return this.inOrder('delivery', () => this.deliver(message.text));
      case 'catch-up':
        return this.inOrder('delivery', () => this.program.send({type: 'caught-up', id: message.id}));
      case 'refused':
        this.log.refused.push({url: message.url, error: message.error});
        return;
      default:
        process.stderr.write('driver.js: a program message of unknown type ' + message.type + '\n');
    }
  }

  inOrder(chain, step) {
    this[chain] = this[chain].then(step).catch((error) => {
      process.stderr.write('driver.js: ' + chain + ': ' + error.message + '\n');
    });
  }

  // A message for a document that is gone (or not there yet) is lost, as it
  // would be in the view.
  deliver(text) {
    if (this.closed) return Promise.resolve();
    return this.page.mainFrame().evaluate(
      (message) => { if (window.__orvanDeliver) window.__orvanDeliver(message); }, text).catch(() => {});
  }

  async close() {
    this.closed = true;
    if (TRACE) process.stderr.write('driver.js: closing the page\n');
    await this.page.close().catch(() => {});
    if (TRACE) process.stderr.write('driver.js: the page is closed\n');
    this.program.send({type: 'closed'});
  }

  // -- what tests ask for

  frame(css) {
    return this.page.locator(css).first().elementHandle().then((element) => element.contentFrame());
  }
}

const ops = {
  async execute(h, r) { return h.page.evaluate(syncCall(r.script, r.args || [])); },
  async execute_async(h, r) {
    return withTimeout(h.page.evaluate(asyncCall(r.script, r.args || [])), SCRIPT_TIMEOUT_MS, 'the script');
  },
  async frame_execute(h, r) {
    const frame = await h.frame(r.frame);
    if (!frame) throw new Error('no frame in ' + r.frame);
    return frame.evaluate(syncCall(r.script, r.args || []));
  },
  async url(h) { return h.page.url(); },
  async click(h, r) { await h.page.locator(r.css).first().click({timeout: CLICK_TIMEOUT_MS}); },
  async press(h, r) {
    const keyboard = h.page.keyboard;
    if (r.shift) await keyboard.down('Shift');
    for (const key of r.keys) await keyboard.press(key);
    if (r.shift) await keyboard.up('Shift');
  },
  async navigate(h, r) { await h.page.goto(r.url); },
  async window_handles(h) { return h.context.pages().filter((p) => !p.isClosed()).map((p, i) => 'page-' + i); },
  async window_rect(h) {
    // An attached view that was never resized here has no set viewport.
    const size = h.page.viewportSize() ||
                 await h.page.evaluate(() => ({width: window.innerWidth, height: window.innerHeight}));
    return {x: 0, y: 0, width: size.width, height: size.height};
  },
  async set_window_size(h, r) { await h.page.setViewportSize({width: r.width, height: r.height}); },
  async screenshot(h, r) { await h.page.screenshot({path: r.path, type: 'png'}); },
  async channel_log(h) { return h.behind().log; },
  async bridge_script(h) { return h.behind().bridgeScript; },
  async program_exit_status(h) { return h.behind().program.exitStatus; },
};

async function main() {
  const harness = new Harness(options(process.argv));
  const reply = (message) => process.stdout.write(JSON.stringify(message) + '\n');
  try {
    await harness.start();
  } catch (error) {
    reply({id: 0, error: {error: 'session not created', message: error.message}});
    await harness.stop();
    process.exit(1);
  }
  reply({id: 0, value: 'ready'});
  const requests = readline.createInterface({input: process.stdin});
  // One request after another, in the order they came, and all of them
  // answered before the end of the input ends the session: a file of requests
  // piped in runs as if typed.
  let queue = Promise.resolve();
  requests.on('line', (line) => { queue = queue.then(() => answer(line)); });
  requests.on('close', () => {
    queue.then(async () => {
      await harness.stop();
      process.exit(0);
    });
  });

  async function answer(line) {
    let request;
    try {
      request = JSON.parse(line);
    } catch (error) {
      return reply({id: null, error: {error: 'invalid argument', message: 'not JSON: ' + line}});
    }
    const op = ops[request.op];
    if (!op) return reply({id: request.id, error: {error: 'unknown command', message: String(request.op)}});
    try {
      const value = await op(harness, request);
      reply({id: request.id, value: value === undefined ? null : value});
    } catch (error) {
      reply({id: request.id, error: {error: error.kind || 'javascript error', message: error.message}});
    }
  }
}

main();
