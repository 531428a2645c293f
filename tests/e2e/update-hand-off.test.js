'use strict';
// The hand-off of a verified installer in the real engine: what starts is the file that was
// verified, once per run; a signature made for another file or an older release starts
// nothing; an Installer file linked from outside the update folder is never written through.

const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const {describe, it} = require('node:test');
const {useGroup, startShell} = require('./harness');
const {
  createStandInInstaller, waitForRuns, sign, createHashingOpener, sha256, updateScenarioSource,
} = require('./harness/update');
const {waitFor} = require('./harness/wait');

const group = useGroup();

const SECRET_KEY = process.env.VELMO_E2E_UPDATE_SECRET_KEY;
const PIECE = 64 * 1024;  // characters of base64 text per piece
const ALREADY_STARTED = {ok: false, error: 'installer already started'};
const HOST = 'app.velmo.test';

function requireKey() {
  assert.ok(SECRET_KEY && fs.existsSync(SECRET_KEY),
            'VELMO_E2E_UPDATE_SECRET_KEY must name the update variant\'s secret key (use ctest)');
}

// A fresh temporary directory for one shell, so that each test sees only its own update folder.
function freshTmp() {
  return fs.mkdtempSync(path.join(process.env.VELMO_E2E_TMP, 'tmpdir-'));
}

// Serves the base64 sources, sets the steps and starts the update variant on `tmp` and `pathEnv`.
function startUpdate({steps, sources = {}, tmp, pathEnv}) {
  for (const [route, bytes] of Object.entries(sources)) {
    group.server.route(HOST, route, {body: bytes.toString('base64'), type: 'text/plain'});
  }
  const run = crypto.randomBytes(6).toString('hex');
  group.server.setScenario(HOST, updateScenarioSource({pieceSize: PIECE, steps, run}));
  const shell = startShell('update', {env: {TMPDIR: tmp}, path: pathEnv});
  const step = async (index) => (await group.server.waitForReport(
    (r) => r.kind === 'step' && r.data.run === run && r.data.index === index, 20000)).data.result;
  return {shell, step};
}

// A source that the page's fetch waits for until the test calls release().
function gatedSource(route, bytes) {
  let pending = null;
  group.server.route(HOST, route, (req, res) => { pending = res; });
  return {
    requested: () => waitFor(() => pending, {timeout: 20000, what: `the page's fetch of ${route}`}),
    release() {
      pending.writeHead(200, {'Content-Type': 'text/plain'});
      pending.end(bytes.toString('base64'));
    },
  };
}

// A shell-script AppImage that hashes itself 300 ms after it starts, then records that its own
// last line ran; padded to `size` bytes after its exit, as a real image carries its payload.
function selfHashingAppImage(log, lastLine, size = 20 * 1024) {
  const head = `#!/bin/sh
sleep 0.3
sha256sum "$0" | cut -c1-64 >>'${log}'
echo '${lastLine}' >>'${log}'
exit 0
`;
  return Buffer.from(head + '#'.repeat(size - head.length), 'latin1');
}

describe('the verified installer is the one that starts', () => {
  const kinds = [
    {name: 'a .deb handed to a slow file opener', filename: 'wallet.deb'},
    {name: 'a shell-script AppImage that reads itself as it runs', filename: 'wallet.AppImage'},
  ];
  for (const {name, filename} of kinds) {
    it(`swapping it after the install answer is refused, and a second install starts nothing ` +
       `(${name})`, async () => {
      requireKey();
      const tmp = freshTmp();
      const opener = createHashingOpener({delayMs: 300});
      const log = path.join(tmp, 'appimage.log');
      const deb = filename.endsWith('.deb');
      const signed = deb ? crypto.randomBytes(200 * 1024 + 1) : selfHashingAppImage(log, 'signed');
      const unsigned = deb ? crypto.randomBytes(signed.length) :
        selfHashingAppImage(log, 'unsigned');
      assert.equal(unsigned.length, signed.length);
      const {shell, step} = startUpdate({
        tmp, pathEnv: opener.path,
        sources: {'/signed.b64': signed, '/unsigned.b64': unsigned},
        steps: [
          {do: 'chunks', source: '/unsigned.b64', pieces: 0},  // fetched ahead, sent later
          {do: 'begin', args: {filename, total: signed.length,
                               signature: sign(signed, SECRET_KEY, {file: filename})}},
          {do: 'chunks', source: '/signed.b64'},
          {do: 'install'},
          {do: 'begin', args: {filename}},
          {do: 'chunks', source: '/unsigned.b64'},
          {do: 'install'},
        ],
      });
      const file = path.join(tmp, 'velmo-update', filename);
      assert.deepEqual(await step(3), {ok: true, value: file});
      assert.deepEqual(await step(4), ALREADY_STARTED);
      const chunks = await step(5);
      assert.ok(chunks.answers.length > 0);
      assert.deepEqual(chunks.answers, chunks.answers.map(() => ALREADY_STARTED));
      assert.deepEqual(await step(6), ALREADY_STARTED);
      assert.deepEqual(await shell.waitForExit(30000), {code: 0, signal: null}, shell.stderr);

      if (deb) {
        const [call] = await waitFor(() => (opener.calls().length ? opener.calls() : null),
                                     {timeout: 10000, what: 'the opener to read the file'});
        assert.deepEqual(call, {argv: [file], sha256: sha256(signed), mode: 0o400});
      } else {
        const lines = await waitFor(() => {
          const text = fs.existsSync(log) ? fs.readFileSync(log, 'utf8') : '';
          return text.endsWith('\n') && text.split('\n').length > 2 ? text : null;
        }, {timeout: 10000, what: 'the AppImage to hash itself and finish'});
        assert.equal(lines, `${sha256(signed)}\nsigned\n`);
        assert.equal(fs.statSync(file).mode & 0o7777, 0o500);
        assert.deepEqual(opener.calls(), []);
      }
      assert.ok(fs.readFileSync(file).equals(signed), 'the verified file was changed');
      // Nothing else starts later: the opener's late read and the AppImage's run are long done.
      await new Promise((done) => setTimeout(done, 1000));
      assert.equal(opener.calls().length, deb ? 1 : 0);
      if (!deb) {
        assert.equal(fs.readFileSync(log, 'utf8').split('\n').length, 3);
      }
    });
  }
});

describe('an installer signed for another file or an older release', () => {
  it('is refused and starts nothing; the same bytes signed for their name and a newer ' +
     'version then start', async () => {
    requireKey();
    const tmp = freshTmp();
    const installer = createStandInInstaller({size: 8192, lingerSeconds: 0});
    const filename = 'tool.AppImage';
    const refusals = [
      {signature: sign(installer.bytes, SECRET_KEY, {file: 'velmo-wallet_1.2.0_amd64.deb'}),
       error: 'installer failed verification: signed for another file'},
      {signature: sign(installer.bytes, SECRET_KEY, {file: filename, version: '0.9.0'}),
       error: 'installer failed verification: signed version is not newer than this shell'},
      {signature: sign(installer.bytes, SECRET_KEY, {file: filename, version: '1.0.0'}),
       error: 'installer failed verification: signed version is not newer than this shell'},
      {signature: sign(installer.bytes, SECRET_KEY,
                       {comment: 'velmo-wallet_0.1.0_amd64.deb (old release)'}),
       error: 'installer failed verification: signed metadata has no file name'},
    ];
    const steps = [];
    for (const {signature} of refusals) {
      steps.push({do: 'begin', args: {filename, total: installer.bytes.length, signature}},
                 {do: 'chunks', source: '/installer.b64'}, {do: 'install'});
    }
    const good = sign(installer.bytes, SECRET_KEY, {file: filename});
    steps.push({do: 'sleep', ms: 1200}, {do: 'name'},
               {do: 'begin', args: {filename, total: installer.bytes.length, signature: good}},
               {do: 'chunks', source: '/later.b64'}, {do: 'install'});
    const later = gatedSource('/later.b64', installer.bytes);
    const {shell, step} = startUpdate({tmp, steps, sources: {'/installer.b64': installer.bytes}});

    for (let i = 0; i < refusals.length; i++) {
      assert.deepEqual(await step(3 * i + 2), {ok: false, error: refusals[i].error});
    }
    // Past the moment an exit would have come: the shell answers, and nothing has run.
    assert.deepEqual(await step(3 * refusals.length + 1), {ok: true, value: 'Velmo-wallet'});
    await later.requested();
    assert.ok(shell.alive, 'the shell ended after a refused install');
    assert.deepEqual(installer.runs(), []);
    const file = path.join(tmp, 'velmo-update', filename);
    assert.equal(fs.statSync(file).mode & 0o7777, 0o600, 'a refused installer was made runnable');

    later.release();
    assert.deepEqual(await step(steps.length - 1), {ok: true, value: file});
    assert.equal((await waitForRuns(installer)).length, 1);
    assert.deepEqual(await shell.waitForExit(30000), {code: 0, signal: null}, shell.stderr);
  });
});

describe('an Installer file that is a hard link to a file outside the update folder', () => {
  it('is replaced at begin, refused by a chunk, and the outside file stays as it was',
     async () => {
    requireKey();
    const tmp = freshTmp();
    const opener = createHashingOpener({delayMs: 0});
    const filename = 'wallet.deb';
    const folder = path.join(tmp, 'velmo-update');
    const file = path.join(folder, filename);
    const outside = path.join(tmp, 'outside.txt');
    const kept = Buffer.from('the user\'s own file\n');
    fs.writeFileSync(outside, kept, {mode: 0o644});
    fs.mkdirSync(folder, {mode: 0o700});
    fs.linkSync(outside, file);

    const bytes = crypto.randomBytes(3 * 1000);
    const first = bytes.subarray(0, 1500);
    const gate = gatedSource('/rest.b64', bytes.subarray(1500));
    const {shell, step} = startUpdate({
      tmp, pathEnv: opener.path, sources: {'/first.b64': first},
      steps: [
        {do: 'begin', args: {filename, total: bytes.length,
                             signature: sign(bytes, SECRET_KEY, {file: filename})}},
        {do: 'chunks', source: '/first.b64'},
        {do: 'chunks', source: '/rest.b64'},
        {do: 'install'},
        {do: 'name'},
      ],
    });
    assert.deepEqual(await step(0), {ok: true, value: file});
    assert.deepEqual((await step(1)).answers, [{ok: true, value: first.length}]);
    assert.equal(fs.statSync(file).nlink, 1, 'begin wrote through the link');
    assert.ok(fs.readFileSync(file).equals(first));

    // Linked again while the page fetches its next piece.
    await gate.requested();
    fs.rmSync(file);
    fs.linkSync(outside, file);
    gate.release();
    assert.deepEqual((await step(2)).answers,
                     [{ok: false, error: 'installer file has more than one link'}]);
    assert.deepEqual(await step(3), {ok: false, error: 'incomplete download'});
    assert.deepEqual(await step(4), {ok: true, value: 'Velmo-wallet'});

    assert.ok(fs.readFileSync(outside).equals(kept), 'the outside file was written');
    assert.equal(fs.statSync(outside).mode & 0o7777, 0o644);
    assert.deepEqual(opener.calls(), []);
    assert.deepEqual(await shell.close(), {code: 0, signal: null}, shell.stderr);
  });
});
