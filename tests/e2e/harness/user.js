'use strict';
// A fresh user for shells that must keep something between starts: a home folder with its own
// data, cache, config and state folders, the folders in which the engine keeps the user's web
// data, and a look at every entry below a folder without following links.

const fs = require('node:fs');
const path = require('node:path');

// The application id that the e2e variants are built with; the engine names its folders after it.
const APP_ID = 'io.velmo.desktop.wallet';

// {env, home, data, cache}: `env` for startShell (HOME and the XDG folders), `data` and `cache`
// the engine's folders (which do not exist before the first start).
function freshUser() {
  const base = fs.mkdtempSync(path.join(process.env.VELMO_E2E_TMP, 'user-'));
  const home = path.join(base, 'home');
  const env = {HOME: home};
  for (const [variable, folder] of [['XDG_CONFIG_HOME', '.config'],
                                    ['XDG_DATA_HOME', '.local/share'],
                                    ['XDG_CACHE_HOME', '.cache'],
                                    ['XDG_STATE_HOME', '.local/state']]) {
    env[variable] = path.join(home, folder);
  }
  fs.mkdirSync(home);
  return {env, home, data: path.join(env.XDG_DATA_HOME, APP_ID),
          cache: path.join(env.XDG_CACHE_HOME, APP_ID)};
}

// Every entry below `root` (not `root` itself), links not followed: [{path, kind, mode, ino}],
// `path` relative to `root`, `mode` the permission bits.
function entriesBelow(root) {
  const entries = [];
  const walk = (dir) => {
    for (const name of fs.readdirSync(dir).sort()) {
      const full = path.join(dir, name);
      const st = fs.lstatSync(full);
      const kind = st.isDirectory() ? 'dir' : st.isSymbolicLink() ? 'link' : 'file';
      entries.push({path: path.relative(root, full), kind, mode: st.mode & 0o7777, ino: st.ino});
      if (kind === 'dir') {
        walk(full);
      }
    }
  };
  walk(root);
  return entries;
}

// The permission bits of `file` (not following a link), as an octal text for messages.
function modeOf(file) {
  return (fs.lstatSync(file).mode & 0o7777).toString(8);
}

module.exports = {APP_ID, freshUser, entriesBelow, modeOf};
