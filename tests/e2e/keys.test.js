'use strict';
// The browser keys in the shell's window, pressed through the X server: reload (F5, Ctrl+R)
// loads the page again from the server; zoom in, out and back (Ctrl +, Ctrl −, Ctrl 0, Ctrl
// with the wheel) changes the page's zoom.

const assert = require('node:assert/strict');
const {describe, it} = require('node:test');
const {useGroup, startShell, x11, waitFor} = require('./harness');

const group = useGroup();
const PANEL = {host: 'app.velmo.test', path: '/app/wallet'};

// The panel reports its CSS width at load and on every resize.
async function startPanel(env = {}) {
  group.server.setScenario(PANEL.host, () => {
    e2e.report('width', innerWidth);
    addEventListener('resize', () => e2e.report('width', innerWidth));
  });
  const shell = startShell('main', {env});
  const window = await shell.window();
  await group.server.waitForReport({...PANEL, kind: 'width'});
  await waitFor(async () => (await x11.activeWindow()) === window,
                {timeout: 20000, what: 'the window to have the focus'});
  return {shell, window};
}

const panelRequests = () => group.server.requests.filter((r) => r.host === PANEL.host &&
                                                                r.path === PANEL.path);

// Waits for the next width report after `count` of them; returns its width.
async function nextWidth(count) {
  const reports = await group.server.waitForReports({kind: 'width'}, count + 1);
  return reports[count].data;
}

describe('browser keys', () => {
  it('F5 and Ctrl+R load the panel again from the server', async () => {
    await startPanel();
    assert.equal(panelRequests().length, 1);
    await x11.run('xdotool', ['key', 'F5']);
    const again = await group.server.waitForReports({...PANEL, kind: 'loaded', top: true}, 2);
    assert.equal(again[1].navigation, 'reload');
    await x11.run('xdotool', ['key', 'ctrl+r']);
    await group.server.waitForReports({...PANEL, kind: 'loaded', top: true}, 3);
    assert.equal(panelRequests().length, 3);
  });

  it('Ctrl+R reloads on a Persian layout too (the key of R on the Latin layout)', async () => {
    // Latin first, Persian second, and the Persian one in use: the R key types ق.
    await x11.run('setxkbmap', ['-layout', 'us,ir']);
    try {
      await startPanel();
      await x11.run('xdotool', ['key', 'ctrl+Arabic_qaf']);
      const again = await group.server.waitForReports({...PANEL, kind: 'loaded', top: true}, 2);
      assert.equal(again[1].navigation, 'reload');
    } finally {
      await x11.run('setxkbmap', ['-layout', 'us']);
    }
  });

  it('Ctrl+P opens the print dialog, and Escape closes it', async () => {
    // The dialog loads GLib modules and print backends, whose constructors keep what they
    // allocate until exit: with whole stacks a sanitizer build sees where each allocation was
    // made, so that the suppressions can tell those from the shell's own.
    const {shell, window} = await startPanel({LSAN_OPTIONS: 'fast_unwind_on_malloc=0'});
    await x11.run('xdotool', ['key', 'ctrl+p']);
    const windows = await waitFor(async () => {
      const found = await x11.windowsOfPid(shell.pid);
      return found.length > 1 ? found : null;
    }, {what: 'the print dialog'});
    assert.equal(windows.length, 2, `windows: ${windows}`);
    const dialog = windows.find((w) => w !== window);
    const title = (await x11.propertyBytes(dialog, '_NET_WM_NAME')).toString('utf8');
    assert.equal(title, 'Print');
    await x11.run('xdotool', ['key', 'Escape']);
    await waitFor(async () => (await x11.windowsOfPid(shell.pid)).length === 1,
                  {what: 'the print dialog to close'});
    assert.deepEqual(await shell.close(), {code: 0, signal: null}, shell.stderr);
  });

  it('Ctrl +, Ctrl −, Ctrl 0 and Ctrl with the wheel zoom the page', async () => {
    await startPanel();
    const widths = () => group.server.find({kind: 'width'}).length;
    const base = (await group.server.waitForReport({kind: 'width'})).data;

    let seen = widths();
    await x11.run('xdotool', ['key', 'ctrl+plus']);
    const zoomedIn = await nextWidth(seen);
    assert.ok(Math.abs(zoomedIn - base / 1.1) <= 2, JSON.stringify({base, zoomedIn}));

    seen = widths();
    await x11.run('xdotool', ['key', 'ctrl+0']);
    assert.equal(await nextWidth(seen), base);

    seen = widths();
    await x11.run('xdotool', ['key', 'ctrl+minus']);
    const zoomedOut = await nextWidth(seen);
    assert.ok(Math.abs(zoomedOut - base / 0.9) <= 2, JSON.stringify({base, zoomedOut}));

    seen = widths();
    await x11.run('xdotool', ['key', 'ctrl+0']);
    assert.equal(await nextWidth(seen), base);

    seen = widths();
    await x11.run('xdotool', ['mousemove', '600', '400', 'keydown', 'ctrl', 'click', '4',
                              'keyup', 'ctrl']);
    const wheeled = await nextWidth(seen);
    assert.ok(wheeled < base, JSON.stringify({base, wheeled}));
  });
});
