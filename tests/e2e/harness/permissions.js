'use strict';
// Helpers for the command permission tests: a fresh temporary directory and recording
// stand-ins per shell (so that anything a command leaves behind is seen), page code with data
// and shared page-side helpers, and a second https port that serves the group's pages.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const https = require('node:https');
const os = require('node:os');
const path = require('node:path');
const {createStandIns} = require('./stand-ins');

// The outside programs that an admitted command would start.
const PROGRAMS = ['which', 'spd-say', 'xdg-open'];

// A fresh TMPDIR and PATH for one shell, with what the commands left in them.
function freshTraces() {
  const scratch = process.env.VELMO_E2E_TMP || os.tmpdir();
  const tmp = fs.mkdtempSync(path.join(scratch, 'tmpdir-'));
  const standIns = createStandIns(Object.fromEntries(PROGRAMS.map((name) => [name, {}])));
  const folder = path.join(tmp, 'velmo-update');
  return {
    tmp,
    folder,
    standIns,
    shellOptions: {env: {TMPDIR: tmp}, path: standIns.path},
    // {name: size} of the files in the update folder; null when there is no folder.
    updateFiles() {
      if (!fs.existsSync(folder)) {
        return null;
      }
      const size = (name) => fs.statSync(path.join(folder, name)).size;
      return Object.fromEntries(fs.readdirSync(folder).sort().map((name) => [name, size(name)]));
    },
    // How often each outside program was started.
    programCalls() {
      return Object.fromEntries(PROGRAMS.map((name) => [name, standIns.calls(name).length]));
    },
  };
}

// Runs in the page: window.perm with settled calls through the page API and straight to the
// channel.
function pageHelpers() {
  const CHANNEL = 'velmo-ipc://localhost/';
  window.perm = {
    invoke(name, args) {
      return e2e.settle(window.__VELMO_HOST__.invoke(name, args));
    },
    // A call as a frame without the page API can make it: handed to the shell's script world of
    // this frame as the page API's own transport does (src/host/page_api_world.js), with the
    // arguments' JSON text as it is. Settles as perm.invoke does.
    frameCall(name, argsText) {
      const id = `frame-call-${Math.random()}`;
      const answer = new Promise((resolve, reject) => {
        addEventListener('velmo-host-answer', function onAnswer(event) {
          const data = JSON.parse(event.detail);
          if (data.id === id) {
            removeEventListener('velmo-host-answer', onAnswer);
            (data.ok ? resolve : reject)(data.value);
          }
        });
      });
      const text = typeof argsText === 'string' ? argsText : JSON.stringify(argsText);
      dispatchEvent(new CustomEvent('velmo-host-call',
                                    {detail: `${JSON.stringify([id, name])}\n${text}`}));
      return e2e.settle(answer);
    },
    // A request to the channel that bypasses the page API; {status, type, text} or the error.
    direct(name, body, init = {}) {
      const request = fetch(CHANNEL + name, {method: 'POST', body: JSON.stringify(body), ...init})
        .then(async (r) => ({status: r.status, type: r.type, text: await r.text()}));
      return e2e.settle(request);
    },
    // Every command of the shell, the host's queries and an undeclared name, one after another.
    async everyCall(tag) {
      const host = window.__VELMO_HOST__;
      const calls = [
        ['tts_available', {}],
        ['tts_speak', {text: `speak from ${tag}`}],
        ['tts_stop', {}],
        ['velmo_update_begin', {filename: `${tag}.deb`, total: 3}],
        ['velmo_update_chunk', {data: 'YWJj'}],
        ['velmo_update_install', {}],
        ['nope', {}],
      ];
      const results = {};
      for (const [name, args] of calls) {
        results[name] = await perm.invoke(name, args);
      }
      results.getName = await e2e.settle(host.app.getName());
      results.getVersion = await e2e.settle(host.app.getVersion());
      results.listen = await e2e.settle(host.listen('velmo://update-progress', () => {}));
      return results;
    },
    // A frame that reports back to this page with postMessage; resolves with its message.
    frame(src, {sandbox, timeout = 30000} = {}) {
      return new Promise((resolve) => {
        const frame = document.createElement('iframe');
        const timer = setTimeout(() => resolve({timeout: src}), timeout);
        addEventListener('message', function onMessage(event) {
          if (event.source === frame.contentWindow) {
            removeEventListener('message', onMessage);
            clearTimeout(timer);
            resolve({origin: event.origin, data: event.data});
          }
        });
        if (sandbox !== undefined) {
          frame.setAttribute('sandbox', sandbox);
        }
        frame.src = src;
        document.body.appendChild(frame);
      });
    },
  };
}

// Page code for setScenario: `fn(data)` run once the document is parsed, after the helpers.
function pageScript(fn, data = null) {
  return `(${pageHelpers.toString()})();\n` +
         `e2e.run(function () { return (${fn.toString()})(${JSON.stringify(data)}); });\n`;
}

// Page code that runs while the document's head is parsed, before anything waits.
function earlyPageScript(fn, data = null) {
  return `(${pageHelpers.toString()})();\n(${fn.toString()})(${JSON.stringify(data)});\n`;
}

// An https server on another port that answers like the group's server (same pages,
// scenarios and reports).
async function servePort(server, port) {
  const certs = process.env.VELMO_E2E_CERT_DIR;
  const extra = https.createServer({
    key: fs.readFileSync(path.join(certs, 'server-key.pem')),
    cert: fs.readFileSync(path.join(certs, 'server.pem')),
  }, (req, res) => server.handle('https', req, res));
  await new Promise((ok, fail) => extra.once('error', fail).listen(port, '127.0.0.1', ok));
  return {
    close() {
      extra.closeAllConnections();
      return new Promise((ok) => extra.close(ok));
    },
  };
}

// Closes the shell's window and expects the ordinary end: status 0, no signal.
async function closeCleanly(shell) {
  assert.deepEqual(await shell.close(), {code: 0, signal: null}, shell.stderr);
}

module.exports = {
  freshTraces, pageScript, earlyPageScript, pageHelpers, servePort, closeCleanly, PROGRAMS,
};
