'use strict';
// A stand-in default program for web and mail addresses, registered the way the desktop
// registers handlers: a desktop entry for x-scheme-handler/https, http and mailto in the test's
// own XDG data folder, made the default by mimeapps.list in its own XDG config folder, so that
// GIO itself resolves it. The program appends each address it is given, one line each, to a
// file the test reads.

const fs = require('node:fs');
const path = require('node:path');
const {waitFor} = require('./wait');

const SCHEMES = ['https', 'http', 'mailto'];
const ENTRY = 'velmo-e2e-default-handler.desktop';

// Returns {env (XDG_DATA_HOME and XDG_CONFIG_HOME for startShell), calls(), waitForCalls(n),
// waitForCall(address)}.
function createDefaultHandler() {
  const base = fs.mkdtempSync(path.join(process.env.VELMO_E2E_TMP, 'handler-'));
  const data = path.join(base, 'data');
  const config = path.join(base, 'config');
  const log = path.join(base, 'opened.txt');
  const program = path.join(base, 'open-address');
  fs.mkdirSync(path.join(data, 'applications'), {recursive: true});
  fs.mkdirSync(config, {recursive: true});
  fs.writeFileSync(program, `#!/bin/sh\nfor address in "$@"; do printf '%s\\n' "$address" >>'${log}'; done\n`,
                   {mode: 0o755});
  fs.writeFileSync(path.join(data, 'applications', ENTRY), [
    '[Desktop Entry]',
    'Type=Application',
    'Name=Velmo e2e default handler',
    `Exec=${program} %u`,
    'NoDisplay=true',
    `MimeType=${SCHEMES.map((s) => `x-scheme-handler/${s};`).join('')}`,
    '',
  ].join('\n'));
  fs.writeFileSync(path.join(config, 'mimeapps.list'), [
    '[Default Applications]',
    ...SCHEMES.map((s) => `x-scheme-handler/${s}=${ENTRY}`),
    '',
  ].join('\n'));
  const calls = () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean)
                                           : []);
  return {
    env: {XDG_DATA_HOME: data, XDG_CONFIG_HOME: config},
    calls,
    async waitForCall(address, timeout = 10000) {
      return waitFor(() => calls().includes(address) && calls(), {
        timeout, what: `the default handler to be given ${address}`,
        detail: () => `given so far: ${JSON.stringify(calls())}`});
    },
  };
}

module.exports = {createDefaultHandler};
