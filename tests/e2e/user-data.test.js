'use strict';
// What the shell keeps for the user between starts with the same home folder, and how private
// it is: the panel's persistent cookies come back while its session cookies do not, and the
// engine's data and cache folders are owner-only, also when an earlier run left them open,
// without walking again what an earlier start already closed.

const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const {describe, it} = require('node:test');
const {useGroup, startShell, SOURCE_DIR} = require('./harness');
const {freshUser, entriesBelow, modeOf} = require('./harness/user');

const group = useGroup();

const PANEL_PAGE = fs.readFileSync(
  path.join(SOURCE_DIR, 'tests', 'e2e', 'pages', 'common', 'app', 'wallet.html'));

// The Cookie header as {name: value}.
function cookiesOf(header) {
  const cookies = {};
  for (const pair of String(header || '').split(';').map((p) => p.trim()).filter(Boolean)) {
    const at = pair.indexOf('=');
    cookies[pair.slice(0, at)] = pair.slice(at + 1);
  }
  return cookies;
}

// Serves the panel page recording the Cookie header of each request for it, a service
// endpoint that sets a persistent and a session cookie (both Secure and HttpOnly, as a
// service signs a user in), and one that answers the Cookie header it got.
function serveCookiePanel() {
  const panelCookies = [];
  group.server.route('app.velmo.test', '/app/wallet', (req, res) => {
    panelCookies.push(cookiesOf(req.headers.cookie));
    res.writeHead(200, {'Content-Type': 'text/html; charset=utf-8'});
    res.end(PANEL_PAGE);
  });
  group.server.route('app.velmo.test', '/sign-in', (req, res) => {
    res.writeHead(204, {'Set-Cookie': [
      'kept=signed-in; Max-Age=86400; Path=/; Secure; HttpOnly; SameSite=Lax',
      'session=for-this-run; Path=/; Secure; HttpOnly; SameSite=Lax',
    ]});
    res.end();
  });
  group.server.route('app.velmo.test', '/cookies', (req, res) => {
    res.writeHead(200, {'Content-Type': 'application/json'});
    res.end(JSON.stringify(cookiesOf(req.headers.cookie)));
  });
  return panelCookies;
}

// Page code for one start: optionally signs in (and sets a persistent cookie and a local
// storage item from script), then reports the cookies the service gets, document.cookie and
// the local storage item.
function cookieScenario({run, signIn}) {
  return `e2e.run(async () => {
    if (${signIn}) {
      await fetch('/sign-in', {method: 'POST'});
      document.cookie = 'script=kept-too; Max-Age=86400; Path=/; Secure; SameSite=Lax';
      localStorage.setItem('kept', 'local');
    }
    const seen = await (await fetch('/cookies', {cache: 'no-store'})).json();
    e2e.report('cookies', {run: ${JSON.stringify(run)}, seen, script: document.cookie,
                           local: localStorage.getItem('kept')});
  });\n`;
}

// Starts the shell for `user` with the scenario, waits for its report and closes it politely.
async function startAndClose(user, {signIn}) {
  const run = crypto.randomBytes(6).toString('hex');
  group.server.setScenario('app.velmo.test', cookieScenario({run, signIn}));
  const shell = startShell('main', {env: user.env});
  await shell.window();
  const report = await group.server.waitForReport(
    (r) => r.kind === 'cookies' && r.data.run === run, 30000);
  assert.deepEqual(await shell.close(), {code: 0, signal: null}, shell.stderr);
  return report.data;
}

describe('cookies after a restart with the same home folder', () => {
  it('the panel\'s persistent cookies are sent again, its session cookie is not', async () => {
    const user = freshUser();
    const panelCookies = serveCookiePanel();

    const first = await startAndClose(user, {signIn: true});
    assert.deepEqual(first.seen, {kept: 'signed-in', session: 'for-this-run', script: 'kept-too'},
                     'within one run every cookie is sent');
    assert.deepEqual(panelCookies, [{}]);

    const second = await startAndClose(user, {signIn: false});
    // The panel document itself arrives signed in, as the service's own check would see it.
    assert.deepEqual(panelCookies, [{}, {kept: 'signed-in', script: 'kept-too'}]);
    assert.deepEqual(second.seen, {kept: 'signed-in', script: 'kept-too'});
    // HttpOnly stays HttpOnly after the restart: the page's script sees only its own cookie.
    assert.equal(second.script, 'script=kept-too');
    assert.equal(second.local, 'local');
    // The engine keeps them in its own data folder.
    assert.ok(fs.lstatSync(path.join(user.data, 'cookies.sqlite')).isFile(),
              JSON.stringify(entriesBelow(user.data)));
  });
});

describe('the engine\'s data and cache folders', () => {
  it('are created owner-only at the first start, with everything the engine keeps inside',
     async () => {
    const user = freshUser();
    serveCookiePanel();
    assert.equal(fs.existsSync(user.data) || fs.existsSync(user.cache), false);
    await startAndClose(user, {signIn: true});
    for (const folder of [user.data, user.cache]) {
      assert.equal(modeOf(folder), '700', folder);
      assert.ok(fs.lstatSync(folder).isDirectory(), folder);
    }
    // What the engine wrote is under them, so no other user can reach any of it.
    const kept = entriesBelow(user.data).map((e) => e.path);
    for (const name of ['cookies.sqlite', 'hsts-storage.sqlite']) {
      assert.ok(kept.includes(name), `${name} in ${JSON.stringify(kept)}`);
    }
  });

  it('left wide open by an earlier run are owner-only again at the next start, with every ' +
     'entry in them closed to group and others, links neither followed nor changed',
     async () => {
    const user = freshUser();
    serveCookiePanel();
    await startAndClose(user, {signIn: true});

    // Another program opened everything up, and left links to files and a folder outside.
    const outside = fs.mkdtempSync(path.join(process.env.VELMO_E2E_TMP, 'outside-'));
    fs.writeFileSync(path.join(outside, 'file'), 'not the engine\'s');
    fs.chmodSync(path.join(outside, 'file'), 0o644);
    fs.mkdirSync(path.join(outside, 'folder'));
    fs.writeFileSync(path.join(outside, 'folder', 'inner'), 'not the engine\'s either');
    fs.chmodSync(path.join(outside, 'folder', 'inner'), 0o666);
    fs.chmodSync(path.join(outside, 'folder'), 0o777);
    fs.mkdirSync(path.join(user.data, 'deep', 'deeper', 'deepest'), {recursive: true});
    fs.writeFileSync(path.join(user.data, 'deep', 'deeper', 'deepest', 'file'), 'x');
    fs.symlinkSync(path.join(outside, 'file'), path.join(user.data, 'link-to-file'));
    fs.symlinkSync(path.join(outside, 'folder'), path.join(user.cache, 'link-to-folder'));
    const before = new Map();
    for (const folder of [user.data, user.cache]) {
      for (const entry of entriesBelow(folder)) {
        if (entry.kind !== 'link') {
          fs.chmodSync(path.join(folder, entry.path), entry.kind === 'dir' ? 0o777 : 0o666);
        }
        before.set(path.join(folder, entry.path), {...entry, mode: fs.lstatSync(
          path.join(folder, entry.path)).mode & 0o7777});
      }
      fs.chmodSync(folder, 0o777);
    }
    assert.ok(before.size > 8, `the first run left entries: ${[...before.keys()]}`);

    const second = await startAndClose(user, {signIn: false});
    // The engine still reads what it kept.
    assert.deepEqual(second.seen, {kept: 'signed-in', script: 'kept-too'});
    assert.equal(second.local, 'local');

    for (const folder of [user.data, user.cache]) {
      assert.equal(modeOf(folder), '700', folder);
    }
    const wrong = [];
    for (const [file, entry] of before) {
      const st = fs.lstatSync(file, {throwIfNoEntry: false});
      if (!st) {
        continue;  // the engine may replace its own files; new ones are inside owner-only folders
      }
      const expected = entry.kind === 'link' ? entry.mode : entry.mode & ~0o077;
      if (st.ino === entry.ino && (st.mode & 0o7777) !== expected) {
        wrong.push(`${file}: ${(st.mode & 0o7777).toString(8)}, not ${expected.toString(8)}`);
      }
    }
    assert.deepEqual(wrong, []);
    // Links stay links, and what they point to keeps its modes.
    assert.ok(fs.lstatSync(path.join(user.data, 'link-to-file')).isSymbolicLink());
    assert.ok(fs.lstatSync(path.join(user.cache, 'link-to-folder')).isSymbolicLink());
    assert.deepEqual([modeOf(path.join(outside, 'file')), modeOf(path.join(outside, 'folder')),
                      modeOf(path.join(outside, 'folder', 'inner'))], ['644', '777', '666']);
    assert.equal(modeOf(path.join(user.data, 'deep', 'deeper', 'deepest', 'file')), '600');
  });
});

describe('the engine\'s folders as an earlier run left them owner-only', () => {
  it('are not walked again at the next start: every entry inside keeps its mode, however many',
     async () => {
    const user = freshUser();
    serveCookiePanel();
    await startAndClose(user, {signIn: true});
    assert.equal(modeOf(user.cache), '700');
    // Entries open to others, but only below folders nobody else can enter.
    const planted = path.join(user.cache, 'planted');
    fs.mkdirSync(planted);
    fs.chmodSync(planted, 0o755);
    for (let i = 0; i < 5000; i++) {
      fs.writeFileSync(path.join(planted, String(i)), '');
      fs.chmodSync(path.join(planted, String(i)), 0o644);
    }
    const marker = path.join(user.data, 'open-to-group');
    fs.writeFileSync(marker, '');
    fs.chmodSync(marker, 0o640);

    const second = await startAndClose(user, {signIn: false});
    assert.deepEqual(second.seen, {kept: 'signed-in', script: 'kept-too'});
    const changed = fs.readdirSync(planted)
      .filter((name) => (fs.lstatSync(path.join(planted, name)).mode & 0o777) !== 0o644);
    assert.deepEqual(changed, []);
    assert.equal(fs.readdirSync(planted).length, 5000);
    assert.deepEqual([modeOf(planted), modeOf(marker), modeOf(user.data), modeOf(user.cache)],
                     ['755', '640', '700', '700']);
  });
});

describe('engine folders the shell cannot make its own', () => {
  it('a data folder that is a symbolic link is the user\'s arrangement: followed by the engine, ' +
     'its target\'s mode left as it is', async () => {
    const user = freshUser();
    serveCookiePanel();
    const elsewhere = fs.mkdtempSync(path.join(process.env.VELMO_E2E_TMP, 'moved-data-'));
    fs.chmodSync(elsewhere, 0o755);
    fs.mkdirSync(path.dirname(user.data), {recursive: true});
    fs.symlinkSync(elsewhere, user.data);
    await startAndClose(user, {signIn: true});
    assert.ok(fs.lstatSync(user.data).isSymbolicLink());
    assert.equal(modeOf(elsewhere), '755');
    assert.ok(fs.lstatSync(path.join(elsewhere, 'cookies.sqlite')).isFile());
    assert.equal(modeOf(user.cache), '700');
  });

  it('a file where the data folder belongs stops the start with one line, before any window',
     async () => {
    const user = freshUser();
    fs.mkdirSync(path.dirname(user.data), {recursive: true});
    fs.writeFileSync(user.data, 'not a folder');
    const shell = startShell('main', {env: user.env});
    assert.deepEqual(await shell.waitForExit(), {code: null, signal: 'SIGABRT'}, shell.stderr);
    assert.equal(shell.stderr, 'error while running velmo desktop shell: cannot create ' +
                 `${user.data}: Not a directory (os error 20)\n`);
    assert.equal(fs.readFileSync(user.data, 'utf8'), 'not a folder');
    assert.deepEqual(group.server.requests, []);
  });
});
