'use strict';
// Self-update in the real engine: the panel streams a signed installer in base64 pieces, sees
// every progress event, installs, gets the path, and the shell exits with status 0 about 900 ms
// later while the installer runs on. Without a valid signature by the build's key nothing starts.
// The signatures name the Installer file and a version newer than the variant's 1.0.0.

const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const {describe, it} = require('node:test');
const {useGroup, startShell, x11} = require('./harness');
const {
  createStandInInstaller, waitForRuns, createKeyPair, sign, expectedProgress, processesRunning,
  zombieChildren, updateScenarioSource,
} = require('./harness/update');

const group = useGroup();

const SECRET_KEY = process.env.VELMO_E2E_UPDATE_SECRET_KEY;
const MIB = 1024 * 1024;
// Several MiB and not a multiple of 3 bytes, so the last piece is short and ends in "=".
const SIZE = 6 * MIB + 1001;
const PIECE = MIB;  // characters of base64 text per piece
const FILENAME = 'tool.AppImage';
const INSTALLER_PATH = () => path.join(process.env.TMPDIR, 'velmo-update', FILENAME);
// The shell answers, then asks for its exit 900 ms later: counted from the page's clock before
// its call (the same clock as the test's), the exit comes no sooner. How much later depends on
// the machine's load: the wait for it only ends a hang.
const EXIT_DELAY_MIN_MS = 899;
const EXIT_WAIT_MS = 20000;
const VERIFICATION_FAILED = /^installer failed verification/;

function requireKey() {
  assert.ok(SECRET_KEY && fs.existsSync(SECRET_KEY),
            'VELMO_E2E_UPDATE_SECRET_KEY must name the update variant\'s secret key (use ctest)');
}

// Starts the update variant with the scenario's steps and serves the base64 sources.
function startUpdate({steps, sources, mark = crypto.randomBytes(6).toString('hex')}) {
  for (const [route, bytes] of Object.entries(sources)) {
    group.server.route('app.velmo.test', route,
                       {body: bytes.toString('base64'), type: 'text/plain; charset=utf-8'});
  }
  // Reports carry the run's id: a killed shell's network process may still deliver late ones.
  const run = crypto.randomBytes(6).toString('hex');
  group.server.setScenario('app.velmo.test',
                           updateScenarioSource({pieceSize: PIECE, steps, run}));
  const shell = startShell('update', {env: {VELMO_E2E_MARK: mark}});
  const step = (index) => group.server.waitForReport(
    (r) => r.kind === 'step' && r.data.run === run && r.data.index === index, 20000);
  return {shell, mark, step};
}

// Notes the moment the shell ends and, at that moment, the processes that run the installer.
function watchExit(shell) {
  const seen = {};
  shell.child.once('exit', () => {
    seen.at = Date.now();
    seen.installerPids = processesRunning(INSTALLER_PATH());
  });
  return seen;
}

// The progress payloads for pieces of `pieceBytes` decoded bytes up to `size`.
function progressFor(size, total, pieceBytes = (PIECE / 4) * 3) {
  const expected = [];
  for (let received = 0; received < size;) {
    received = Math.min(size, received + pieceBytes);
    expected.push(expectedProgress(received, total));
  }
  return expected;
}

function assertChunks(result, expected) {
  assert.deepEqual(result.answers, expected.map((p) => ({ok: true, value: p.received})));
  // Compared as text: the payload's keys come in the order received, total, percent.
  assert.deepEqual(result.events, expected.map((p) => JSON.stringify(p)));
}

function assertOwnerOnlyExecutable(file) {
  const mode = fs.statSync(file).mode & 0o777;
  assert.equal(mode & 0o077, 0, `installer file mode ${mode.toString(8)} is open to others`);
  assert.equal(mode & 0o100, 0o100, `installer file mode ${mode.toString(8)} is not executable`);
  const folderMode = fs.statSync(path.dirname(file)).mode & 0o777;
  assert.equal(folderMode, 0o700, `update folder mode ${folderMode.toString(8)}`);
}

describe('a signed installer streamed by the panel', () => {
  it('reports every piece, starts the installer alone by its path and exits with status 0 ' +
     'no sooner than 900 ms after the answer while the installer runs on', async (t) => {
    requireKey();
    const installer = createStandInInstaller({size: SIZE});
    const signature = sign(installer.bytes, SECRET_KEY, {file: FILENAME});
    assert.match(installer.bytes.toString('base64'), /[^=]=$/, 'the last piece ends short');
    const {shell, mark, step} = startUpdate({
      sources: {'/installer.b64': installer.bytes},
      steps: [
        {do: 'listen'},
        {do: 'begin', args: {filename: FILENAME, total: SIZE, signature}},
        {do: 'chunks', source: '/installer.b64'},
        {do: 'install'},
      ],
    });
    const exit = watchExit(shell);

    assert.deepEqual((await step(0)).data.result, {ok: true, value: null});
    assert.deepEqual((await step(1)).data.result, {ok: true, value: INSTALLER_PATH()});
    const chunks = (await step(2)).data.result;
    const expected = progressFor(SIZE, SIZE);
    assert.equal(expected.length, 9);
    assert.deepEqual(expected.at(-1), {received: SIZE, total: SIZE, percent: 100});
    assertChunks(chunks, expected);
    const install = await step(3);
    assert.deepEqual(install.data.result, {ok: true, value: INSTALLER_PATH()});
    // The process that starts the released installer is reaped before the answer: no zombie.
    assert.deepEqual(zombieChildren(shell.pid), []);

    assert.deepEqual(await shell.waitForExit(EXIT_WAIT_MS), {code: 0, signal: null},
                     shell.stderr);
    const delay = exit.at - install.data.at;
    t.diagnostic(`exit ${delay} ms after the install call; fetch ` +
                 `${chunks.fetchedMs.toFixed(0)} ms, 9 pieces sent in ` +
                 `${chunks.sendMs.toFixed(0)} ms (${chunks.pieceMs} ms)`);
    assert.ok(delay >= EXIT_DELAY_MIN_MS, `exit ${delay} ms after the install call`);

    // The installer ran on after the shell's exit; it ends when the test lets it.
    assert.equal(exit.installerPids.length, 1, 'the installer was not running at the exit');
    installer.release();
    const [run] = await waitForRuns(installer, {field: 'end'});
    t.diagnostic(`installer pid ${run.pid}, parent at start ${run.ppid}, shell ${shell.pid}`);
    assert.deepEqual(installer.runs().length, 1);
    assert.deepEqual(exit.installerPids, [run.pid]);
    assert.ok(run.end > exit.at, JSON.stringify({run, exit}));
    assert.deepEqual(
      {program: run.program, argc: run.argc, args: run.args, mark: run.mark, cwd: run.cwd,
       stdout: run.stdout, stderr: run.stderr},
      {program: INSTALLER_PATH(), argc: 0, args: [], mark, cwd: process.cwd(),
       stdout: '/dev/null', stderr: '/dev/null'});
    assert.ok(fs.readFileSync(INSTALLER_PATH()).equals(installer.bytes),
              'the installer file differs from the streamed bytes');
    assertOwnerOnlyExecutable(INSTALLER_PATH());
  });

  it('without an announced size reports percent -1 for every piece and still installs',
     async (t) => {
    requireKey();
    const installer = createStandInInstaller({size: SIZE});
    const {shell, step} = startUpdate({
      sources: {'/installer.b64': installer.bytes},
      steps: [
        {do: 'listen'},
        {do: 'begin',
         args: {filename: FILENAME, signature: sign(installer.bytes, SECRET_KEY, {file: FILENAME})}},
        {do: 'chunks', source: '/installer.b64'},
        {do: 'install'},
      ],
    });
    const exit = watchExit(shell);
    assert.deepEqual((await step(1)).data.result, {ok: true, value: INSTALLER_PATH()});
    const expected = progressFor(SIZE, 0);
    assert.ok(expected.every((p) => p.total === 0 && p.percent === -1));
    assertChunks((await step(2)).data.result, expected);
    const install = await step(3);
    assert.deepEqual(install.data.result, {ok: true, value: INSTALLER_PATH()});
    assert.deepEqual(await shell.waitForExit(EXIT_WAIT_MS), {code: 0, signal: null},
                     shell.stderr);
    const delay = exit.at - install.data.at;
    t.diagnostic(`exit ${delay} ms after the install call`);
    assert.ok(delay >= EXIT_DELAY_MIN_MS, `exit ${delay} ms after the install call`);
    const [run] = await waitForRuns(installer);
    assert.deepEqual(exit.installerPids, [run.pid], 'the installer was not running at the exit');
    assert.equal(run.argc, 0);
    installer.release();
  });

  it('is not started before it is complete; the download then completes and installs',
     async () => {
    requireKey();
    const installer = createStandInInstaller({size: SIZE});
    const {shell, step} = startUpdate({
      sources: {'/installer.b64': installer.bytes},
      steps: [
        {do: 'begin', args: {filename: FILENAME, total: SIZE,
                             signature: sign(installer.bytes, SECRET_KEY, {file: FILENAME})}},
        {do: 'install'},
        {do: 'chunks', source: '/installer.b64', pieces: 2},
        {do: 'install'},
        {do: 'sleep', ms: 1200},
        {do: 'name'},
        {do: 'chunks', source: '/installer.b64', from: 2},
        {do: 'install'},
      ],
    });
    const exit = watchExit(shell);
    assert.deepEqual((await step(1)).data.result, {ok: false, error: 'incomplete download'});
    assert.deepEqual((await step(3)).data.result, {ok: false, error: 'size mismatch'});
    // Neither refusal started anything or scheduled an exit.
    const later = await step(5);
    assert.deepEqual(later.data.result, {ok: true, value: 'Velmo-wallet'});
    assert.ok(shell.alive, 'the shell ended after a refused install');
    assert.deepEqual(installer.runs(), []);

    const pieces = (await step(6)).data.result;
    assert.deepEqual(pieces.answers.at(-1), {ok: true, value: SIZE});
    assert.equal(pieces.answers.length, 7);
    const install = await step(7);
    assert.deepEqual(install.data.result, {ok: true, value: INSTALLER_PATH()});
    assert.deepEqual(await shell.waitForExit(EXIT_WAIT_MS), {code: 0, signal: null},
                     shell.stderr);
    const delay = exit.at - install.data.at;
    assert.ok(delay >= EXIT_DELAY_MIN_MS, `exit ${delay} ms after the install call`);
    const runs = await waitForRuns(installer);
    installer.release();
    assert.equal(runs.length, 1);
    assert.ok(runs[0].start >= later.time, 'the installer started before the download completed');
  });
});

describe('an installer without a valid signature by the build\'s key', () => {
  const flipped = (bytes) => {
    const copy = Buffer.from(bytes);
    copy[3 * MIB + 5] ^= 0x01;  // inside the padding of the fourth piece
    return copy;
  };
  const cases = [
    {name: 'no signature', signature: () => undefined},
    {name: 'a signature by another key',
     signature: (bytes) => sign(bytes, createKeyPair().secretKey, {file: FILENAME})},
    {name: 'one byte changed after signing',
     signature: (bytes) => sign(bytes, SECRET_KEY, {file: FILENAME}), streamed: flipped},
  ];
  for (const {name, signature, streamed = (bytes) => bytes} of cases) {
    it(`is refused and nothing starts; the shell keeps running (${name})`, async () => {
      requireKey();
      const installer = createStandInInstaller({size: SIZE, lingerSeconds: 1});
      const args = {filename: FILENAME, total: SIZE};
      const text = signature(installer.bytes);
      if (text !== undefined) {
        args.signature = text;
      }
      const bytes = streamed(installer.bytes);
      assert.equal(bytes.length, SIZE);
      const {shell, step} = startUpdate({
        sources: {'/installer.b64': bytes},
        steps: [
          {do: 'begin', args},
          {do: 'chunks', source: '/installer.b64'},
          {do: 'install'},
          {do: 'sleep', ms: 1500},
          {do: 'install'},
          {do: 'name'},
        ],
      });
      assert.deepEqual((await step(0)).data.result, {ok: true, value: INSTALLER_PATH()});
      assert.deepEqual((await step(1)).data.result.answers.at(-1), {ok: true, value: SIZE});
      const first = (await step(2)).data.result;
      assert.equal(first.ok, false, JSON.stringify(first));
      assert.match(first.error, VERIFICATION_FAILED);
      // Past the moment an exit would have come, the shell still answers and shows its window.
      const again = (await step(4)).data.result;
      assert.equal(again.ok, false, JSON.stringify(again));
      assert.match(again.error, VERIFICATION_FAILED);
      assert.deepEqual((await step(5)).data.result, {ok: true, value: 'Velmo-wallet'});
      assert.ok(shell.alive, `the shell ended: ${JSON.stringify(shell.exitStatus)}`);
      assert.equal((await x11.windowsOfPid(shell.pid)).length, 1);
      assert.deepEqual(installer.runs(), [], 'the refused installer ran');
      assert.ok(fs.readFileSync(INSTALLER_PATH()).equals(bytes));
      assert.deepEqual(await shell.close(), {code: 0, signal: null}, shell.stderr);
      assert.deepEqual(installer.runs(), []);
    });
  }
});
