'use strict';
// The main window as the X server and the window manager see it, and the web view inside it as
// the test runtime records it: title, maximized start, restored and minimum inner size, icon,
// the view's bounds following the client area, and the ways the window closes.

const assert = require('node:assert/strict');
const {it} = require('node:test');
const {useGroup, x11, waitFor} = require('./harness');

const group = useGroup();
const TITLE = 'کیف\u200cپول';

// Waits until the view's bounds cover the parent's client area of `size`; returns the view.
async function viewCovering(program, size) {
  let view;
  return waitFor(async () => {
    view = (await program.state()).views[0];
    const client = view.parent_client;
    const covered = client.width === size.width && client.height === size.height &&
                    view.bounds.x === 0 && view.bounds.y === 0 &&
                    view.bounds.width === size.width && view.bounds.height === size.height;
    return covered ? view : null;
  }, {timeout: 10000, what: `the view to cover a ${size.width}x${size.height} client`,
      detail: () => `view: ${JSON.stringify({client: view?.parent_client, bounds: view?.bounds})}`});
}

it('opens one window titled کیف‌پول, maximized, with an icon, the view filling it',
   async () => {
  const program = group.start();
  await program.ready();
  const window = await program.window();

  const title = (await x11.propertyBytes(window, '_NET_WM_NAME')).toString('utf8');
  assert.equal(title, TITLE);
  assert.equal([...title].length, 7);
  assert.equal(title[3], '\u200c', 'a zero-width non-joiner after the third letter');

  assert.ok(await x11.isMaximized(window), `state: ${await x11.netWmState(window)}`);

  // _NET_WM_ICON: width, height, then width × height ARGB pixels, for each size given.
  const icon = await x11.cardinals(window, '_NET_WM_ICON');
  assert.ok(icon.length > 2, 'the window has an icon of its own');
  const [width, height] = icon;
  assert.ok(width >= 16 && height >= 16 && icon.length >= 2 + width * height,
            `icon header ${width}x${height} with ${icon.length - 2} pixels`);
  const pixels = icon.slice(2, 2 + width * height);
  assert.ok(pixels.some((argb) => argb >>> 24 !== 0), 'the icon has visible pixels');
  assert.ok(new Set(pixels).size > 2, 'the icon is a picture, not one colour');

  const maximized = await x11.geometry(window);
  await viewCovering(program, maximized);
  assert.deepEqual(await program.windows(), [window], 'one top-level window');
});

it('restores to a 1280x800 client, stops shrinking at 480x360, and the view follows', async () => {
  const program = group.start();
  await program.ready();
  const window = await program.window();

  await x11.unmaximize(window);
  await x11.waitForSize(window, {width: 1280, height: 800}, 10000);
  assert.equal(await x11.isMaximized(window), false);
  await viewCovering(program, {width: 1280, height: 800});

  await x11.resize(window, 900, 700);
  await x11.waitForSize(window, {width: 900, height: 700}, 10000);
  await viewCovering(program, {width: 900, height: 700});

  // Wine gives the window manager no minimum size for a resizable window, so the X window
  // takes the smaller size; the window's client area, which the view covers, stops at the
  // minimum.
  await x11.resize(window, 200, 100);
  await waitFor(async () => {
    const {width, height} = await x11.geometry(window);
    return width <= 480 && height <= 360;
  }, {timeout: 10000, what: 'the window manager to shrink the window'});
  await viewCovering(program, {width: 480, height: 360});
  assert.ok(program.alive);
});

it('ends with status 0 when the window manager closes the window', async () => {
  const program = group.start();
  await program.ready();
  await x11.closeWindow(await program.window());
  assert.deepEqual(await program.waitForExit(), {code: 0, signal: null}, program.stderr);
});

it('stays open when the page closes its window', async () => {
  const program = group.start();
  await program.ready();
  // window.close(): the window is the program, which a page's script does not end.
  await program.send({op: 'close_requested'});
  assert.equal((await program.state()).views.length, 1, program.stderr);
  assert.ok(program.alive);
});
