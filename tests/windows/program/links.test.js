'use strict';
// Links, new windows, failed loads and the window's keys: the same decisions as on Linux,
// carried out through the engine's events as the test runtime raises them, with the
// addresses handed to the desktop's default programs read back from the prefix's recording
// opener (harness/default_programs.js).

const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const {it} = require('node:test');
const {useGroup, waitFor, x11} = require('./harness');
const {PANEL_URL} = require('./harness/channel');

const group = useGroup();

async function startReady() {
  const program = group.start();
  await program.ready();
  return program;
}

const navigate = (program, uri, options = {}) =>
  program.send({op: 'navigate', uri, frame: false, user_initiated: false, redirected: false,
                commit: false, ...options});

// Hands over one address of a gesture of its own and waits until it has arrived: every
// hand-over asked for before it has had its chance by then. The addresses handed over, the
// marker left out, in no particular order (each opener is a process of its own).
async function handedOver(program) {
  const marker = `https://marker.example.test/${crypto.randomUUID()}`;
  const reply = await program.send({op: 'new_window', uri: marker, user_initiated: true});
  assert.equal(reply.handled, true);
  const opened = await waitFor(() => {
    const now = program.opened();
    return now.includes(marker) ? now : null;
  }, {timeout: 20000, what: 'the marker address to reach the default program',
      detail: () => `opened: ${JSON.stringify(program.opened())}\nstderr:\n${program.stderr}`});
  return opened.filter((address) => address !== marker).sort();
}

const lastCall = async (program, method) =>
  (await program.calls()).filter((c) => c.method === method).at(-1);

it('opens no window, and hands the user\'s web and mail addresses to the default program',
   async () => {
  const program = await startReady();
  const cases = [
    {uri: 'https://other.example.test/page?q=1#part', user: true,
     handed: 'https://other.example.test/page?q=1#part'},
    // As the shell's URL parser serialises it.
    {uri: 'HTTP://Other.EXAMPLE.test:80/a b', user: true,
     handed: 'http://other.example.test/a%20b'},
    {uri: 'mailto:someone@example.test?subject=hi', user: true,
     handed: 'mailto:someone@example.test?subject=hi'},
    {uri: PANEL_URL, user: true, handed: PANEL_URL},
    // Without the user's gesture (a page's script, a timer), or another scheme: nothing.
    {uri: 'https://other.example.test/popup', user: false},
    {uri: 'mailto:someone@example.test', user: false},
    {uri: 'file:///C:/windows/win.ini', user: true},
    {uri: 'javascript:alert(1)', user: true},
    {uri: 'velmo://localhost/index.html', user: true},
    {uri: 'data:text/html,<p>hi', user: true},
    {uri: 'ms-settings:privacy', user: true},
    {uri: 'not a url', user: true},
  ];
  for (const {uri, user} of cases) {
    const reply = await program.send({op: 'new_window', uri, user_initiated: user});
    assert.deepEqual({handled: reply.handled, new_window_set: reply.new_window_set},
                     {handled: true, new_window_set: false}, uri);
  }
  assert.deepEqual(await handedOver(program),
                   cases.filter((c) => c.handed).map((c) => c.handed).sort());
  assert.equal((await program.state()).views.length, 1, 'one view');
  assert.deepEqual(await program.windows(), [await program.window()], 'one top-level window');
});

it('hands over at most one address per input of the user\'s', async () => {
  const program = await startReady();
  // One click whose page asks three times: the first request counts.
  await program.send({op: 'new_window', uri: 'https://a.example.test/1', user_initiated: true});
  await program.send({op: 'new_window', uri: 'https://a.example.test/2', user_initiated: true,
                      input: false});
  assert.equal((await navigate(program, 'mailto:x@example.test',
                               {user_initiated: true, input: false})).cancel, true);
  // The next click counts again.
  await program.send({op: 'new_window', uri: 'https://a.example.test/3', user_initiated: true});
  assert.deepEqual(await handedOver(program),
                   ['https://a.example.test/1', 'https://a.example.test/3']);
});

it('hands over a click to another site, and keeps the service, sign-in, redirects and scripts',
   async () => {
  const program = await startReady();
  const foreign = 'https://other.example.test/article?id=7';
  assert.equal((await navigate(program, foreign, {user_initiated: true})).cancel, true);
  assert.equal((await program.state()).views[0].source, PANEL_URL, 'the panel stays');

  // Clicks within the window's hosts load in the window.
  for (const uri of ['https://app.velmo.test/app/settings', 'https://deep.sub.velmo.test/x',
                     'https://signin.example.test/login']) {
    assert.equal((await navigate(program, uri, {user_initiated: true})).cancel, false, uri);
  }
  // A sign-in that passes through another site and comes back, by redirects.
  const start = await navigate(program, 'https://app.velmo.test/login', {user_initiated: true});
  assert.equal(start.cancel, false);
  for (const uri of ['https://idp.example.test/authorize?client=velmo',
                     'https://app.velmo.test/login/done']) {
    const hop = await navigate(program, uri, {user_initiated: true, redirected: true,
                                              navigation_id: start.navigation_id});
    assert.equal(hop.cancel, false, uri);
  }
  // A page's own navigation by script, and a link in a frame: they go on.
  assert.equal((await navigate(program, 'https://idp.example.test/script')).cancel, false);
  assert.equal((await navigate(program, 'https://other.example.test/in-frame',
                               {frame: true, user_initiated: true})).cancel, false);
  // A user's mail link: to the mail program by the shell, once, the engine's own launch of the
  // system's program cancelled; a script's starts nothing.
  const mails = [['mailto:help@velmo.test', true], ['mailto:script@example.test', false]];
  for (const [uri, user] of mails) {
    const reply = await navigate(program, uri, {user_initiated: user, external: true});
    assert.deepEqual([reply.cancel, reply.external_launched], [true, false], uri);
  }

  assert.deepEqual(await handedOver(program), [foreign, 'mailto:help@velmo.test'].sort());
  assert.equal((await program.state()).views[0].source, PANEL_URL);
});

it('never shows files, data, scripts, other origins\' blobs or unknown schemes in the window',
   async () => {
  const program = await startReady();
  const refused = [
    // A file dropped outside a page's drop zone: the engine would show it.
    'file:///C:/users/someone/Desktop/wallet-backup.txt',
    'data:text/html,<h1>not the wallet</h1>',
    'javascript:alert(document.cookie)',
    `blob:https://other.example.test/${crypto.randomUUID()}`,
    'about:blank',
    'ms-settings:privacy',
    'unknown-scheme://host/x',
  ];
  for (const uri of refused) {
    for (const user of [false, true]) {
      const {cancel} = await navigate(program, uri, {user_initiated: user});
      assert.equal(cancel, true, `${uri} (user ${user})`);
    }
  }
  // Schemes the system has a program for: the engine's own launch of it never comes either.
  for (const uri of ['ms-settings:privacy', 'ms-windows-store://home', 'calculator:']) {
    const reply = await navigate(program, uri, {user_initiated: true, external: true});
    assert.deepEqual([reply.cancel, reply.external_launched], [true, false], uri);
  }
  // Frames may use data: documents; the panel may show its own blob.
  assert.equal((await navigate(program, 'data:text/html,<p>frame', {frame: true})).cancel, false);
  assert.equal((await navigate(program, `blob:https://app.velmo.test/${crypto.randomUUID()}`))
    .cancel, false);
  assert.equal((await program.state()).views[0].source, PANEL_URL);
  assert.deepEqual(await handedOver(program), []);
  const external = await lastCall(program, 'put_AllowExternalDrop');
  assert.deepEqual(external?.args, {value: true}, 'a page\'s drop zone still gets files');
});

const failurePage = (reason, address) =>
  `velmo://localhost/load-failed.html?reason=${reason}&address=${encodeURIComponent(address)}`;

async function failedLoad(program, uri, fail) {
  const reply = await navigate(program, uri, {fail});
  assert.equal(reply.failed, true, JSON.stringify(reply));
}

async function showing(program, uri) {
  let last;
  return waitFor(async () => {
    last = await program.state();
    return last.views[0].source === uri ? last.views[0] : null;
  }, {timeout: 10000, what: `the view to show ${uri}`,
      detail: () => `source: ${last?.views[0].source}\nstderr:\n${program.stderr}`});
}

it('shows the shell\'s page when the panel cannot be loaded, and tries again on F5',
   async () => {
  const program = await startReady();
  const cases = [
    {fail: 'host_name_not_resolved', reason: 'name-not-found'},
    {fail: 'cannot_connect', reason: 'no-connection'},
    {fail: 'disconnected', reason: 'no-connection'},
    {fail: 'certificate_expired', reason: 'secure-connection-failed'},
    {fail: 'certificate_is_invalid', reason: 'secure-connection-failed'},
    {fail: 'timeout', reason: 'no-answer'},
  ];
  for (const {fail, reason} of cases) {
    await failedLoad(program, PANEL_URL, fail);
    const view = await showing(program, failurePage(reason, PANEL_URL));
    // Served from the shell's own pages: the failure page's HTML.
    assert.equal(view.document_response?.status, 200, fail);
    assert.match(view.document_response.body ?? '', /<html/i, fail);
  }
  // The page's own tries (its script, and its button under the user's click) may leave it for
  // the address that failed.
  for (const user of [false, true]) {
    assert.equal((await navigate(program, PANEL_URL, {user_initiated: user})).cancel, false);
  }
  // F5 on the failure page loads the address that failed, not the failure page again.
  const {handled} = await program.send({op: 'key', key: 'F5'});
  assert.equal(handled, true);
  assert.equal((await lastCall(program, 'Navigate')).args.uri, PANEL_URL);
  await showing(program, PANEL_URL);
  assert.ok(program.alive);
});

it('leaves cancelled loads alone and retries another site\'s failed page without handing it over',
   async () => {
  const program = await startReady();
  const navigations = async () => (await program.calls()).filter((c) => c.method === 'Navigate');
  const before = (await navigations()).length;
  for (const fail of ['operation_canceled', 'valid_authentication_credentials_required']) {
    await failedLoad(program, 'https://app.velmo.test/app/x', fail);
  }
  assert.equal((await navigations()).length, before, 'no failure page for these');

  // A sign-in host that cannot be reached: its failure page, then Ctrl+R loads it again in the
  // window (the program's own navigation, not a click to hand over).
  const signIn = 'https://idp.example.test/authorize';
  await failedLoad(program, signIn, 'connection_reset');
  await showing(program, failurePage('no-connection', signIn));
  assert.equal((await program.send({op: 'key', key: 'R', ctrl: true})).handled, true);
  await showing(program, signIn);
  assert.deepEqual(await handedOver(program), []);
});

it('reloads on F5 and Ctrl+R, zooms on Ctrl +, - and 0 and the wheel, prints on Ctrl+P',
   async () => {
  const program = await startReady();
  const zoom = async () => (await program.state()).views[0].controller.ZoomFactor;
  const reloads = async () => (await program.calls()).filter((c) => c.method === 'Reload').length;

  for (const key of [{key: 'F5'}, {key: 'R', ctrl: true}, {key: 'R', ctrl: true, shift: true}]) {
    const before = await reloads();
    assert.equal((await program.send({op: 'key', ...key})).handled, true, JSON.stringify(key));
    assert.equal(await reloads(), before + 1, JSON.stringify(key));
  }
  const steps = [
    [{key: 'OEM_PLUS', ctrl: true}, 1.1],
    [{key: 'ADD', ctrl: true}, 1.25],
    [{key: 'OEM_MINUS', ctrl: true}, 1.1],
    [{key: 'SUBTRACT', ctrl: true}, 1.0],
    [{key: 'OEM_MINUS', ctrl: true}, 0.9],
    [{key: '0', ctrl: true}, 1.0],
  ];
  for (const [key, level] of steps) {
    assert.equal((await program.send({op: 'key', ...key})).handled, true, JSON.stringify(key));
    assert.equal(await zoom(), level, JSON.stringify(key));
  }
  // Ctrl with the wheel is the engine's zoom; the window keeps it within 30 % and 300 %.
  for (const [wheel, kept] of [[5, 3], [0.1, 0.3], [1.5, 1.5]]) {
    await program.send({op: 'wheel_zoom', zoom: wheel});
    await waitFor(async () => (await zoom()) === kept,
                  {timeout: 10000, what: `the zoom ${wheel} kept at ${kept}`});
  }
  assert.equal((await program.send({op: 'key', key: 'P', ctrl: true})).handled, true);
  assert.deepEqual((await lastCall(program, 'ShowPrintUI')).args, {kind: 0}, 'the browser\'s');
  assert.equal((await program.state()).views[0].print_dialogs, 1);

  // Keys the window leaves alone: developer tools (off in the engine), plain letters, Alt.
  for (const key of [{key: 'F12'}, {key: 'I', ctrl: true, shift: true}, {key: 'R'},
                     {key: 'F5', alt: true}, {key: 'P', ctrl: true, alt: true}]) {
    assert.equal((await program.send({op: 'key', ...key})).handled, false, JSON.stringify(key));
  }
  assert.equal((await program.state()).views[0].settings.AreDevToolsEnabled, false);
});

it('stays when the page calls window.close(), and ends when the user closes the window',
   async () => {
  const program = await startReady();
  await program.send({op: 'close_requested'});
  // The program answers the next request and keeps its one window.
  assert.equal((await program.state()).views[0].source, PANEL_URL);
  assert.deepEqual(await program.windows(), [await program.window()]);
  assert.ok(program.alive);
  await x11.closeWindow(await program.window());
  assert.deepEqual(await program.waitForExit(), {code: 0, signal: null}, program.stderr);
});
