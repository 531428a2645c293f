'use strict';
// One running copy per desktop session: a second start while the shell runs brings the running
// window to the front (restored when it was minimised) and ends with status 0 without a window
// of its own; once the first copy has ended, a start opens its window again. Without a session
// bus every start runs on its own, as before.

const assert = require('node:assert/strict');
const {execFileSync} = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const {describe, it} = require('node:test');
const {useGroup, startShell, waitFor, sleep, x11} = require('./harness');
const {freshUser} = require('./harness/user');
const {startSessionBus} = require('./harness/session-bus');
const {
  createStandInInstaller, waitForRuns, sign, updateScenarioSource, openableGates,
} = require('./harness/update');

const group = useGroup();

// Copies started where no session bus listens: each runs on its own.
const NO_BUS = () => ({DBUS_SESSION_BUS_ADDRESS: `unix:path=${process.env.VELMO_E2E_TMP}/no-bus`});

// ICCCM's WM_STATE of a client window: 'Normal', 'Iconic' or 'Withdrawn'.
async function wmState(window) {
  const out = (await x11.run('xprop', ['-id', String(window), 'WM_STATE'])).toString('utf8');
  const match = out.match(/window state: (\w+)/);
  return match ? match[1] : 'none';
}

// The requests for the panel document so far: one per window that opened the panel.
function panelLoads() {
  return group.server.requests.filter((r) => r.host === 'app.velmo.test' &&
                                             r.path === '/app/wallet').length;
}

// The panel documents that finished loading so far.
function loadedPanels() {
  return group.server.find((r) => r.kind === 'loaded' && r.host === 'app.velmo.test' &&
                                  r.path === '/app/wallet' && r.top).length;
}

// Starts the main variant and waits until its window shows the loaded panel.
async function startLoaded(env) {
  const before = loadedPanels();
  const shell = startShell('main', {env});
  const window = await shell.window();
  await waitFor(() => loadedPanels() > before, {timeout: 30000, what: 'the panel to load'});
  return {shell, window};
}

describe('a second start with a session bus', () => {
  it('raises the running window, restored from minimised, and ends with 0 without a window; ' +
     'once the first copy has ended a start opens its window again', async (t) => {
    const bus = await startSessionBus();
    t.after(() => bus.stop());
    const user = freshUser();
    const env = {...user.env, DBUS_SESSION_BUS_ADDRESS: bus.address};

    const first = await startLoaded(env);
    assert.equal(panelLoads(), 1);
    await x11.run('xdotool', ['windowminimize', String(first.window)]);
    await waitFor(async () => await wmState(first.window) === 'Iconic',
                  {timeout: 20000, what: 'the first window to be minimised'});
    assert.ok((await x11.netWmState(first.window)).includes('_NET_WM_STATE_HIDDEN'));

    // A start that runs makes everything in the engine's folders owner-only first; the second
    // start hands over before that and leaves the running copy's files as they are.
    const marker = path.join(user.data, 'open-to-group');
    fs.writeFileSync(marker, '');
    fs.chmodSync(marker, 0o640);

    const second = startShell('main', {env});
    assert.deepEqual(await second.waitForExit(15000), {code: 0, signal: null}, second.stderr);
    assert.equal(second.stdout, '');
    assert.equal(second.stderr, '');
    assert.equal(fs.statSync(marker).mode & 0o777, 0o640);

    let last;
    await waitFor(async () => {
      last = {state: await wmState(first.window), net: await x11.netWmState(first.window),
              active: await x11.activeWindow()};
      return last.state === 'Normal' && !last.net.includes('_NET_WM_STATE_HIDDEN') &&
             last.active === first.window;
    }, {timeout: 20000, what: 'the first window restored and active',
        detail: () => JSON.stringify(last)});
    // Still the one window that it was, maximised as before, on the page it had: the second
    // start opened no window of its own and loaded nothing.
    assert.ok(await x11.isMaximized(first.window));
    assert.deepEqual(await x11.windowsOfPid(first.shell.pid), [first.window]);
    await sleep(500);
    assert.equal(panelLoads(), 1);
    assert.ok(first.shell.alive);
    assert.deepEqual(await first.shell.close(), {code: 0, signal: null}, first.shell.stderr);

    // The id is free again: the next start is the running copy.
    const third = await startLoaded(env);
    assert.equal(panelLoads(), 2);
    assert.deepEqual(await third.shell.close(), {code: 0, signal: null}, third.shell.stderr);
  });
});

describe('without a session bus', () => {
  const hasAutolaunch = (() => {
    try {
      execFileSync('sh', ['-c', 'command -v dbus-launch'], {stdio: 'ignore'});
      return true;
    } catch {
      return false;
    }
  })();
  const cases = [
    {name: 'an address where no bus listens', env: NO_BUS},
    // Without an address GLib would start a bus through dbus-launch where it is installed.
    {name: 'no address at all', env: () => ({DBUS_SESSION_BUS_ADDRESS: undefined}),
     skip: hasAutolaunch && 'dbus-launch would start a session bus'},
  ];
  for (const {name, env, skip} of cases) {
    it(`two starts both run, each with its own window (${name})`, {skip}, async () => {
      const user = freshUser();
      const both = {...user.env, ...env()};
      const first = await startLoaded(both);
      const second = startShell('main', {env: both});
      const secondWindow = await second.window();
      assert.notEqual(secondWindow, first.window);
      await waitFor(() => loadedPanels() === 2, {timeout: 30000, what: 'both panels to load'});
      assert.equal(panelLoads(), 2);
      assert.ok(first.shell.alive && second.alive);
      assert.deepEqual(await second.close(), {code: 0, signal: null}, second.stderr);
      assert.deepEqual(await first.shell.close(), {code: 0, signal: null}, first.shell.stderr);
    });
  }
});

describe('two copies without a session bus, each streaming an installer of the same name', () => {
  const SECRET_KEY = process.env.VELMO_E2E_UPDATE_SECRET_KEY;
  const FILENAME = 'tool.AppImage';
  const PIECE = 16 * 1024;  // characters of base64 text per piece: 12 KiB of installer
  const SIZE = 4 * 12 * 1024 + 5;

  it('never write into each other\'s file: the copy whose file was replaced is told so and ' +
     'installs nothing, the other installs its own installer', async () => {
    assert.ok(SECRET_KEY && fs.existsSync(SECRET_KEY), 'run through ctest for the update key');
    const installerPath = path.join(process.env.TMPDIR, 'velmo-update', FILENAME);
    const copies = {};
    for (const name of ['first', 'second']) {
      const installer = createStandInInstaller({size: SIZE});
      const source = `/installer-${name}.b64`;
      group.server.route('app.velmo.test', source, {body: installer.bytes.toString('base64'),
                                                    type: 'text/plain; charset=utf-8'});
      const run = crypto.randomBytes(6).toString('hex');
      const begin = {do: 'begin', args: {filename: FILENAME, total: SIZE,
                                         signature: sign(installer.bytes, SECRET_KEY,
                                                         {file: FILENAME})}};
      const steps = [
        begin,
        {do: 'chunks', source, pieces: 1},
        {do: 'gate', name: name},
        {do: 'chunks', source, from: 1},
        {do: 'install'},
      ];
      const scenario = updateScenarioSource({pieceSize: PIECE, steps, run});
      copies[name] = {installer, run, scenario};
    }
    // Each copy's page gets its own steps, in the order the copies start.
    const order = ['first', 'second'];
    group.server.route('app.velmo.test', '/_e2e/scenario.js', (req, res) => {
      res.writeHead(200, {'Content-Type': 'text/javascript; charset=utf-8'});
      res.end(copies[order.shift()]?.scenario ?? '');
    });
    const gates = openableGates(group.server, 'app.velmo.test');
    const step = (name, index) => group.server.waitForReport(
      (r) => r.kind === 'step' && r.data.run === copies[name].run && r.data.index === index,
      20000);
    const env = NO_BUS();

    // The first copy begins and sends a piece; then the second begins the same name, which
    // replaces the first copy's file with its own, and sends a piece.
    const first = startShell('update', {env});
    assert.deepEqual((await step('first', 0)).data.result, {ok: true, value: installerPath});
    assert.deepEqual((await step('first', 1)).data.result.answers, [{ok: true, value: 12288}]);
    const second = startShell('update', {env});
    assert.deepEqual((await step('second', 0)).data.result, {ok: true, value: installerPath});
    assert.deepEqual((await step('second', 1)).data.result.answers, [{ok: true, value: 12288}]);

    // The first copy's next pieces go nowhere: its file is no longer the one of that name.
    gates.open('first');
    const refused = (await step('first', 3)).data.result.answers;
    const rest = Math.ceil(copies.first.installer.bytes.toString('base64').length / PIECE) - 1;
    assert.deepEqual(refused, Array(rest).fill({ok: false, error: 'installer file was replaced'}));
    const firstInstall = (await step('first', 4)).data.result;
    assert.equal(firstInstall.ok, false, JSON.stringify(firstInstall));
    const secondPiece = copies.second.installer.bytes.subarray(0, 12288);
    assert.ok(fs.readFileSync(installerPath).equals(secondPiece),
              'the second copy\'s file holds its own piece only');

    // The second copy completes its own download and installs it; the first starts nothing.
    gates.open('second');
    assert.deepEqual((await step('second', 3)).data.result.answers.at(-1),
                     {ok: true, value: SIZE});
    assert.deepEqual((await step('second', 4)).data.result, {ok: true, value: installerPath});
    assert.deepEqual(await second.waitForExit(20000), {code: 0, signal: null}, second.stderr);
    const runs = await waitForRuns(copies.second.installer);
    assert.equal(runs.length, 1);
    assert.equal(runs[0].program, installerPath);
    assert.ok(fs.readFileSync(installerPath).equals(copies.second.installer.bytes));
    copies.second.installer.release();
    assert.deepEqual(copies.first.installer.runs(), []);
    assert.ok(first.alive, `the first copy ended: ${JSON.stringify(first.exitStatus)}`);
    assert.deepEqual(await first.close(), {code: 0, signal: null}, first.stderr);
  });
});
