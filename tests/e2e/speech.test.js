'use strict';
// The panel's speech protocol in the real engine: the desktop bridge answers window messages
// with the shell's speech commands, which start recording stand-ins for `which` and `spd-say`.

const assert = require('node:assert/strict');
const {describe, it} = require('node:test');
const {useGroup, startShell, createStandIns, waitFor, sleep} = require('./harness');
const {pathWithout, childrenOf, processesFrom} = require('./harness/speech');

const group = useGroup();
const PANEL = 'app.velmo.test';
const PANEL_ORIGIN = `https://${PANEL}`;
// How long a ping may go unanswered before the panel would fall back to its own speech.
const NO_ANSWER_MS = 1500;

// Runs in the panel (the top-level document): reports every pong it receives, offers the test
// a way to post messages and add frames, and pings at once as the panel does on load.
function panelScenario() {
  if (window !== top) {
    return;
  }
  let pongs = 0;
  addEventListener('message', (event) => {
    // Its own ping and speak messages come back here too; only pongs are of interest.
    if (event.data && event.data.type === 'velmo.tts.pong') {
      pongs += 1;
      e2e.report('pong', {origin: event.origin, fromSelf: event.source === window, count: pongs});
    }
  });
  window.speechTest = {
    post(message) {
      window.parent.postMessage(message, '*');
      return true;
    },
    addFrame(src) {
      const frame = document.createElement('iframe');
      frame.src = src;
      document.body.appendChild(frame);
      return true;
    },
  };
  window.parent.postMessage({type: 'velmo.tts.ping'}, '*');
  e2e.report('pinged');
}

// Runs in a frame inside the panel: reports whatever reaches it, then pings, speaks and stops
// through its parent, the panel's window.
function frameScenario() {
  addEventListener('message', (event) => {
    e2e.report('frame-message', {type: event.data && event.data.type, origin: event.origin,
                                 fromParent: event.source === parent});
  });
  parent.postMessage({type: 'velmo.tts.ping'}, '*');
  parent.postMessage({type: 'velmo.tts.speak', text: `from ${location.hostname}`, lang: 'en'}, '*');
  parent.postMessage({type: 'velmo.tts.stop'}, '*');
  e2e.report('frame-posted');
}

// Runs in the panel: pings and speaks in the same task, as a panel that speaks on load does, so
// that the speak message reaches the bridge while its availability probe is outstanding.
function eagerScenario() {
  if (window !== top) {
    return;
  }
  addEventListener('message', (event) => {
    if (event.data && event.data.type === 'velmo.tts.pong') {
      e2e.report('pong');
    }
  });
  window.parent.postMessage({type: 'velmo.tts.ping'}, '*');
  window.parent.postMessage({type: 'velmo.tts.speak', text: 'right after the ping', lang: 'en'},
                            '*');
  e2e.report('pinged');
}

// Starts the main shell on the panel with `path` as its program search path.
async function startPanel(path) {
  group.server.setScenario(PANEL, panelScenario);
  const shell = startShell('main', {path, inspector: true});
  await shell.window();
  await group.server.waitForReport({kind: 'pinged', host: PANEL});
  return shell;
}

function post(shell, message) {
  return shell.evaluate(`speechTest.post(${JSON.stringify(message)})`);
}

// The argument vectors a stand-in has recorded, once there are at least `count` of them.
function waitForArgv(standIns, name, count, timeout = 10000) {
  return waitFor(() => {
    const calls = standIns.calls(name);
    return calls.length >= count ? calls.map((call) => call.argv) : null;
  }, {timeout, interval: 20, what: `${count} call(s) of the ${name} stand-in`,
      detail: () => `recorded: ${JSON.stringify(standIns.calls(name).map((c) => c.argv))}`});
}

function argvOf(standIns, name) {
  return standIns.calls(name).map((call) => call.argv);
}

const SPEAKING = () => createStandIns({which: {status: 0}, 'spd-say': {status: 0}});
const LOOKUP = ['spd-say'];
const CANCEL = ['-C'];

// 500 code units whose first 400 begin and end with whitespace: cut first, then trimmed.
const LONG_TEXT = ' \n' + 'ب'.repeat(396) + '  ' + 'x'.repeat(100);

// Messages in the order posted, with what the speech program records for each.
const ROWS = [
  {what: 'Persian text, rate 1.5', message: {text: 'سلام دنیا', lang: 'fa-IR', rate: 1.5},
   records: [CANCEL, ['-r', '50', '-l', 'fa', '--', 'سلام دنیا']]},
  {what: 'no lang: the default fa-IR', message: {text: 'بدون زبان', rate: 0.5},
   records: [CANCEL, ['-r', '-50', '-l', 'fa', '--', 'بدون زبان']]},
  {what: 'rate 2.5: replaced by 1.0', message: {text: 'too fast', lang: 'en-US', rate: 2.5},
   records: [CANCEL, ['-r', '0', '-l', 'en', '--', 'too fast']]},
  {what: 'whitespace only: nothing', message: {text: ' \n\t  ', lang: 'en'}, records: []},
  {what: 'a text that begins with "-"', message: {text: '-C now', lang: 'de_DE'},
   records: [CANCEL, ['-r', '0', '-l', 'de', '--', '-C now']]},
  {what: '500 characters: the first 400, trimmed', message: {text: LONG_TEXT, lang: 'fa', rate: 2},
   records: [CANCEL, ['-r', '100', '-l', 'fa', '--', 'ب'.repeat(396)]]},
  {what: 'stop', message: {type: 'velmo.tts.stop'}, records: [CANCEL]},
];

describe('speech through the desktop bridge', () => {
  it('answers the panel\'s ping with a pong to its own window, probing once', async () => {
    const standIns = SPEAKING();
    const shell = await startPanel(standIns.path);
    const pong = await group.server.waitForReport({kind: 'pong', host: PANEL});
    assert.deepEqual(pong.data, {origin: PANEL_ORIGIN, fromSelf: true, count: 1});
    assert.deepEqual(argvOf(standIns, 'which'), [LOOKUP]);

    await post(shell, {type: 'velmo.tts.ping'});
    await group.server.waitForReport((r) => r.kind === 'pong' && r.data.count === 2);
    assert.deepEqual(argvOf(standIns, 'which'), [LOOKUP], 'the answer is kept per document');
    assert.deepEqual(argvOf(standIns, 'spd-say'), [], 'a ping speaks nothing');
    assert.deepEqual(await shell.close(), {code: 0, signal: null}, shell.stderr);
  });

  it('speaks the panel\'s messages with rate, language, marker and text, in order', async () => {
    const standIns = SPEAKING();
    const shell = await startPanel(standIns.path);
    await group.server.waitForReport({kind: 'pong', host: PANEL});

    const expected = [];
    let commands = 0;
    for (const row of ROWS) {
      await post(shell, {type: 'velmo.tts.speak', ...row.message});
      if (row.records.length === 0) {
        continue;  // the next row's records show that this one started nothing
      }
      commands += 1;
      expected.push(...row.records);
      const recorded = await waitForArgv(standIns, 'spd-say', expected.length);
      assert.deepEqual(recorded, expected, row.what);
    }
    // One lookup for the probe, then one per command; the blank text reached no command.
    assert.deepEqual(argvOf(standIns, 'which'), Array(1 + commands).fill(LOOKUP));
    assert.equal(group.server.find({kind: 'pong'}).length, 1, 'speak and stop post no reply');
    assert.deepEqual(await shell.close(), {code: 0, signal: null}, shell.stderr);
  });

  it('ignores frames of other domains and answers a frame of a service subdomain', async () => {
    const standIns = SPEAKING();
    const others = ['other.example.test', 'evil-velmo.test', 'app.velmo.test.evil.example.test'];
    const sub = 'deep.sub.velmo.test';
    for (const host of [...others, sub]) {
      group.server.setScenario(host, frameScenario);
    }
    const shell = await startPanel(standIns.path);
    // The panel's probe has answered: from here on a trusted ping or speak acts at once.
    await group.server.waitForReport({kind: 'pong', host: PANEL});

    for (const host of others) {
      await shell.evaluate(`speechTest.addFrame('https://${host}/probe.html')`);
    }
    for (const host of others) {
      await group.server.waitForReport({kind: 'frame-posted', host});
    }
    // Posted after the other frames' messages were handled: its answers come last.
    await shell.evaluate(`speechTest.addFrame('https://${sub}/probe.html')`);
    const pong = await group.server.waitForReport({kind: 'frame-message', host: sub});
    assert.deepEqual(pong.data, {type: 'velmo.tts.pong', origin: PANEL_ORIGIN, fromParent: true});

    const speech = ['-r', '0', '-l', 'en', '--', `from ${sub}`];
    const hasSpeech = (argv) => JSON.stringify(argv) === JSON.stringify(speech);
    const recorded = await waitFor(() => {
      const argv = argvOf(standIns, 'spd-say');
      return argv.length >= 3 && argv.some(hasSpeech) ? argv : null;
    }, {interval: 20, what: `the speech of the frame on ${sub}`,
        detail: () => `recorded: ${JSON.stringify(argvOf(standIns, 'spd-say'))}`});
    // The speaking process is not waited for, so the stop's cancel may be recorded before it.
    const sorted = (list) => list.map((argv) => JSON.stringify(argv)).sort();
    assert.deepEqual(sorted(recorded), sorted([CANCEL, speech, CANCEL]));
    assert.deepEqual(argvOf(standIns, 'which'), [LOOKUP, LOOKUP, LOOKUP]);
    for (const host of others) {
      assert.deepEqual(group.server.find({kind: 'frame-message', host}), [], `pong to ${host}`);
    }
    assert.equal(group.server.find({kind: 'pong'}).length, 1, 'the frame\'s pong went to it');
    assert.deepEqual(await shell.close(), {code: 0, signal: null}, shell.stderr);
  });

  it('keeps a speak message posted while the probe is outstanding: spoken once with speech, ' +
     'dropped without', async () => {
    const kept = ['-r', '0', '-l', 'en', '--', 'right after the ping'];
    const rows = [
      // The kept message's cancel and speech, and the marker's cancel.
      {what: 'speech available', which: 0, spoken: [CANCEL, CANCEL, kept]},
      {what: 'no speech', which: 1, spoken: []},
    ];
    for (const row of rows) {
      // A slow lookup keeps the probe outstanding well past the speak message.
      const standIns = createStandIns({which: {status: row.which, sleepMs: 300},
                                       'spd-say': {status: 0}});
      group.server.setScenario(PANEL, eagerScenario);
      const shell = startShell('main', {path: standIns.path, inspector: true});
      await shell.window();
      await group.server.waitForReport({kind: 'pinged', host: PANEL});
      await waitForArgv(standIns, 'which', 1);
      // A command of the page's own: answered after the probe's lookup, and its own lookup and
      // cancel come after any that the kept message caused.
      await shell.evaluate(`e2e.settle(__VELMO_HOST__.invoke('tts_stop', {}))
        .then((answer) => e2e.report('marker', answer)), true`);
      await group.server.waitForReport({kind: 'marker'});
      const expected = row.spoken.map((argv) => JSON.stringify(argv)).sort();
      const recorded = row.which === 0 ? await waitForArgv(standIns, 'spd-say', expected.length)
        : argvOf(standIns, 'spd-say');
      await sleep(200);  // a second speech would have started by now
      assert.deepEqual(argvOf(standIns, 'spd-say').map((argv) => JSON.stringify(argv)).sort(),
                       expected, `${row.what}: ${JSON.stringify(recorded)}`);
      assert.equal(group.server.find({kind: 'pong'}).length, row.which === 0 ? 1 : 0, row.what);
      assert.deepEqual(await shell.close(), {code: 0, signal: null}, shell.stderr);
      group.server.reset();
    }
  });

  it('stays silent without the speech program: no pong, and speak messages start nothing',
     async () => {
    const standIns = createStandIns({which: {status: 1}});
    const shell = await startPanel(pathWithout('spd-say', standIns.dir));
    await waitForArgv(standIns, 'which', 1);
    await sleep(NO_ANSWER_MS);
    assert.deepEqual(group.server.find({kind: 'pong'}), [], 'a pong without speech');

    await post(shell, {type: 'velmo.tts.speak', text: 'سلام', lang: 'fa-IR'});
    await post(shell, {type: 'velmo.tts.speak', text: 'hello'});
    await post(shell, {type: 'velmo.tts.stop'});
    await post(shell, {type: 'velmo.tts.ping'});
    // A command of the page's own after the messages: commands run one at a time in order, so
    // once it is answered any command the messages had caused has run its lookup too.
    await shell.evaluate(`e2e.settle(__VELMO_HOST__.invoke('tts_stop', {}))
      .then((answer) => e2e.report('marker', answer)), true`);
    const marker = await group.server.waitForReport({kind: 'marker'});
    assert.deepEqual(marker.data, {ok: true, value: null});
    assert.deepEqual(argvOf(standIns, 'which'), [LOOKUP, LOOKUP], 'the probe and the marker');
    assert.deepEqual(group.server.find({kind: 'pong'}), []);
    assert.deepEqual(await shell.close(), {code: 0, signal: null}, shell.stderr);
  });

  it('leaves no defunct child behind after several speak messages', async () => {
    const standIns = SPEAKING();
    const shell = await startPanel(standIns.path);
    await group.server.waitForReport({kind: 'pong', host: PANEL});
    const texts = ['one', 'two', 'three', 'four', 'five'];
    for (const text of texts) {
      await post(shell, {type: 'velmo.tts.speak', text, lang: 'en'});
    }
    await post(shell, {type: 'velmo.tts.stop'});
    await waitForArgv(standIns, 'spd-say', 2 * texts.length + 1);
    // Every stand-in has ended, so any of them (or their starters) left unreaped is a zombie now.
    // The shell may still be about to reap the last cancel request it waits for: a zombie
    // counts once it outlasts a bound far longer than that takes.
    await waitFor(() => processesFrom(standIns.dir).length === 0,
                  {interval: 20, what: 'the stand-ins to end'});
    let zombies = [];
    const reaped = await waitFor(() => {
      zombies = childrenOf(shell.pid).filter((child) => child.state === 'Z');
      return zombies.length === 0;
    }, {timeout: 10000, interval: 20, what: 'no defunct child of the shell'}).catch(() => false);
    assert.ok(reaped, `defunct children: ${JSON.stringify(zombies)}`);
    const children = childrenOf(shell.pid);
    assert.ok(children.some((child) => child.state !== 'Z'), 'the engine\'s own processes');
    assert.deepEqual(await shell.close(), {code: 0, signal: null}, shell.stderr);
  });
});
