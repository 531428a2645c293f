'use strict';
// The main window as the window manager sees it: title, maximized state, sizes, close, and a
// start with command-line arguments.

const assert = require('node:assert/strict');
const {describe, it} = require('node:test');
const {useGroup, startShell, artifact, x11, sleep, waitFor} = require('./harness');

// U+06A9 U+06CC U+0641 U+200C U+067E U+0648 U+0644
const TITLE = Buffer.from('\u06a9\u06cc\u0641\u200c\u067e\u0648\u0644', 'utf8');
const PANEL = {host: 'app.velmo.test', path: '/app/wallet'};

const group = useGroup();

// Starts the default build and waits until its panel page has loaded.
async function startPanel(options) {
  const shell = startShell('main', options);
  const window = await shell.window();
  await group.server.waitForReport({...PANEL, kind: 'loaded', top: true});
  return {shell, window};
}

// Reads a pixel of a PNG as [r, g, b] (0–255).
async function pixel(file, x, y) {
  const out = (await x11.run('/usr/bin/convert', [file, '-crop', `1x1+${x}+${y}`, '-depth', '8',
                                                 'txt:-'])).toString();
  const m = out.match(/\((\d+),(\d+),(\d+)/);
  return m.slice(1, 4).map(Number);
}

describe('main window', () => {
  it('is titled with the seven code points, U+200C included, as 15 UTF-8 bytes', async () => {
    const {window} = await startPanel();
    const title = await x11.propertyBytes(window, '_NET_WM_NAME');
    assert.equal(TITLE.length, 15);
    assert.deepEqual([...title], [...TITLE], `title bytes ${title.toString('hex')}`);
  });

  it('opens maximized under the window manager and restores to 1280x800', async () => {
    const {window} = await startPanel();
    assert.ok(await x11.isMaximized(window), `state: ${await x11.netWmState(window)}`);
    const area = await x11.workArea();
    const maximized = await x11.geometry(window);
    assert.equal(maximized.width, area.width, JSON.stringify({maximized, area}));
    // The title bar takes a few pixels of the work area's height.
    assert.ok(maximized.height > area.height - 60 && maximized.height <= area.height,
              JSON.stringify({maximized, area}));

    await x11.unmaximize(window);
    await x11.waitForSize(window, {width: 1280, height: 800});
    assert.equal(await x11.isMaximized(window), false);
  });

  it('cannot be made smaller than 480x360 and has no maximum size', async () => {
    const {window} = await startPanel();
    const hints = await x11.normalHints(window);
    assert.deepEqual(hints.min, {width: 480, height: 360}, hints.raw);
    assert.equal(hints.max, undefined, hints.raw);

    await x11.unmaximize(window);
    await x11.waitForSize(window, {width: 1280, height: 800});
    await x11.resize(window, 200, 100);
    await x11.waitForSize(window, {width: 480, height: 360});
    await sleep(300);
    assert.deepEqual(await x11.geometry(window).then(({width, height}) => ({width, height})),
                     {width: 480, height: 360});
    // Each dimension has its own floor: a narrow but tall request keeps its height.
    await x11.resize(window, 100, 700);
    await x11.waitForSize(window, {width: 480, height: 700});
  });

  it('is decorated, resizable, focused and carries a 32x32 icon', async () => {
    const {window} = await startPanel();
    let lastActive;
    await waitFor(async () => (lastActive = await x11.activeWindow()) === window,
                  {timeout: 20000, what: 'the window to get the focus',
                   detail: () => 'active: ' + lastActive});
    const [, , top] = await x11.cardinals(window, '_NET_FRAME_EXTENTS');
    assert.ok(top > 0, 'the window manager draws a title bar');
    const actions = await x11.atoms(window, '_NET_WM_ALLOWED_ACTIONS');
    for (const action of ['RESIZE', 'CLOSE', 'MAXIMIZE_HORZ', 'MINIMIZE']) {
      assert.ok(actions.includes(`_NET_WM_ACTION_${action}`), `${action} in ${actions}`);
    }
    // _NET_WM_ICON: width, height, then ARGB pixels; the first icon is the configured one.
    const [width, height, ...pixels] = await x11.cardinals(window, '_NET_WM_ICON');
    assert.deepEqual([width, height], [32, 32]);
    const icon = pixels.slice(0, width * height);
    assert.ok(icon.some((argb) => argb >>> 24 === 0xff), 'some opaque pixels');
    assert.ok(new Set(icon).size > 2, 'more than a flat colour');
  });

  it('shows the panel page (screenshot saved in the build tree)', async () => {
    const {window} = await startPanel();
    await x11.unmaximize(window);
    await x11.waitForSize(window, {width: 1280, height: 800});
    // The test panel's header is #1f6feb across the top; the page below it is #f3f5f9. The
    // engine paints the restored size when it gets to it: wait for the page to show.
    const file = artifact('main-window.png');
    const near = (got, want) => got.every((v, i) => Math.abs(v - want[i]) <= 8);
    let seen;
    await waitFor(async () => {
      await x11.screenshot(file, window);
      seen = {header: await pixel(file, 640, 10), page: await pixel(file, 1200, 700)};
      return near(seen.header, [0x1f, 0x6f, 0xeb]) && near(seen.page, [0xf3, 0xf5, 0xf9]);
    }, {timeout: 30000, interval: 200, what: 'the panel page drawn in the window',
        detail: () => `last pixels in ${file}: ${JSON.stringify(seen)}`});
    await x11.screenshot(artifact('main-window-screen.png'));
  });

  it('ends with exit status 0 when the window is closed, writing nothing to stdout', async () => {
    const {shell} = await startPanel();
    assert.deepEqual(await shell.close(), {code: 0, signal: null}, shell.stderr);
    assert.equal(shell.stdout, '');
  });

  it('behaves the same with arguments on the command line', async () => {
    const args = ['--help', '--version', 'https://evil.example', '-e', 'x', '--display=:99',
                  '--gtk-debug=all', '--g-fatal-warnings', 'about:blank'];
    const {shell, window} = await startPanel({args});
    assert.deepEqual([...await x11.propertyBytes(window, '_NET_WM_NAME')], [...TITLE]);
    assert.ok(await x11.isMaximized(window));
    const panelLoads = group.server.requests.filter((r) => r.host === PANEL.host &&
                                                         r.path === PANEL.path);
    assert.deepEqual(panelLoads.map((r) => [r.scheme, r.search]), [['https', '?standalone=1']]);
    const hosts = new Set(group.server.requests.map((r) => r.host));
    assert.deepEqual([...hosts], [PANEL.host]);
    assert.deepEqual(await shell.close(), {code: 0, signal: null}, shell.stderr);
    assert.equal(shell.stdout, '');
  });
});
