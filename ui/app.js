// The control center's behaviour: asks the program for the installed apps and
// the update plan, renders the Apps and About views, and turns every button
// into a command call. It reaches the program only through __SHELL__.
(function () {
  'use strict';

  const invoke = window.__SHELL__.core.invoke;
  const listen = window.__SHELL__.event.listen;

  // Filled in when the page is embedded into the program: the release
  // service this build talks to, which the About view's links point at.
  const RELEASE_ORIGIN = '@ORVAN_RELEASE_ORIGIN@';
  const SHELL_ID = 'orvan-shell-windows';
  const BROWSER_ID = 'orvan-browser-windows';
  const NODE_ID = 'orvan-nessik-node';

  const APPS = [
    {id: SHELL_ID, name: 'Orvan Shell', icon: '✦',
      blurb: 'This control center. Checks every Orvan app on this PC against signed releases.'},
    {id: BROWSER_ID, name: 'Orvan Browser', icon: '◈',
      blurb: 'The Orvan-native browser for Windows PCs.'},
    {id: NODE_ID, name: 'Orvan Nessik Node', icon: '⬡',
      blurb: 'Turns this PC into a Nessik Node for the kestrin. Pulls its own signed updates after setup.'},
  ];

  const byId = (id) => document.getElementById(id);
  const frame = byId('app');
  const view = byId('view');
  const banner = byId('banner');
  const snack = byId('snack');
  const modal = byId('modal');
  const mtitle = byId('mtitle');
  const mbody = byId('mbody');
  const mrow = byId('mrow');
  const shellver = byId('shellver');
  const netstate = byId('netstate');
  const refreshButton = byId('refresh');
  const railButtons = Array.from(document.querySelectorAll('#rail button[data-go]'));

  let status = [];
  let plan = null;
  let tab = 'apps';
  let snackT = null;
  // The card's button whose download is running, and its app id; reports for
  // anything else (or for a button a render has since thrown away) are ignored.
  let downloading = null;
  let listeningForDownloads = false;

  // ---- helpers

  const ENTITIES = {'&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;'};

  // Every variable value that goes into the views' HTML passes through here.
  function esc(value) {
    return String(value === null || value === undefined ? '' : value).replace(/[&<>"]/g, (c) => ENTITIES[c]);
  }

  // Values from outside (versions, names, error texts) sit in an isolate of
  // their own, so that bidirectional text or controls in them can't reorder
  // the page's own words around them. The HTML form escapes the value too.
  const isolated = (value) => '<bdi>' + esc(value) + '</bdi>';

  // The element form, for texts built from nodes: each call makes a new node.
  function outside(value) {
    const bdi = document.createElement('bdi');
    bdi.textContent = String(value);
    return bdi;
  }

  const nonEmpty = (value) => value !== null && value !== undefined && value !== '';
  const asList = (value) => (Array.isArray(value) ? value : []);

  function statusFor(id) {
    return asList(status).find((row) => row && row.id === id) || {installed: false};
  }

  function planFor(id) {
    return asList(plan && plan.apps).find((row) => row && row.id === id);
  }

  function availableIds(checked) {
    return asList(checked && checked.apps)
      .filter((row) => row && row.available === true)
      .map((row) => row.id);
  }

  // parts: the page's own texts as strings, outside values as outside(value).
  function toast(...parts) {
    snack.replaceChildren(...parts);
    snack.classList.add('show');
    clearTimeout(snackT);
    snackT = setTimeout(() => snack.classList.remove('show'), 4200);
  }

  // ---- refresh

  async function refresh(showToast) {
    try {
      status = await invoke('apps_status');
      shellver.textContent = 'v' + (await invoke('app_version'));
    } catch (error) {
      toast('Could not read local apps: ', outside(error));
      return;
    }
    try {
      plan = await invoke('update_check');
      const ids = availableIds(plan);
      netstate.textContent = 'checked ' + new Date(plan.checkedAt).toLocaleTimeString();
      netstate.className = ids.length > 0 ? 'pill warn' : 'pill ok';
      if (ids.length > 0) banner.textContent = 'Updates available: ' + ids.join(', ') + ' — open the app to review.';
      banner.hidden = ids.length === 0;
      if (showToast) toast(ids.length > 0 ? 'Updates found.' : 'Everything is up to date.');
    } catch (error) {
      netstate.textContent = 'check failed';
      netstate.className = 'pill bad';
      if (showToast) toast('Update check failed: ', outside(error));
    }
    render();
  }

  // ---- views

  function render() {
    if (tab === 'apps') renderApps();
    else renderAbout();
  }

  function statePill(installed) {
    return installed ? '<span class="pill ok">installed</span>' : '<span class="pill bad">not installed</span>';
  }

  // label is HTML text: fixed, or escaped by the caller.
  function actButton(label, classes, act) {
    return '<button type="button" class="' + classes + '" data-act="' + act + '">' + label + '</button>';
  }

  // latest is HTML text: the isolated version, or a fixed text.
  function actionButtons(app, installed, hasUpdate, latest) {
    let html = '';
    if (app.id === BROWSER_ID && installed) html += actButton('Launch', 'btn', 'launch');
    if (app.id === NODE_ID && installed) html += actButton('Open folder', 'btn alt', 'folder');
    if (hasUpdate) html += actButton('Update to ' + latest, 'btn', 'update');
    else if (app.id === BROWSER_ID && !installed) html += actButton('Download &amp; install', 'btn alt', 'update');
    else if (app.id === NODE_ID && !installed) html += actButton('Download setup', 'btn alt', 'update');
    return html + actButton('Re-check', 'btn ghost', 'recheck');
  }

  function appCard(app) {
    const row = statusFor(app.id);
    const planned = planFor(app.id);
    const installed = row.installed === true;
    const installedValue = nonEmpty(row.version) ? isolated(row.version) : installed ? 'unknown' : '—';
    const latest = planned && nonEmpty(planned.latestVersion) ? isolated(planned.latestVersion) : '—';
    const hasUpdate = Boolean(planned) && planned.available === true;
    const why = planned && nonEmpty(planned.why) ? planned.why : null;

    let note = '';
    if (hasUpdate) {
      note = '<p class="note">A signed update is ready. The shell downloads it, checks it against the signed release, and asks you before running the installer.</p>';
    } else if (why !== null) {
      note = '<p class="note">' + isolated(why) + '</p>';
    }
    return '<section class="card" data-app="' + app.id + '">' +
      '<div class="app-head">' +
        '<div class="app-icon">' + app.icon + '</div>' +
        '<div class="t"><b>' + esc(app.name) + '</b><small>' + esc(app.blurb) + '</small></div>' +
        statePill(installed) +
      '</div>' +
      '<div class="app-meta">' +
        '<span>Installed<b>' + installedValue + '</b></span>' +
        '<span>Latest on kestrin<b' + (hasUpdate ? ' class="avail"' : '') + '>' + latest + '</b></span>' +
      '</div>' +
      '<div class="app-actions">' + actionButtons(app, installed, hasUpdate, latest) + '</div>' +
      note +
      '</section>';
  }

  function renderApps() {
    view.innerHTML =
      '<h1>Orvan on this PC</h1>' +
      '<p class="sub">Installed versions are read from this machine. Latest versions come from publisher-signed releases, verified on this PC before anything runs.</p>' +
      APPS.map(appCard).join('') +
      '<p class="note">Installers always open their own setup window — the shell never installs anything silently.</p>';
  }

  function aboutRow(title, remark, value) {
    return '<div class="row"><div class="t"><b>' + title + '</b>' +
      (remark ? '<small>' + remark + '</small>' : '') +
      '</div><div class="v">' + value + '</div></div>';
  }

  async function renderAbout() {
    let info;
    try {
      info = await invoke('about_info');
    } catch (error) {
      info = null;  // every fallback below applies; the error itself is not shown
    }
    // The answer may come after the user has moved to the Apps tab.
    if (tab !== 'about') return;
    if (!info || typeof info !== 'object') info = {};

    const fingerprint = typeof info.publisherKeyFingerprint === 'string' ? info.publisherKeyFingerprint : '';
    const lastCheck = info.lastCheck ? new Date(info.lastCheck).toLocaleString() : 'never';
    const apps = asList(info.apps).map((row) => aboutRow(
      esc(row && row.name), row && row.installed === true ? 'installed' : 'not installed',
      row && nonEmpty(row.version) ? isolated(row.version) : '—')).join('');

    view.innerHTML =
      '<h1>Control center</h1>' +
      '<p class="sub">What this shell is, and what it knows.</p>' +
      '<div class="card">' +
        aboutRow('Shell version', '', nonEmpty(info.shellVersion) ? isolated(info.shellVersion) : '—') +
        aboutRow('Publisher key', 'Every release is checked against this key, pinned in the shell itself.',
          esc(fingerprint.slice(0, 16)) + '…') +
        aboutRow('Last check', '', esc(lastCheck)) +
      '</div>' +
      '<div class="card"><h1 style="font-size:18px">Apps</h1>' + apps + '</div>' +
      '<div class="card"><h1 style="font-size:18px">Links</h1>' +
        '<div class="app-actions">' +
          '<button type="button" class="btn alt" data-link="' + RELEASE_ORIGIN + '/downloads-hub.html">Downloads hub</button>' +
          '<button type="button" class="btn alt" data-link="' + RELEASE_ORIGIN + '/">Kestrin</button>' +
        '</div>' +
        '<p class="note">' + esc(info.note) + '</p>' +
      '</div>';
  }

  // ---- actions

  async function act(button, action, id) {
    button.disabled = true;
    try {
      if (action === 'launch') {
        await invoke('app_launch', {id: id});
        toast('Launched.');
      } else if (action === 'folder') {
        await invoke('app_open_folder', {id: id});
      } else if (action === 'recheck') {
        await refresh(false);
      } else if (action === 'update') {
        button.textContent = 'Downloading…';
        listenForDownloads();
        downloading = {id: id, button: button};
        confirmInstall(await invoke('update_download', {id: id}));
      }
    } catch (error) {
      toast('Failed: ', outside(error));
    }
    if (downloading !== null && downloading.button === button) downloading = null;
    button.disabled = false;
    if (action === 'update') render();
  }

  function onViewClick(event) {
    const target = event.target instanceof Element ? event.target : null;
    if (target === null) return;
    const link = target.closest('[data-link]');
    if (link !== null && view.contains(link)) {
      invoke('open_external', {url: link.getAttribute('data-link')}).catch((error) => toast(outside(error)));
      return;
    }
    const button = target.closest('button[data-act]');
    if (button === null || !view.contains(button) || button.disabled) return;
    const card = button.closest('[data-app]');
    act(button, button.getAttribute('data-act'), card === null ? undefined : card.getAttribute('data-app'));
  }

  // ---- download progress

  // Reports come only while a download runs, so the page listens from its first one on.
  function listenForDownloads() {
    if (listeningForDownloads) return;
    listeningForDownloads = true;
    try {
      Promise.resolve(listen('orvan-download', (event) => showProgress(event && event.payload))).catch(() => {});
    } catch (error) {
      // Without reports the button's label still says what is going on.
    }
  }

  // A thin bar under the buttons of the card being downloaded. A render
  // throws it away with the rest of the view.
  function progressBar(card) {
    let bar = card.querySelector('.progress');
    if (bar !== null) return bar;
    bar = document.createElement('div');
    bar.className = 'progress';
    bar.setAttribute('role', 'progressbar');
    bar.setAttribute('aria-label', 'Download progress');
    bar.appendChild(document.createElement('div'));
    card.querySelector('.app-actions').after(bar);
    return bar;
  }

  function showProgress(report) {
    if (!report || downloading === null || report.id !== downloading.id) return;
    const card = downloading.button.closest('.card');
    if (card === null || !view.contains(card)) return;
    const bar = progressBar(card);
    const received = Number(report.received) || 0;
    const total = Number(report.total);
    if (report.total !== null && total > 0) {
      const shown = Math.min(received, total);
      bar.classList.remove('unknown');
      bar.setAttribute('aria-valuemin', '0');
      bar.setAttribute('aria-valuemax', String(total));
      bar.setAttribute('aria-valuenow', String(shown));
      bar.removeAttribute('aria-valuetext');
      bar.firstChild.style.width = (100 * shown / total) + '%';
    } else {
      // No signed size (the node's script): how much has come, without a share.
      bar.classList.add('unknown');
      for (const name of ['aria-valuemin', 'aria-valuemax', 'aria-valuenow']) bar.removeAttribute(name);
      bar.setAttribute('aria-valuetext', received + ' bytes');
      bar.firstChild.style.width = '';
    }
  }

  // ---- confirmation dialog

  function dialogButtons() {
    return Array.from(mrow.querySelectorAll('button')).filter((button) => !button.disabled);
  }

  // While the dialog is open the page behind it is inert, and Tab and
  // Shift+Tab go round its buttons only. No key closes it.
  function openDialog(first) {
    frame.inert = true;
    modal.hidden = false;
    first.focus();
  }

  function closeDialog() {
    modal.hidden = true;
    frame.inert = false;
    view.focus();
  }

  function keepFocusInDialog(event) {
    if (modal.hidden || event.key !== 'Tab') return;
    const buttons = dialogButtons();
    event.preventDefault();
    if (buttons.length === 0) return;
    const at = buttons.indexOf(/** @type {HTMLButtonElement} */ (document.activeElement));
    const step = event.shiftKey ? -1 : 1;
    const next = at < 0 ? (event.shiftKey ? buttons.length - 1 : 0) : (at + step + buttons.length) % buttons.length;
    buttons[next].focus();
  }

  function dialogButton(label, classes) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = classes;
    button.textContent = label;
    return button;
  }

  function confirmInstall(download) {
    const staged = download && typeof download === 'object' ? download : {};
    // The name and version, each isolated; a new pair of nodes for each use.
    const what = () => [outside(staged.name), ' ', outside(staged.version)];
    mtitle.textContent = 'Run the installer?';
    mbody.replaceChildren(...what(), ' was downloaded and verified against the publisher-signed release (',
      outside(staged.bytes), ' bytes, sha256 matches). The installer will open its own setup window — nothing installs silently.');
    const run = dialogButton('Run installer', 'btn');
    const later = dialogButton('Not now', 'btn alt');
    mrow.replaceChildren(run, later);
    // "Not now" changes nothing: an Enter pressed by habit must not start an installer.
    openDialog(later);

    later.addEventListener('click', () => {
      invoke('update_cancel').catch(() => {});
      closeDialog();
    });
    run.addEventListener('click', () => {
      if (run.disabled) return;
      run.disabled = true;
      invoke('update_install', {id: staged.id}).then(() => {
        closeDialog();
        toast('Installer launched for ', ...what(), '.');
        if (staged.id === SHELL_ID) toast('The shell is updating itself — this window will close.');
      }, (error) => {
        // Only Not now is left: the staged file is gone from the slot.
        toast('Could not run the installer: ', outside(error));
        if (!modal.hidden) later.focus();
      });
    });
  }

  // ---- tabs and start-up

  function syncTabs() {
    for (const button of railButtons) {
      const current = button.getAttribute('data-go') === tab;
      button.classList.toggle('on', current);
      if (current) button.setAttribute('aria-current', 'page');
      else button.removeAttribute('aria-current');
    }
  }

  function showTab(name) {
    tab = name;
    syncTabs();
    view.scrollTop = 0;  // a tab shown from the rail starts at its top
    render();
  }

  for (const button of railButtons) button.addEventListener('click', () => showTab(button.getAttribute('data-go')));
  banner.addEventListener('click', () => showTab('apps'));
  refreshButton.addEventListener('click', () => refresh(true));
  view.addEventListener('click', onViewClick);
  document.addEventListener('keydown', keepFocusInDialog, true);

  try {
    Promise.resolve(listen('orvan-update', () => refresh(false))).catch(() => {});
  } catch (error) {
    // Without the event the page still refreshes by hand.
  }
  refresh(false);
})();
