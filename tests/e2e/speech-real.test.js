'use strict';
// Speech that is heard: the panel's messages go through the desktop bridge and the shell's
// speech commands to the real `spd-say`, which hands them to a speech-dispatcher server of this
// group's own (harness/speech-server.js) with espeak-ng; its audio plays into a PulseAudio null
// sink whose monitor the test records. Lengths are compared as ratios of sounding time (the
// samples at the sound level or above), which gaps in the playback of a busy machine neither
// stretch nor spread.

const assert = require('node:assert/strict');
const {before, after, describe, it} = require('node:test');
const {useGroup, startShell, sleep, waitFor} = require('./harness');
const {pathWithout} = require('./harness/speech');
const {startSpeechServer, missingSpeechChain} = require('./harness/speech-server');

const group = useGroup();
const PANEL = 'app.velmo.test';
const QUIET_S = 1.2;  // longer than any pause espeak-ng makes inside a sentence

const SENTENCES = [
  {lang: 'fa-IR', voice: 'fa', text: 'سلام، این کیف‌پول ولمو است.'},
  {lang: 'en-US', voice: 'en', text: 'Hello, this is the Velmo wallet.'},
];
const LONG_TEXT = 'This sentence is long on purpose, so that it is still being spoken when the ' +
  'panel asks for silence, long before it would reach its end.';

// Runs in the panel: lets the test post window messages as the panel does, and ask the shell.
function panelScenario() {
  if (window !== top) {
    return;
  }
  window.speechTest = {
    post(...messages) {
      for (const message of messages) {
        window.parent.postMessage(message, '*');
      }
      return true;
    },
  };
  e2e.report('panel-ready');
}

const speakMessage = (fields) => ({type: 'velmo.tts.speak', ...fields});
const PING = {type: 'velmo.tts.ping'};
const STOP = {type: 'velmo.tts.stop'};

const missing = missingSpeechChain();

describe('speech heard through spd-say and speech-dispatcher', {skip: missing || false}, () => {
  let speech;
  let recorder;
  before(async () => {
    speech = await startSpeechServer();
    recorder = speech.record();
  });
  after(async () => {
    await recorder?.stop();
    await speech?.close();
  });

  async function startPanel({path} = {}) {
    group.server.setScenario(PANEL, panelScenario);
    const shell = startShell('main', {env: speech.env, path, inspector: true});
    await shell.window();
    await group.server.waitForReport({kind: 'panel-ready', host: PANEL});
    return shell;
  }

  const post = (shell, ...messages) =>
    shell.evaluate(`speechTest.post(...${JSON.stringify(messages)})`);

  // Posts the messages and returns the sound they make, once it has ended.
  async function heard(shell, ...messages) {
    const from = recorder.seconds;
    await post(shell, ...messages);
    return recorder.waitForEnd({from, quiet: QUIET_S});
  }

  const describeSound = (sound) => JSON.stringify(sound, (key, value) =>
    typeof value === 'number' ? Number(value.toFixed(3)) : value);

  it('speaks a Persian and an English sentence aloud, longer for a text twice as long; ' +
     'the Persian one with the Persian voice', async (t) => {
    const shell = await startPanel();
    let first = true;
    for (const {lang, voice, text} of SENTENCES) {
      // The first speak follows a ping at once, while the bridge's probe is still outstanding.
      const once = await heard(shell, ...(first ? [PING] : []), speakMessage({text, lang}));
      first = false;
      const twice = await heard(shell, speakMessage({text: `${text} ${text}`, lang}));
      const label = `${lang}: once ${describeSound(once)}, twice ${describeSound(twice)}`;
      t.diagnostic(label);
      for (const sound of [once, twice]) {
        assert.ok(sound.rms > 0.02 && sound.peak > 0.1, `not silence: ${label}`);
      }
      assert.ok(twice.sounding > 1.5 * once.sounding, `twice the text, clearly longer: ${label}`);

      // The module logs each change of voice; the last one before the sound is the one it spoke.
      const voices = [...speech.moduleLog().matchAll(/Successfully set voice to "([^"]*)"/g)];
      assert.equal(voices.at(-1)?.[1], voice, `${lang}: the voice in use`);
    }
    assert.deepEqual(await shell.close(), {code: 0, signal: null}, shell.stderr);
  });

  it('speaks clearly slower at rate 0.5 than at rate 1', async (t) => {
    const shell = await startPanel();
    const text = 'One, two, three, four, five, six, seven, eight.';
    const normal = await heard(shell, speakMessage({text, lang: 'en', rate: 1}));
    const slow = await heard(shell, speakMessage({text, lang: 'en', rate: 0.5}));
    const label = `rate 1 ${describeSound(normal)}, rate 0.5 ${describeSound(slow)}`;
    t.diagnostic(label);
    assert.ok(slow.sounding > 1.2 * normal.sounding, label);
    assert.deepEqual(await shell.close(), {code: 0, signal: null}, shell.stderr);
  });

  it('ends the audio on a stop message during a long sentence, long before its end', async (t) => {
    const shell = await startPanel();
    const full = await heard(shell, speakMessage({text: LONG_TEXT, lang: 'en'}));
    assert.ok(full.length > 4, `the long sentence takes seconds: ${describeSound(full)}`);

    // The stop is posted once half a second of the sentence has been heard.
    const from = recorder.seconds;
    await post(shell, speakMessage({text: LONG_TEXT, lang: 'en'}));
    await waitFor(() => (recorder.sound(from)?.voiced ?? 0) >= 0.5,
                  {timeout: 15000, interval: 10, what: 'half a second of speech',
                   detail: () => recorder.describe()});
    const stopAt = recorder.seconds;
    await post(shell, STOP);
    const stopped = await recorder.waitForEnd({from, quiet: QUIET_S});
    const label = `full ${describeSound(full)}; stopped ${describeSound(stopped)}, ` +
      `${(stopped.end - stopAt).toFixed(2)} s of it after the stop was posted`;
    t.diagnostic(label);
    // The sentence did not play to its end: most of it was never heard.
    assert.ok(stopped.sounding < 0.5 * full.sounding, label);
    assert.deepEqual(await shell.close(), {code: 0, signal: null}, shell.stderr);
  });

  it('answers tts_available true with the server, and false without spd-say, where speak ' +
     'messages stay silent', async () => {
    let asked = 0;
    const ask = async (shell) => {
      const id = ++asked;
      await shell.evaluate(`e2e.settle(__VELMO_HOST__.invoke('tts_available', {}))
        .then((answer) => e2e.report('available', {id: ${id}, answer})), true`);
      return (await group.server.waitForReport((r) => r.kind === 'available' &&
                                               r.data.id === id)).data.answer;
    };
    let shell = await startPanel();
    assert.deepEqual(await ask(shell), {ok: true, value: true});
    assert.deepEqual(await shell.close(), {code: 0, signal: null}, shell.stderr);
    group.server.reset();

    shell = await startPanel({path: pathWithout('spd-say', '/nonexistent')});
    assert.deepEqual(await ask(shell), {ok: true, value: false});
    const from = recorder.seconds;
    await post(shell, PING, speakMessage({text: 'not to be heard', lang: 'en'}));
    await sleep(1500);
    assert.equal(recorder.sound(from), null, 'no sound without spd-say');
    assert.deepEqual(await shell.close(), {code: 0, signal: null}, shell.stderr);
  });
});
