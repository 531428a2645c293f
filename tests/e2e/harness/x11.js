'use strict';
// X11 queries and window-manager requests through the standard X tools, each with a time limit.

const {execFile} = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const {waitFor} = require('./wait');

// Runs a tool and resolves with its stdout as a Buffer; rejects with its stderr on failure. The
// time limit only ends a hang: how long a tool takes depends on the machine's load.
function run(tool, args, {timeout = 20000, input} = {}) {
  return new Promise((resolve, reject) => {
    const child = execFile(tool, args, {timeout, encoding: 'buffer', maxBuffer: 64 << 20},
      (error, stdout, stderr) => {
        if (error) {
          error.message = `${tool} ${args.join(' ')}: ${error.message} ${stderr.toString()}`;
          reject(error);
        } else {
          resolve(stdout);
        }
      });
    if (input !== undefined) {
      child.stdin.end(input);
    }
  });
}

const text = async (tool, args, options) => (await run(tool, args, options)).toString('utf8');

// Visible top-level client windows owned by a process (by _NET_WM_PID).
async function windowsOfPid(pid) {
  try {
    const out = await text('xdotool', ['search', '--onlyvisible', '--pid', String(pid)]);
    return out.split('\n').filter(Boolean).map(Number);
  } catch (error) {
    if (error.code === 1) {
      return [];  // xdotool: nothing found
    }
    throw error;
  }
}

// The raw bytes of a text property (an 8-bit property printed as numbers, so nothing is
// re-encoded by xprop's locale handling).
async function propertyBytes(window, property) {
  const out = await text('xprop',
                         ['-id', String(window), '-notype', '-f', property, '8c', property]);
  const match = out.match(/=\s*([\d,\s]+)$/m);
  if (!match) {
    throw new Error(`window ${window} has no ${property}: ${out.trim()}`);
  }
  return Buffer.from(match[1].split(',').map((n) => Number(n.trim())));
}

// A 32-bit property as a list of unsigned numbers (empty when the window lacks it).
async function cardinals(window, property) {
  const target = window === 'root' ? ['-root'] : ['-id', String(window)];
  const out = await text('xprop', [...target, '-notype', '-f', property, '32c', property]);
  const match = out.match(/=\s*([\d,\s]+)$/m);
  return match ? match[1].split(',').map((n) => Number(n.trim())) : [];
}

// The window that has the focus, as the window manager announces it.
async function activeWindow() {
  const out = await text('xprop', ['-root', '_NET_ACTIVE_WINDOW']);
  const m = out.match(/window id # (0x[0-9a-f]+)/i);
  return m ? Number(m[1]) : undefined;
}

// The atoms of an atom-list property (_NET_WM_ALLOWED_ACTIONS, _NET_WM_WINDOW_TYPE, ...).
async function atoms(window, property) {
  const out = await text('xprop', ['-id', String(window), '-notype', property]);
  const m = out.match(/=\s*(.*)$/m);
  return m ? m[1].split(',').map((a) => a.trim()).filter(Boolean) : [];
}

// WM_NORMAL_HINTS as {min: {width, height}, max, base} (absent entries are undefined).
async function normalHints(window) {
  const out = await text('xprop', ['-id', String(window), 'WM_NORMAL_HINTS']);
  const size = (label) => {
    const m = out.match(new RegExp(`program specified ${label} size: (\\d+) by (\\d+)`));
    return m ? {width: Number(m[1]), height: Number(m[2])} : undefined;
  };
  return {min: size('minimum'), max: size('maximum'), base: size('base'), raw: out};
}

// The atoms in _NET_WM_STATE.
async function netWmState(window) {
  return atoms(window, '_NET_WM_STATE');
}

async function isMaximized(window) {
  const state = await netWmState(window);
  return state.includes('_NET_WM_STATE_MAXIMIZED_VERT') &&
         state.includes('_NET_WM_STATE_MAXIMIZED_HORZ');
}

// The client window's inner size and its absolute position on the screen.
async function geometry(window) {
  const out = await text('xwininfo', ['-id', String(window)]);
  const field = (name) => Number(out.match(new RegExp(`${name}:\\s+(-?\\d+)`))[1]);
  return {x: field('Absolute upper-left X'), y: field('Absolute upper-left Y'),
          width: field('Width'), height: field('Height'), mapped: /IsViewable/.test(out)};
}

// The window manager's work area: {x, y, width, height}.
async function workArea() {
  const out = await text('xprop', ['-root', '-notype', '_NET_WORKAREA']);
  const [x, y, width, height] = out.match(/=\s*(.*)$/m)[1].split(',').map((n) => Number(n));
  return {x, y, width, height};
}

// Waits until the window's inner size equals `size`; returns the geometry.
async function waitForSize(window, size, timeout = 20000) {
  let last;
  return waitFor(async () => {
    last = await geometry(window);
    return last.width === size.width && last.height === size.height ? last : null;
  }, {timeout, what: `window ${window} at ${size.width}x${size.height}`,
      detail: () => `last geometry: ${JSON.stringify(last)}`});
}

// Asks the window manager to drop the maximized state.
async function unmaximize(window) {
  await run('wmctrl', ['-i', '-r', String(window), '-b', 'remove,maximized_vert,maximized_horz']);
}

// Asks for a new inner size, as a user dragging the border would.
async function resize(window, width, height) {
  await run('xdotool', ['windowsize', String(window), String(width), String(height)]);
}

// A polite close: _NET_CLOSE_WINDOW to the window manager, which sends WM_DELETE_WINDOW.
async function closeWindow(window) {
  await run('wmctrl', ['-i', '-c', String(window)]);
}

// Saves a PNG of one window (or the whole screen with window 'root').
async function screenshot(file, window = 'root') {
  fs.mkdirSync(path.dirname(file), {recursive: true});
  const target = window === 'root' ? ['-root'] : ['-id', String(window)];
  const xwd = await run('xwd', ['-silent', ...target]);
  // ImageMagick's own convert; /usr/local/bin may hold an unrelated one.
  await run('/usr/bin/convert', ['xwd:-', `png:${file}`], {input: xwd, timeout: 15000});
  return file;
}

// Colour statistics of a PNG: {mean, min, max} of the intensity (0–1) and the number of
// distinct colours, enough to tell a blank page from a drawn one, and a signature of its pixels
// (equal for equal pixels, whatever the file's metadata).
async function imageStats(file) {
  const out = await text('/usr/bin/convert', [file, '-format',
    '%[fx:mean] %[fx:minima] %[fx:maxima] %k %#', 'info:'], {timeout: 15000});
  const [mean, min, max, colours, signature] = out.trim().split(/\s+/);
  return {mean: Number(mean), min: Number(min), max: Number(max), colours: Number(colours),
          signature};
}

module.exports = {
  run, windowsOfPid, propertyBytes, cardinals, activeWindow, atoms, normalHints, netWmState, isMaximized, geometry, workArea,
  waitForSize, unmaximize, resize, closeWindow, screenshot, imageStats,
};
