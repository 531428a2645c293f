'use strict';
// Two setups at once on one user's install. The shell may hand its installer over twice before
// it exits (a second velmo_update_install starts it again), and a user may start a setup while
// an update runs: the setups take turns (the second waits for the first, and says so in the
// log), the staged files of one are never swept away by the other, and an /UPDATE /R that had
// to wait still ends with the new release installed and started.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {spawn} = require('node:child_process');
const {after, it} = require('node:test');
const setup = require('./harness');

setup.usePrefix('concurrent');
const {useGroup, x11, waitFor, program: programs} = require('../program/harness');

const group = useGroup();
const older = setup.release('old');
const newer = setup.release('new');
const {wine} = setup;

const started = [];
after(() => {
  for (const child of started) {
    child.kill('SIGKILL');
  }
});

// Starts `file` under Wine with `args` on the test display, with the test runtime for the
// program that an installer starts; resolves with its exit status as soon as it has ended (a
// program that it starts keeps its output pipes, so they are not used).
function startWine(file, args) {
  const env = {};
  if (process.env.VELMO_WIN_RUNTIME) {
    env.WEBVIEW2_BROWSER_EXECUTABLE_FOLDER = wine.windowsPath(programs.runtimeFolder());
    env.VELMO_TEST_RUNTIME_CONTROL = wine.windowsPath(programs.scratch('control'));
  }
  const child = spawn(wine.wine(), [file, ...args],
                      {env: wine.environment(group.display.display, env), stdio: 'ignore'});
  started.push(child);
  const exited = new Promise((resolve, reject) => {
    child.once('error', reject);
    child.once('exit', (code, signal) => resolve({code, signal}));
  });
  return {child, exited};
}

// Keeps the installed program busy, as the running shell does until it has exited.
async function holdInstalledProgram() {
  const ready = path.join(setup.setting('VELMO_SETUP_SCRATCH'), 'concurrent-held');
  fs.mkdirSync(path.dirname(ready), {recursive: true});
  fs.rmSync(ready, {force: true});
  const holder = startWine(setup.setting('VELMO_SETUP_HOLD_FILE'),
                           [setup.installedProgram().windows, wine.windowsPath(ready), '120']);
  await waitFor(() => fs.existsSync(ready), {timeout: 20000, what: 'the program to be held'});
  return holder;
}

const count = (text, pattern) => (text.match(new RegExp(pattern, 'gm')) ?? []).length;
const escaped = (text) => text.replaceAll('.', '\\.');

async function installedRelease() {
  const program = setup.installedProgram();
  return {
    sha256: setup.sha256(program.unix),
    entry: (await setup.registryValues(setup.UNINSTALL_KEY))?.DisplayVersion,
    files: setup.filesBelow(setup.installFolder().unix),
  };
}

it('runs an update handed over twice one setup after the other, and starts the new release',
   async (t) => {
  const installed = await setup.install(older.installer, ['/S']);
  assert.equal(installed.code, 0, installed.stderr);
  const holder = await holdInstalledProgram();
  const logBefore = setup.readSetupLog().length;
  const log = () => setup.readSetupLog().slice(logBefore);

  const first = startWine(newer.installer, ['/S', '/UPDATE', '/R']);
  const second = startWine(newer.installer, ['/S', '/UPDATE', '/R']);
  // While the program is busy, one setup waits for it and the other waits for that setup.
  await waitFor(() => count(log(), 'setup started: /S /UPDATE /R\r$') === 2 &&
                      /another Velmo-wallet setup is at work: waiting for it to finish\r$/m
                        .test(log()) &&
                      /update: waiting for the running Velmo-wallet to exit\r$/m.test(log()),
                {timeout: 60000, what: 'one setup to wait for the program, the other for it',
                 interval: 200, detail: log});
  assert.equal(count(log(), 'update: waiting for the running Velmo-wallet to exit\r$'), 1,
               `the second setup went on beside the first:\n${log()}`);
  holder.child.kill('SIGKILL');
  await holder.exited;

  assert.deepEqual(await first.exited, {code: 0, signal: null}, log());
  assert.deepEqual(await second.exited, {code: 0, signal: null}, log());
  const done = log();
  assert.equal(count(done, 'install failed'), 0, done);
  assert.equal(count(done, `installed Velmo-wallet ${escaped(newer.version)} in `), 1, done);
  assert.equal(count(done, `update: Velmo-wallet ${escaped(newer.version)} is already installed in `),
               1, done);
  assert.equal(count(done, 'the other setup has finished\r$'), 1, done);
  assert.equal(count(done, 'started .*\\\\velmo_wallet\\.exe\r$'), 2, `both restarts:\n${done}`);
  assert.deepEqual(await installedRelease(), {
    sha256: setup.sha256(newer.program),
    entry: newer.version,
    files: [...setup.PAYLOAD].sort(),
  });

  if (!process.env.VELMO_WIN_RUNTIME) {
    t.diagnostic('no WebView2 test runtime in this build: the started program is not looked at');
    return;
  }
  // The first start shows the new release; the second brought it forward and ended.
  const running = await waitFor(() => {
    const found = setup.processesOf(setup.installedProgram().windows);
    return found.length === 1 ? found : null;
  }, {timeout: 30000, what: 'one running copy of the installed program'});
  const windows = await waitFor(async () => {
    const found = await x11.windowsOfPid(running[0]);
    return found.length ? found : null;
  }, {timeout: 30000, what: 'the window of the new release'});
  assert.equal(windows.length, 1);
  await x11.closeWindow(windows[0]);
  await waitFor(() => setup.processesOf(setup.installedProgram().windows).length === 0,
                {timeout: 20000, what: 'the new release to end when its window is closed'});
});

it('makes a plain setup wait for an update at work, and both leave a whole install',
   async () => {
  const installed = await setup.install(older.installer, ['/S']);
  assert.equal(installed.code, 0, installed.stderr);
  const holder = await holdInstalledProgram();
  const logBefore = setup.readSetupLog().length;
  const log = () => setup.readSetupLog().slice(logBefore);

  const update = startWine(newer.installer, ['/S', '/UPDATE']);
  await waitFor(() => /update: waiting for the running Velmo-wallet to exit\r$/m.test(log()),
                {timeout: 60000, what: 'the update to wait for the program', detail: log});
  const plain = startWine(older.installer, ['/S']);
  await waitFor(() => /another Velmo-wallet setup is at work: waiting for it to finish\r$/m
                        .test(log()),
                {timeout: 60000, what: 'the plain setup to wait for the update', detail: log});
  assert.doesNotMatch(log(), /installed Velmo-wallet/, 'nothing installed while the update waits');
  holder.child.kill('SIGKILL');
  await holder.exited;

  assert.deepEqual(await update.exited, {code: 0, signal: null}, log());
  assert.deepEqual(await plain.exited, {code: 0, signal: null}, log());
  const done = log();
  // The update went first, and the plain setup (release N) after it, as it was asked to.
  const newerAt = done.indexOf(`installed Velmo-wallet ${newer.version} in `);
  const olderAt = done.indexOf(`installed Velmo-wallet ${older.version} in `);
  assert.ok(newerAt >= 0 && olderAt > newerAt, done);
  assert.deepEqual(await installedRelease(), {
    sha256: setup.sha256(older.program),
    entry: older.version,
    files: [...setup.PAYLOAD].sort(),
  });
});
