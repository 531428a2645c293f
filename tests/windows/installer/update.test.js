'use strict';
// The update road from one release to the next: release N installed and running; its panel
// hands over the signed installer of release N+1 through the channel; the shell verifies it,
// starts it with /S /UPDATE /R and exits; the installer waits for it, replaces the files and
// starts release N+1. And the same road when the installed program stays busy past the
// installer's bound: nothing changes, and the log says why.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {spawn} = require('node:child_process');
const {after, it} = require('node:test');
const setup = require('./harness');

setup.usePrefix('update');
const {useGroup, x11, waitFor} = require('../program/harness');
const {call} = require('../program/harness/channel');
const {connect} = require('../program/harness/runtime_control');
const {sign} = require('../../e2e/harness/update');

const group = useGroup();
const older = setup.release('old');
const newer = setup.release('new');
const {wine} = setup;
const PIECE = 256 * 1024;

const holders = [];
after(() => {
  for (const holder of holders) {
    holder.kill('SIGKILL');
  }
});

// Release N installed, its program running with the test runtime, the user's engine data there.
async function runningOlder() {
  const installed = await setup.install(older.installer, ['/S']);
  assert.equal(installed.code, 0, installed.stderr);
  const program = group.start({file: setup.installedProgram().windows});
  await program.ready();
  const version = await call(program, 'host.app.version', {});
  assert.deepEqual([version.status, version.value], [200, older.version]);
  return program;
}

// The panel's part: the signed installer of release N+1 in base64 pieces, then the hand-off.
async function handOverNewer(program) {
  const bytes = fs.readFileSync(newer.installer);
  const filename = path.basename(newer.installer);
  const signature = sign(bytes, setup.setting('VELMO_WIN_UPDATE_SECRET_KEY'),
                         {file: filename, version: newer.version});
  const begun = await call(program, 'velmo_update_begin', {filename, total: bytes.length,
                                                           signature});
  assert.equal(begun.status, 200, JSON.stringify(begun.value));
  for (let at = 0; at < bytes.length; at += PIECE) {
    const data = bytes.subarray(at, at + PIECE).toString('base64');
    const piece = await call(program, 'velmo_update_chunk', {data});
    assert.equal(piece.status, 200, JSON.stringify(piece.value));
  }
  // Release N+1 will take the same control folder: its port replaces N's once it runs.
  const port = path.join(program.controlFolder, 'port');
  const installed = await call(program, 'velmo_update_install', {});
  assert.equal(installed.status, 200, JSON.stringify(installed.value));
  assert.match(installed.value, new RegExp(`\\\\velmo-update\\\\${filename.replaceAll('.', '\\.')}$`));
  fs.rmSync(port);
  return installed.value;
}

// What is installed now: the program's bytes and version resource, and the uninstall entry.
async function installedRelease() {
  const program = setup.installedProgram();
  return {
    sha256: setup.sha256(program.unix),
    version: (await setup.versionResource(program.windows)).ProductVersion,
    entry: (await setup.registryValues(setup.UNINSTALL_KEY))?.DisplayVersion,
    files: setup.filesBelow(setup.installFolder().unix),
  };
}

const expectedRelease = (release) => ({
  sha256: setup.sha256(release.program),
  version: release.version,
  entry: release.version,
  files: [...setup.PAYLOAD].sort(),
});

// A piece of the engine's data, as the user's session would leave it.
function writeEngineData() {
  const file = path.join(setup.engineData().unix, 'EBWebView', 'Default', 'Local Storage', 'state');
  fs.mkdirSync(path.dirname(file), {recursive: true});
  fs.writeFileSync(file, 'the panel session');
  return file;
}

it('updates the running release N to N+1 and starts N+1', async (t) => {
  if (!process.env.VELMO_WIN_RUNTIME) {
    t.skip('no WebView2 test runtime in this build');
    return;
  }
  const program = await runningOlder();
  const data = writeEngineData();
  const logBefore = setup.readSetupLog().length;

  await handOverNewer(program);
  assert.deepEqual(await setup.exitOf(program, 10000), {code: 0, signal: null}, program.stderr);

  // Release N+1 answers through the runtime of the process that the installer started.
  const control = await connect(program.controlFolder, {timeoutMs: 60000});
  try {
    await waitFor(async () => (await control.send({op: 'state'})).views?.[0]?.source,
                  {timeout: 30000, what: 'release N+1 to load its first page'});
    const version = await call({send: (request) => control.send(request)}, 'host.app.version', {});
    assert.deepEqual([version.status, version.value], [200, newer.version]);
  } finally {
    control.close();
  }
  const log = setup.readSetupLog().slice(logBefore);
  assert.match(log, /setup started: \/S \/UPDATE \/R\r\n/);
  assert.match(log, /the installed files can be replaced \(waited \d+ ms\)\r\n/);
  assert.match(log, new RegExp(`installed Velmo-wallet ${newer.version.replaceAll('.', '\\.')} in `));
  assert.match(log, /started .*\\velmo_wallet\.exe\r\n/);

  assert.deepEqual(await installedRelease(), expectedRelease(newer));
  assert.equal(fs.readFileSync(data, 'utf8'), 'the panel session', "the engine's data is kept");

  // The running process is the installed program, and it shows its window.
  const running = setup.processesOf(setup.installedProgram().windows);
  assert.equal(running.length, 1, `processes of the installed program: ${running}`);
  const windows = await waitFor(async () => {
    const found = await x11.windowsOfPid(running[0]);
    return found.length ? found : null;
  }, {timeout: 30000, what: 'the window of release N+1'});
  assert.equal(windows.length, 1);
  await x11.closeWindow(windows[0]);
  await waitFor(() => setup.processesOf(setup.installedProgram().windows).length === 0,
                {timeout: 20000, what: 'release N+1 to end when its window is closed'});
});

it('leaves release N installed and runnable when its program stays busy past the bound',
   async (t) => {
     if (!process.env.VELMO_WIN_RUNTIME) {
       t.skip('no WebView2 test runtime in this build');
       return;
     }
     const program = await runningOlder();
     assert.deepEqual(await installedRelease(), expectedRelease(older));

     // Another process keeps the installed program open without sharing writes, past the bound.
     const ready = path.join(setup.setting('VELMO_SETUP_SCRATCH'), 'held');
     fs.mkdirSync(path.dirname(ready), {recursive: true});
     fs.rmSync(ready, {force: true});
     const holder = spawn(wine.wine(), [setup.setting('VELMO_SETUP_HOLD_FILE'),
                                        setup.installedProgram().windows, wine.windowsPath(ready),
                                        '60'],
                          {env: wine.environment(group.display.display), stdio: 'ignore'});
     holders.push(holder);
     await waitFor(() => fs.existsSync(ready), {timeout: 20000, what: 'the file to be held'});
     const logBefore = setup.readSetupLog().length;

     await handOverNewer(program);
     assert.deepEqual(await setup.exitOf(program, 10000), {code: 0, signal: null}, program.stderr);
     const failed = await waitFor(() => {
       const log = setup.readSetupLog().slice(logBefore);
       return /install failed: /.test(log) ? log : null;
     }, {timeout: 60000, what: 'the update to give up', interval: 500,
         detail: () => setup.readSetupLog().slice(logBefore)});
     assert.match(failed, /install failed: .*\\velmo_wallet\.exe is still in use after 30 s: .*the installed version is unchanged\r\n/);
     assert.doesNotMatch(failed, /installed Velmo-wallet|started /);

     assert.deepEqual(await installedRelease(), expectedRelease(older));
     assert.deepEqual(setup.processesOf(setup.installedProgram().windows), [], 'nothing started');

     holder.kill('SIGKILL');
     await new Promise((resolve) => holder.once('close', resolve));
     const again = group.start({file: setup.installedProgram().windows});
     await again.ready();
     const version = await call(again, 'host.app.version', {});
     assert.deepEqual([version.status, version.value], [200, older.version]);
     await x11.closeWindow(await again.window());
     assert.deepEqual(await again.waitForExit(), {code: 0, signal: null}, again.stderr);
   });

it('puts the installed files back when one of them cannot be replaced', async () => {
  const installed = await setup.install(older.installer, ['/S']);
  assert.equal(installed.code, 0, installed.stderr);
  // A folder where the installer would keep the old uninstaller: that move fails after the
  // program, the loader and the licence have been swapped in.
  const folder = setup.installFolder().unix;
  const inTheWay = path.join(folder, 'uninstall.exe.previous', 'kept.txt');
  fs.mkdirSync(path.dirname(inTheWay), {recursive: true});
  fs.writeFileSync(inTheWay, 'not the installer\'s');

  const update = await setup.install(newer.installer, ['/S', '/UPDATE']);
  assert.equal(update.code, 2, update.log);
  assert.match(update.log, /install failed: cannot put .*\\uninstall\.exe in place; the installed version is unchanged\r\n/);
  assert.deepEqual(await installedRelease(), {
    ...expectedRelease(older),
    files: [...setup.PAYLOAD, path.join('uninstall.exe.previous', 'kept.txt')].sort(),
  });
  assert.equal(fs.readFileSync(inTheWay, 'utf8'), 'not the installer\'s');
});
