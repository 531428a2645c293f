'use strict';
// One running copy per user and session: a second start while the program runs brings the
// running window forward (restored when it was minimised) and ends with status 0 without a
// window of its own and without creating an engine environment; once the first copy has ended,
// a start opens its window again. A copy that holds the name but shows no window within a few
// seconds does not keep a start from going on.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const {it} = require('node:test');
const {useGroup, x11, waitFor} = require('./harness');
const {call} = require('./harness/channel');
const {endWatchingWindows} = require('./harness/outcomes');

const group = useGroup();

// ICCCM's WM_STATE of a client window: 'Normal', 'Iconic' or 'Withdrawn'.
async function wmState(window) {
  const out = (await x11.run('xprop', ['-id', String(window), 'WM_STATE'])).toString('utf8');
  const match = out.match(/window state: (\w+)/);
  return match ? match[1] : 'none';
}

// What a started program left in its own control folder: the runtime writes its port there
// as soon as the program creates an environment.
const controlFiles = (program) => fs.readdirSync(program.controlFolder);

it('a second start restores and raises the minimised window, ends with 0 without a window or an ' +
   'environment; after the first copy has ended a start opens its own window', async () => {
  const first = group.start();
  await first.ready();
  const window = await first.window();
  await x11.run('xdotool', ['windowminimize', String(window)]);
  await waitFor(async () => await wmState(window) === 'Iconic',
                {timeout: 20000, what: 'the first window to be minimised'});

  const second = group.start();
  const {status, windows} = await endWatchingWindows(second, 15000);
  assert.deepEqual(status, {code: 0, signal: null}, second.stderr);
  assert.deepEqual(windows, [], 'the second start showed no window');
  assert.equal(second.stderr, '');
  assert.deepEqual(controlFiles(second), [], 'the second start created no environment');

  let last;
  await waitFor(async () => {
    last = {state: await wmState(window), net: await x11.netWmState(window),
            active: await x11.activeWindow()};
    return last.state === 'Normal' && !last.net.includes('_NET_WM_STATE_HIDDEN') &&
           last.active === window;
  }, {timeout: 20000, what: 'the first window restored and active',
      detail: () => JSON.stringify(last)});
  assert.ok(await x11.isMaximized(window), 'restored to the maximized window it was');
  assert.deepEqual(await first.windows(), [window]);
  assert.ok(first.alive);
  const {status: answered, value} = await call(first, 'host.app.name', {});
  assert.equal(answered, 200);
  assert.equal(typeof value, 'string');

  await x11.closeWindow(window);
  assert.deepEqual(await first.waitForExit(), {code: 0, signal: null}, first.stderr);

  // The guard is free again: the next start is the running copy.
  const third = group.start();
  await third.ready();
  // X may hand the new window the id the old one had: the window is the new process's own.
  assert.deepEqual(await third.windows(), [await third.window()]);
  assert.ok(controlFiles(third).includes('port'));
});

it('two starts at once: one opens its window, the other hands over to it and ends with 0 ' +
   'without an environment', async () => {
  const copies = [group.start(), group.start()];
  const ended = await waitFor(() => copies.find((copy) => !copy.alive),
                              {timeout: 20000, what: 'one of the two starts to end'});
  const running = copies.find((copy) => copy !== ended);
  assert.deepEqual(ended.exitStatus, {code: 0, signal: null}, ended.stderr);
  assert.deepEqual(controlFiles(ended), []);
  await running.ready();
  assert.ok(running.alive);
  assert.equal((await running.windows()).length, 1);
});

it('a second start while the running copy shows no main window (its engine failed and its ' +
   'message is up) waits for it a while, then goes on as a copy of its own and says why',
   async () => {
  const first = group.start({env: {VELMO_TEST_RUNTIME_FAIL: 'controller'}});
  // Its main window shows, and goes, before the message; the message has a fixed size, the
  // main window none.
  const message = await waitFor(async () => {
    for (const window of await first.windows()) {
      const {min, max} = await x11.normalHints(window).catch(() => ({}));
      if (max && min && max.width === min.width && max.height === min.height) {
        return window;
      }
    }
    return null;
  }, {timeout: 30000, what: 'the first copy\'s message', detail: () => first.stderr});
  assert.match(first.stderr, /WebView2/);

  // Not a silent end: the start goes on, opens its window and loads the panel.
  const second = group.start();
  const state = await second.ready(40000);
  assert.ok(second.alive);
  assert.equal(state.views.length, 1);
  assert.deepEqual(await second.windows(), [await second.window()]);
  assert.match(second.stderr, /holds the running-copy name but shows no window that answers/);
  const {status} = await call(second, 'host.app.name', {});
  assert.equal(status, 200);

  // The running copy's message is left as it was, for its own user to close.
  assert.ok(first.alive);
  assert.deepEqual(await first.windows(), [message]);
  await x11.closeWindow(message);
  assert.deepEqual(await first.waitForExit(20000), {code: 1, signal: null}, first.stderr);
});

it('a second start while the running copy hangs (its window does not answer) goes on as a copy ' +
   'of its own and says why', async () => {
  const first = group.start();
  await first.ready();
  const window = await first.window();
  // The first copy's UI thread stops handling messages for longer than the second start waits.
  await first.send({op: 'block_ui', ms: 30000});

  const second = group.start();
  const state = await second.ready(40000);
  assert.equal(state.views.length, 1);
  assert.deepEqual(await second.windows(), [await second.window()]);
  assert.notEqual(await second.window(), window);
  assert.match(second.stderr, /holds the running-copy name but shows no window that answers/);
  const {status} = await call(second, 'host.app.name', {});
  assert.equal(status, 200);
  assert.ok(first.alive);
});
