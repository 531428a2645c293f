'use strict';
// The Wine side of the Windows program tests: the build tree's prefix and its user folders,
// paths between Unix and Windows, and the environment that every started program gets.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

function setting(name) {
  const value = process.env[name];
  if (!value) {
    throw new Error(`${name} is not set: run the Windows program tests through ctest`);
  }
  return value;
}

const wine = () => setting('VELMO_WIN_WINE');
const wineserver = () => setting('VELMO_WIN_WINESERVER');
const prefix = () => setting('VELMO_WIN_PREFIX');

// The Windows form of a Unix path: the prefix's drive Z: is the Unix root.
function windowsPath(unixPath) {
  return `Z:${path.resolve(unixPath).replaceAll('/', '\\')}`;
}

// The Unix form of a Windows path on one of the prefix's drives (C: and Z: in a new prefix).
function unixPath(windows) {
  const match = /^([A-Za-z]):(\\.*)?$/.exec(windows);
  if (!match) {
    throw new Error(`not an absolute Windows path: ${windows}`);
  }
  const drive = fs.realpathSync(path.join(prefix(), 'dosdevices', `${match[1].toLowerCase()}:`));
  const rest = (match[2] || '').split('\\').filter(Boolean);
  return path.join(drive, ...rest);
}

// The prefix's own user: Wine names it after the Unix user that made the prefix.
function userName() {
  const users = path.join(prefix(), 'drive_c', 'users');
  const own = os.userInfo().username;
  if (fs.existsSync(path.join(users, own))) {
    return own;
  }
  const others = fs.readdirSync(users).filter((name) => name !== 'Public');
  if (others.length !== 1) {
    throw new Error(`cannot tell the prefix's user among ${others.join(', ')}`);
  }
  return others[0];
}

// A folder of the prefix's user, both ways: Wine sets %LOCALAPPDATA%, %TEMP% and the known
// folders from the prefix's registry, whatever the Unix environment holds.
function userFolder(...parts) {
  const windows = ['C:', 'users', userName(), ...parts].join('\\');
  return {windows, unix: unixPath(windows)};
}

const localAppData = () => userFolder('AppData', 'Local');
const tempFolder = () => userFolder('Temp');

// The home that the prefix's programs get (wine-run.sh sets the same): wineboot links the
// prefix user's Desktop, Downloads, ... into it.
const home = () => `${prefix()}.home`;

// The Downloads known folder, where it really lies. A prefix made before its programs got a
// home of their own links it to the Unix user's home, which the download tests must not write.
function downloadsFolder() {
  const folder = userFolder('Downloads');
  const real = fs.realpathSync(folder.unix);
  const inside = (root) => real === root || real.startsWith(`${root}${path.sep}`);
  const inHome = fs.existsSync(home()) && inside(fs.realpathSync(home()));
  if (!inside(fs.realpathSync(prefix())) && !inHome) {
    throw new Error(`the prefix's Downloads folder is ${real}, outside the build tree: remake the ` +
                    'prefix (remove wineprefix.made, build velmo_wine_prefix)');
  }
  return {windows: folder.windows, unix: real};
}

// The environment of a program run under Wine in the prefix: quiet (no Wine debug channels, so
// stderr holds the program's own output), without the Mono, Gecko and menu-builder helpers, on
// `display`, with nothing of the caller's WebView2 settings. `extra` adds variables, and an
// undefined value removes one.
function environment(display, extra = {}) {
  fs.mkdirSync(home(), {recursive: true});
  const env = {...process.env};
  for (const name of Object.keys(env)) {
    if (name.startsWith('WEBVIEW2_') || name.startsWith('VELMO_TEST_')) {
      delete env[name];
    }
  }
  delete env.WAYLAND_DISPLAY;
  Object.assign(env, {
    WINEPREFIX: prefix(),
    HOME: home(),
    WINEDEBUG: '-all',
    // No debugger: a crash ends the program at once instead of waiting in winedbg.
    WINEDLLOVERRIDES: 'mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d',
    DISPLAY: display,
  });
  for (const [name, value] of Object.entries(extra)) {
    if (value === undefined) {
      delete env[name];
    } else {
      env[name] = String(value);
    }
  }
  return env;
}

// The variables that make Persian (Iran) the display language of a program of the prefix:
// Wine takes the user's UI language (GetUserDefaultUILanguage) from the Unix locale of
// LC_MESSAGES, which must exist. The locale is compiled once from the system's definitions
// into a folder beside the prefix (localedef, glibc's LOCPATH), so the machine needs no
// fa_IR locale installed; nothing of the caller's locale variables is kept.
const PERSIAN_LOCALE = 'fa_IR.UTF-8';
function persianLocale() {
  const folder = `${prefix()}.locales`;
  if (!fs.existsSync(path.join(folder, PERSIAN_LOCALE, 'LC_MESSAGES'))) {
    fs.mkdirSync(folder, {recursive: true});
    // Compiled aside, then moved into place whole: another test file may be doing the same.
    const aside = fs.mkdtempSync(path.join(folder, '.compiling-'));
    const made = require('node:child_process').spawnSync(
      'localedef', ['-i', 'fa_IR', '-f', 'UTF-8', path.join(aside, PERSIAN_LOCALE)],
      {encoding: 'utf8'});
    if (!fs.existsSync(path.join(aside, PERSIAN_LOCALE, 'LC_MESSAGES'))) {
      throw new Error(`cannot compile the ${PERSIAN_LOCALE} locale (localedef from libc-bin, ` +
                      `the fa_IR definition from the locales package): ${made.stderr}` +
                      `${made.error ?? ''}`);
    }
    try {
      fs.renameSync(path.join(aside, PERSIAN_LOCALE), path.join(folder, PERSIAN_LOCALE));
    } catch (error) {
      if (!fs.existsSync(path.join(folder, PERSIAN_LOCALE, 'LC_MESSAGES'))) {
        throw error;
      }
    }
    fs.rmSync(aside, {recursive: true, force: true});
  }
  return {LOCPATH: folder, LANG: PERSIAN_LOCALE, LC_ALL: undefined, LC_MESSAGES: undefined,
          LC_CTYPE: undefined, LANGUAGE: undefined};
}

module.exports = {
  wine, wineserver, prefix, setting, windowsPath, unixPath, userFolder, localAppData, tempFolder,
  downloadsFolder, environment, home, persianLocale,
};
