'use strict';
// Tools for the self-update tests: stand-in installers that record how they were started, a
// file opener that reads its file late, minisign keys and signatures made at test time, the progress the shell should report, and a
// page scenario that drives the update commands step by step.

const {execFileSync} = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {waitFor} = require('./wait');

const MINISIGN = 'minisign';

function scratch(prefix) {
  return fs.mkdtempSync(path.join(process.env.VELMO_E2E_TMP || os.tmpdir(), prefix));
}

// A shell-script installer of exactly `size` bytes (padded with a comment block after its
// `exit`): each run records its pid, program, arguments, parent, the VELMO_E2E_MARK it
// inherited, its working directory and standard streams, lingers until the test calls release()
// (at most `lingerSeconds`, a bound against a test that never does), then records its end.
// Returns {bytes, runs(), release()}; runs() lists every recorded run in order.
function createStandInInstaller({size, lingerSeconds = 60}) {
  const dir = scratch('installer-');
  const log = path.join(dir, 'runs');
  const released = path.join(dir, 'released');
  const head = `#!/bin/sh
# Stand-in installer for the update tests: records how it was started, lingers, records its end.
log='${log}'
say() { printf '%s %s %s\\n' "$$" "$1" "$2" >>"$log"; }
say start "$(date +%s%3N)"
say program "$0"
say argc "$#"
for arg in "$@"; do say arg "$arg"; done
say ppid "$PPID"
say mark "\${VELMO_E2E_MARK-}"
say cwd "$(pwd)"
say stdout "$(readlink /proc/$$/fd/1)"
say stderr "$(readlink /proc/$$/fd/2)"
waited=0
while [ ! -e '${released}' ] && [ "$waited" -lt ${lingerSeconds * 20} ]; do
  sleep 0.05
  waited=$((waited + 1))
done
say end "$(date +%s%3N)"
exit 0
`;
  const line = `# ${'-'.repeat(1021)}\n`;
  let padding = '';
  const room = size - Buffer.byteLength(head);
  if (room < 0) {
    throw new Error(`a stand-in installer needs at least ${Buffer.byteLength(head)} bytes`);
  }
  padding = line.repeat(Math.floor(room / line.length));
  padding += '#'.repeat(room - padding.length);
  const bytes = Buffer.from(head + padding, 'latin1');
  if (bytes.length !== size) {
    throw new Error(`stand-in installer has ${bytes.length} bytes, not ${size}`);
  }

  function runs() {
    if (!fs.existsSync(log)) {
      return [];
    }
    const byPid = new Map();
    for (const entry of fs.readFileSync(log, 'utf8').split('\n').filter(Boolean)) {
      const [pid, key, ...rest] = entry.split(' ');
      const value = rest.join(' ');
      if (!byPid.has(pid)) {
        byPid.set(pid, {pid: Number(pid), args: []});
      }
      const run = byPid.get(pid);
      if (key === 'arg') {
        run.args.push(value);
      } else if (['start', 'end', 'argc', 'ppid'].includes(key)) {
        run[key] = Number(value);
      } else {
        run[key] = value;
      }
    }
    return [...byPid.values()];
  }
  const release = () => fs.writeFileSync(released, '');
  return {bytes, runs, log, release};
}

// Waits until the stand-in has recorded `count` runs whose record reached `field`.
async function waitForRuns(installer, {count = 1, field = 'stderr', timeout = 10000} = {}) {
  return waitFor(() => {
    const runs = installer.runs();
    return runs.length >= count && runs.slice(0, count).every((r) => field in r) ? runs : null;
  }, {timeout, what: `${count} run(s) of the stand-in installer up to "${field}"`,
      detail: () => `runs: ${JSON.stringify(installer.runs())}`});
}

// A fresh minisign key pair without a password: {publicKey (file text), secretKey (path)}.
function createKeyPair() {
  const dir = scratch('minisign-');
  const pub = path.join(dir, 'key.pub');
  const key = path.join(dir, 'key.key');
  execFileSync(MINISIGN, ['-G', '-W', '-p', pub, '-s', key], {stdio: ['ignore', 'ignore', 'pipe']});
  return {publicKey: fs.readFileSync(pub, 'utf8'), secretKey: key};
}

// The version that the test signatures claim: newer than the update variant's 1.0.0.
const SIGNED_VERSION = '1.2.0';

// The text of the .minisig file that `minisign -S` (prehashed, its default) makes for `bytes`,
// with the trusted comment that binds it to the Installer file name `file` and `version`, as a
// release signs (`comment` replaces the whole trusted comment).
function sign(bytes, secretKey, {file, version = SIGNED_VERSION, comment} = {}) {
  const trusted = comment ?? `file:${file} version:${version}`;
  if (comment === undefined && !file) {
    throw new Error('sign() needs the Installer file name that the signature is for');
  }
  const dir = scratch('signed-');
  const installer = path.join(dir, 'installer');
  fs.writeFileSync(installer, bytes);
  execFileSync(MINISIGN, ['-S', '-s', secretKey, '-m', installer, '-x', `${installer}.minisig`,
                          '-t', trusted], {stdio: ['ignore', 'ignore', 'pipe']});
  return fs.readFileSync(`${installer}.minisig`, 'utf8');
}

// A recording `xdg-open` that reads the file it is given `delayMs` after it was called, as a
// slow package installer would: each call appends {argv, sha256, mode, error?} as one JSON line.
// Returns {dir, path (dir + the current PATH), calls()}.
function createHashingOpener({delayMs = 300} = {}) {
  const dir = scratch('hashing-opener-');
  const log = path.join(dir, 'xdg-open.calls');
  fs.writeFileSync(path.join(dir, 'xdg-open'), `#!${process.execPath}
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const argv = process.argv.slice(2);
setTimeout(() => {
  const call = {argv};
  try {
    call.sha256 = crypto.createHash('sha256').update(fs.readFileSync(argv[0])).digest('hex');
    call.mode = fs.statSync(argv[0]).mode & 0o7777;
  } catch (error) {
    call.error = String(error);
  }
  fs.appendFileSync(${JSON.stringify(log)}, JSON.stringify(call) + '\\n');
}, ${Number(delayMs)});
`, {mode: 0o755});
  return {
    dir,
    path: `${dir}:${process.env.PATH}`,
    calls() {
      if (!fs.existsSync(log)) {
        return [];
      }
      return fs.readFileSync(log, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
    },
  };
}

function sha256(bytes) {
  return crypto.createHash('sha256').update(bytes).digest('hex');
}

// The progress payload the shell should send: halves away from zero, capped at 100, -1 without
// an announced size.
function expectedProgress(received, total) {
  const percent = total === 0 ? -1 : Math.min(100, Math.round((received / total) * 100));
  return {received, total, percent};
}

// Whether a process exists and is not a zombie.
function processRunning(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
}

// Live processes that run the script `file` (its path among their arguments), as pids; the
// script's own forks for the commands it runs are left out.
function processesRunning(file) {
  const found = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || !processRunning(entry)) {
      continue;
    }
    try {
      if (fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0').includes(file)) {
        const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
        found.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
      }
    } catch {
      // the process ended meanwhile
    }
  }
  return [...found].filter(([, ppid]) => !found.has(ppid)).map(([pid]) => pid);
}

// Zombie children of a process: released children that nobody reaped.
function zombieChildren(pid) {
  const zombies = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) {
      continue;
    }
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
    } catch {
      continue;
    }
    const [state, ppid] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    if (Number(ppid) === pid && state === 'Z') {
      zombies.push(Number(entry));
    }
  }
  return zombies;
}

// Page code: runs `config.steps` in order against __VELMO_HOST__ and reports each step's result
// as a "step" report {run: config.run, index, step, result, at, ms}, `at` the page's clock
// (Date.now()) when the step began. Steps:
//   {do: 'listen'}: collect every "velmo://update-progress" payload (as JSON text, key order kept)
//   {do: 'begin', args}: velmo_update_begin with args
//   {do: 'chunks', from, pieces, source}: fetch `source` (base64 text) once, send `pieces`
//     pieces of `pieceSize` characters starting at piece `from` (all the rest when absent);
//     reports the answers and the events that arrived for them
//   {do: 'install'} / {do: 'name'}: velmo_update_install / the app name query
//   {do: 'sleep', ms}
//   {do: 'gate', name}: wait until the test opens the gate `name` (a request to /_e2e/gate that
//     the test's gate route answers; see openableGates)
function updateScenario(config) {
  return (async () => {
    const host = window.__VELMO_HOST__;
    const events = [];
    let listening = false;
    const texts = {};
    const text = async (source) => {
      texts[source] ??= await (await fetch(source, {cache: 'no-store'})).text();
      return texts[source];
    };
    for (let index = 0; index < config.steps.length; index++) {
      const step = config.steps[index];
      const at = Date.now();
      const started = performance.now();
      let result;
      if (step.do === 'listen') {
        result = await e2e.settle(host.listen('velmo://update-progress', (event) => {
          events.push(JSON.stringify(event.payload));
        }).then(() => { listening = true; return null; }));
      } else if (step.do === 'begin') {
        result = await e2e.settle(host.invoke('velmo_update_begin', step.args));
      } else if (step.do === 'chunks') {
        const data = await text(step.source);
        const fetchedMs = performance.now() - started;
        const seen = events.length;
        const answers = [];
        const pieceMs = [];
        const first = (step.from || 0) * config.pieceSize;
        const end = step.pieces === undefined ? data.length :
          Math.min(data.length, first + step.pieces * config.pieceSize);
        const sending = performance.now();
        for (let at = first; at < end; at += config.pieceSize) {
          const before = performance.now();
          const piece = data.slice(at, at + config.pieceSize);
          answers.push(await e2e.settle(host.invoke('velmo_update_chunk', {data: piece})));
          pieceMs.push(Math.round((performance.now() - before) * 10) / 10);
        }
        const sendMs = performance.now() - sending;
        // Events arrive as evaluated scripts, apart from the answers: wait for the last one (the
        // bound only ends a hang, within the test's wait for the step), then a little longer so
        // that surplus events would show.
        const deadline = performance.now() + (listening ? 15000 : 0);
        while (events.length - seen < answers.length && performance.now() < deadline) {
          await e2e.sleep(5);
        }
        if (listening) {
          await e2e.sleep(100);
        }
        result = {answers, events: events.slice(seen), fetchedMs, sendMs, pieceMs};
      } else if (step.do === 'install') {
        result = await e2e.settle(host.invoke('velmo_update_install', {}));
      } else if (step.do === 'name') {
        result = await e2e.settle(host.app.getName());
      } else if (step.do === 'sleep') {
        await e2e.sleep(step.ms);
        result = null;
      } else if (step.do === 'gate') {
        await fetch(`/_e2e/gate?name=${encodeURIComponent(step.name)}`, {cache: 'no-store'});
        result = null;
      } else {
        throw new Error(`unknown step ${JSON.stringify(step)}`);
      }
      await e2e.report('step', {run: config.run, index, step: step.do, result, at,
                                ms: Math.round((performance.now() - started) * 10) / 10});
    }
  })();
}

// Gates for the scenario's 'gate' steps on `host` of `server`: a page's request waits until
// open(name) is called (or answers at once when it was). Returns {open(name)}.
function openableGates(server, host) {
  const opened = new Set();
  const waiting = new Map();
  server.route(host, '/_e2e/gate', (req, res) => {
    const name = new URL(req.url, 'https://gate').searchParams.get('name');
    const answer = () => res.writeHead(204).end();
    if (opened.has(name)) {
      answer();
    } else {
      waiting.set(name, [...(waiting.get(name) || []), answer]);
    }
  });
  return {
    open(name) {
      opened.add(name);
      for (const answer of waiting.get(name) || []) {
        answer();
      }
      waiting.delete(name);
    },
  };
}

// The scenario source for the test server: updateScenario with `config` built in.
function updateScenarioSource(config) {
  return `e2e.run(() => (${updateScenario.toString()})(${JSON.stringify(config)}));\n`;
}

module.exports = {
  createStandInInstaller, waitForRuns, createKeyPair, sign, SIGNED_VERSION, createHashingOpener,
  sha256, expectedProgress, processRunning, processesRunning, zombieChildren,
  updateScenarioSource, openableGates,
};
