'use strict';
// `make demo` without a display: the demo shell on the demo panel, every step done by the page
// itself, with the real speech chain (spd-say, a speech-dispatcher server with espeak-ng, a
// recorded null sink) behind a stand-in spd-say that records each call and passes it on. Each
// step is checked from what the page reported and from what really happened (calls, audio,
// files, exit status); the screenshot is taken before the install.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {before, describe, it} = require('node:test');
const {createStandIns, x11} = require('../e2e/harness');
const {runDemo} = require('../../demo/launch');
const {INSTALLER_NAME, MARKER_LINE} = require('../../demo/update');
const {missingSpeechChain} = require('../e2e/harness/speech-server');

const PIECE = 32;  // the page's piece size
const FA = 'سلام! این کیف‌پول ولمو است که در پنجرهٔ خودش روی دسکتاپ اجرا می‌شود.';
const EN = 'Hello! This is the Velmo wallet, running in its own desktop window.';

// One whole demo run, every step done by the page, with the stand-ins first on the PATH.
function run(standIns, screenshot) {
  const workDir = fs.mkdtempSync(path.join(process.env.VELMO_E2E_TMP, 'demo-'));
  return runDemo({
    shell: process.env.VELMO_DEMO_SHELL, secretKey: process.env.VELMO_DEMO_SECRET_KEY,
    version: process.env.VELMO_DEMO_VERSION, workDir, auto: true, path: standIns.path, screenshot,
  });
}

// The installer left its marker. The page shows it when it sees the marker before the shell
// ends (900 ms after the start, a race the shell does not decide): if it reported, it saw this.
function assertInstallerRan(demo) {
  assert.ok(demo.marker, 'the installer left no marker file');
  assert.equal(demo.marker.split('\n')[0], MARKER_LINE);
  const seen = demo.reports.filter((r) => r.kind === 'installer-ran' && r.data.ran);
  assert.ok(seen.every((r) => r.data.text === MARKER_LINE), JSON.stringify(seen));
}

function only(demo, kind) {
  const found = demo.reports.filter((r) => r.kind === kind);
  assert.equal(found.length, 1, `${kind} reports: ${JSON.stringify(demo.reports, null, 1)}`);
  return found[0].data;
}

// Where the real chain is missing, the stand-in only records, and the audio check is skipped.
const MISSING_SPEECH = missingSpeechChain();
const REAL_SPD_SAY = String(process.env.PATH).split(':').map((dir) => path.join(dir, 'spd-say'))
  .find((file) => fs.existsSync(file));

describe('the demo, run headless', () => {
  let demo;
  let spdSay;
  before(async () => {
    spdSay = createStandIns({'spd-say': MISSING_SPEECH ? {} : {then: REAL_SPD_SAY}});
    demo = await run(spdSay, process.env.VELMO_DEMO_SCREENSHOT);
  });

  it('runs in the desktop shell and shows its name and version', () => {
    assert.deepEqual(demo.reports.filter((r) => r.kind === 'error'), []);
    assert.deepEqual(only(demo, 'desktop'), {desktop: true, bridge: true, name: 'Velmo-wallet',
                                       version: process.env.VELMO_DEMO_VERSION});
  });

  it('finds native speech and speaks both sentences through spd-say, then stops', async () => {
    assert.deepEqual(only(demo, 'speech-engine'), {engine: 'native', voices: 0});
    // Two sentences and three cancel requests. The shell does not wait for a speaking process,
    // which may record its start after a later one.
    const calls = (await spdSay.waitForCalls('spd-say', 5)).map((c) => c.argv);
    const sorted = (list) => list.map((argv) => JSON.stringify(argv)).sort();
    assert.deepEqual(sorted(calls.filter((argv) => argv[0] !== '-C')), sorted([
      ['-r', '-10', '-l', 'fa', '--', FA],
      ['-r', '0', '-l', 'en', '--', EN],
    ]), JSON.stringify(calls));
    // One cancel before each sentence, one for the stop button.
    assert.deepEqual(calls.filter((argv) => argv[0] === '-C'), [['-C'], ['-C'], ['-C']]);
  });

  it('is heard: both sentences reach espeak-ng with their own voices and sound on the sink',
     {skip: MISSING_SPEECH || false}, (t) => {
    assert.equal(demo.speech.missing, '');
    const {sound, spoken} = demo.speech;
    t.diagnostic(`heard ${JSON.stringify(sound)}; spoken ${JSON.stringify(spoken)}`);
    // Speech at a speaking level, not silence (an idle null sink delivers exact zeros). How long
    // the sink hears it depends on how soon the page's next click cancels each sentence, which
    // nothing promises: its length is not checked.
    assert.ok(sound && sound.rms > 0.02 && sound.peak > 0.1,
              `the null sink heard speech: ${JSON.stringify(sound)}`);
    // Each sentence with its own voice. The shell does not wait for a speaking process, so the
    // order in which they reach the server is not checked.
    for (const [text, voice] of [[FA, 'fa'], [EN, 'en']]) {
      assert.deepEqual(spoken.filter((m) => m.text === text), [{text, voice}],
                       `espeak-ng's messages: ${JSON.stringify(spoken)}`);
    }
  });

  it('streams the signed installer in small pieces, with one progress event each, in order',
     () => {
    const size = fs.statSync(demo.update.installer).size;
    const pieces = Math.ceil(size / PIECE);
    assert.ok(pieces >= 8, `a bar that moves needs several pieces, not ${pieces}`);
    const downloaded = only(demo, 'downloaded');
    assert.equal(downloaded.total, size);
    assert.equal(downloaded.pieces, pieces);
    const expected = Array.from({length: pieces}, (_, i) => {
      const received = Math.min(size, (i + 1) * PIECE);
      return {received, total: size, percent: Math.round(received / size * 100)};
    });
    assert.deepEqual(downloaded.events, expected);
    const served = demo.requests.filter((r) => r.host === 'app.velmo.test').map((r) => r.path);
    for (const file of [INSTALLER_NAME, `${INSTALLER_NAME}.minisig`]) {
      assert.ok(served.includes(`/demo/${file}`), `${file} not fetched: ${served}`);
    }
  });

  it('has the shell verify and start the installer, which ran; the shell exits 0', () => {
    const {path: file} = only(demo, 'downloaded');
    assert.equal(path.basename(path.dirname(file)), 'velmo-update');
    // The page reports the answer on a request of its own, which the shell's exit 900 ms later
    // may cut off: if the report arrived, it holds the path. The marker shows what was started.
    const answers = demo.reports.filter((r) => r.kind === 'install').map((r) => r.data);
    assert.ok(answers.length <= 1, JSON.stringify(answers));
    answers.forEach((answer) => assert.deepEqual(answer, {ok: true, value: file}));
    // Signed as a release is: for its file name and a version above the demo shell's.
    const signature = fs.readFileSync(demo.update.signature, 'utf8');
    assert.equal(signature.split('\n')[2],
                 `trusted comment: file:${INSTALLER_NAME} version:${demo.update.version}`);
    assert.notEqual(demo.update.version, process.env.VELMO_DEMO_VERSION);
    assert.deepEqual(fs.readFileSync(file), fs.readFileSync(demo.update.installer));
    assertInstallerRan(demo);
    const lines = demo.marker.split('\n');
    assert.deepEqual(lines.slice(0, 2), [MARKER_LINE, `started as: ${file}`], demo.marker);
    assert.deepEqual(demo.exit, {code: 0, signal: null}, demo.stderr);
  });

  it('saves a screenshot of the drawn window before the install', async () => {
    assert.equal(demo.screenshot, process.env.VELMO_DEMO_SCREENSHOT);
    const out = (await x11.run('/usr/bin/identify', ['-format', '%w %h', demo.screenshot]))
      .toString();
    assert.equal(out, '1280 800');
    const stats = await x11.imageStats(demo.screenshot);
    assert.ok(stats.colours > 500 && stats.min < 0.3 && stats.max > 0.9, JSON.stringify(stats));
  });
});

describe('the demo without native speech', () => {
  it('gets no pong, falls back to the page\'s web speech (or none) and still updates', async () => {
    // `which` finds nothing, so the shell has no speech and its bridge never answers the ping.
    const standIns = createStandIns({'which': {status: 1}, 'spd-say': {}});
    const demo = await run(standIns);
    const {engine, voices} = only(demo, 'speech-engine');
    assert.equal(engine, voices > 0 ? 'web' : 'none', JSON.stringify({engine, voices}));
    assert.ok(standIns.calls('which').length >= 1, 'the shell asked which for spd-say');
    assert.deepEqual(standIns.calls('spd-say'), []);
    const spoken = demo.reports.filter((r) => r.kind === 'speak').map((r) => r.data.engine);
    assert.deepEqual(spoken, engine === 'web' ? ['web', 'web'] : []);
    assertInstallerRan(demo);
    assert.deepEqual(demo.exit, {code: 0, signal: null}, demo.stderr);
  });
});
