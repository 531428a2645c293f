'use strict';
// The update road in the Windows program: the panel hands over a signed installer in base64
// pieces through the channel, the shell verifies it, starts it with "/S /UPDATE /R" and ends
// with status 0; an installer whose signature does not hold is never started.

const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const {afterEach, it} = require('node:test');
const {useGroup, wine, x11, sleep, waitFor} = require('./harness');
const {call} = require('./harness/channel');
const {scratch} = require('./harness/program');
const {sign, createKeyPair} = require('../../e2e/harness/update');

const group = useGroup();
const INSTALLER = () => fs.readFileSync(wine.setting('VELMO_WIN_RECORDING_INSTALLER'));
const SECRET_KEY = () => wine.setting('VELMO_WIN_UPDATE_SECRET_KEY');
const PIECE = 256 * 1024;

const made = [];
afterEach(() => {
  for (const file of made.splice(0)) {
    fs.rmSync(file, {force: true, recursive: true});
  }
});

// A fresh Installer file name, and where the shell keeps that file.
function installerName(stem) {
  const name = `${stem}-${crypto.randomBytes(4).toString('hex')}.exe`;
  const windows = `${wine.tempFolder().windows}\\velmo-update\\${name}`;
  made.push(wine.unixPath(windows));
  return {name, windows, unix: wine.unixPath(windows)};
}

// A program whose started installers record their command line into `record`.
async function startRecording() {
  const folder = scratch('record');
  made.push(folder);
  const record = path.join(folder, 'record');
  const program = group.start({env: {VELMO_RECORD_FILE: wine.windowsPath(record)}});
  await program.ready();
  return {program, record};
}

// Hands `bytes` over as the panel does; returns the answers of begin and of every piece.
async function handOver(program, name, bytes, signature) {
  const begun = await call(program, 'velmo_update_begin', {filename: name, total: bytes.length,
                                                           signature});
  const pieces = [];
  for (let at = 0; at < bytes.length; at += PIECE) {
    const data = bytes.subarray(at, at + PIECE).toString('base64');
    pieces.push(await call(program, 'velmo_update_chunk', {data}));
  }
  return {begun, pieces};
}

// The recording installer's record: its command line, then its arguments as it split them.
function readRecord(record) {
  const items = fs.readFileSync(record).toString('utf8').split('\0');
  items.pop();
  return {commandLine: items[0], argv: items.slice(1)};
}

it('verifies the signed installer, starts it with /S /UPDATE /R and ends with 0', async () => {
  const {program, record} = await startRecording();
  const installer = installerName('velmo-wallet-setup');
  const bytes = INSTALLER();
  const {begun, pieces} = await handOver(program, installer.name, bytes,
                                         sign(bytes, SECRET_KEY(), {file: installer.name}));
  assert.deepEqual([begun.status, begun.value.toLowerCase()],
                   [200, installer.windows.toLowerCase()]);
  assert.deepEqual(pieces.map((p) => p.status), pieces.map(() => 200));
  assert.equal(pieces.at(-1).value, bytes.length);

  const asked = Date.now();
  const installed = await call(program, 'velmo_update_install', {});
  assert.deepEqual([installed.status, installed.value.toLowerCase()],
                   [200, installer.windows.toLowerCase()]);
  await waitFor(() => fs.existsSync(record), {timeout: 20000, what: 'the installer to start'});
  const started = readRecord(record);
  assert.equal(started.commandLine, `"${installed.value}" /S /UPDATE /R`);
  assert.deepEqual(started.argv.slice(1), ['/S', '/UPDATE', '/R']);
  assert.equal(started.argv[0].toLowerCase(), installer.windows.toLowerCase());
  assert.ok(fs.readFileSync(installer.unix).equals(bytes), 'the verified file is the one started');

  assert.deepEqual(await program.waitForExit(20000), {code: 0, signal: null}, program.stderr);
  // The shell answers first and ends 900 ms after that answer, which came after the request.
  assert.ok(program.endedAt - asked >= 900, `ended ${program.endedAt - asked} ms after the request`);
});

const BAD_SIGNATURES = [
  {name: 'no signature', signature: () => undefined,
   error: 'installer failed verification: no signature'},
  {name: 'another key', signature: (bytes, file) => sign(bytes, createKeyPair().secretKey, {file}),
   error: 'installer failed verification: signed by another key'},
  {name: 'other bytes', signature: (bytes, file) =>
    sign(Buffer.concat([bytes, Buffer.from([0])]), SECRET_KEY(), {file}),
   error: 'installer failed verification: bad signature'},
  {name: 'another file', signature: (bytes) => sign(bytes, SECRET_KEY(), {file: 'other-setup.exe'}),
   error: /^installer failed verification: /},
];

it('starts nothing whose signature does not hold, and keeps running', async () => {
  const {program, record} = await startRecording();
  const bytes = INSTALLER();
  for (const bad of BAD_SIGNATURES) {
    const installer = installerName('velmo-wallet-setup');
    const {begun, pieces} = await handOver(program, installer.name, bytes,
                                           bad.signature(bytes, installer.name));
    assert.equal(begun.status, 200, bad.name);
    assert.equal(pieces.at(-1).value, bytes.length, bad.name);
    const refused = await call(program, 'velmo_update_install', {});
    assert.equal(refused.status, 400, bad.name);
    if (typeof bad.error === 'string') {
      assert.equal(refused.value, bad.error, bad.name);
    } else {
      assert.match(refused.value, bad.error, bad.name);
    }
  }
  // Nothing was started: no record, even after a while; the shell is still there.
  await sleep(3000);
  assert.equal(fs.existsSync(record), false, 'no installer ran');
  assert.ok(program.alive, program.stderr);
  const name = await call(program, 'host.app.name', {});
  assert.deepEqual([name.status, name.value], [200, 'Velmo-wallet']);
  await x11.closeWindow(await program.window());
  assert.deepEqual(await program.waitForExit(), {code: 0, signal: null}, program.stderr);
});

it('ends with 0 when closed during a download, leaving the received part', async () => {
  const {program, record} = await startRecording();
  const installer = installerName('velmo-wallet-partial');
  const bytes = INSTALLER();
  const begun = await call(program, 'velmo_update_begin',
                           {filename: installer.name, total: bytes.length});
  assert.equal(begun.status, 200);
  const piece = bytes.subarray(0, 1000);
  const chunk = await call(program, 'velmo_update_chunk', {data: piece.toString('base64')});
  assert.deepEqual([chunk.status, chunk.value], [200, 1000]);
  const early = await call(program, 'velmo_update_install', {});
  assert.deepEqual([early.status, early.value], [400, 'size mismatch']);

  await x11.closeWindow(await program.window());
  assert.deepEqual(await program.waitForExit(), {code: 0, signal: null}, program.stderr);
  assert.ok(fs.readFileSync(installer.unix).equals(piece));
  assert.equal(fs.existsSync(record), false);
});
