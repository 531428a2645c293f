'use strict';
// The desktop bridge script, loaded as text and with the service domain filled in as the shell
// embeds it, run in a fresh context against a small fake window. Node 18+ built-ins only.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const SCRIPT_PATH = path.join(__dirname, '..', '..', 'src', 'bridge', 'desktop_bridge.js');
const TOKEN = '@VELMO_SERVICE_DOMAIN@';
const RAW = fs.readFileSync(SCRIPT_PATH, 'utf8');
const SCRIPT = RAW.split(TOKEN).join('velmo.test');

function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return {promise, resolve, reject};
}

// Lets every pending promise reaction run.
async function settle() {
  for (let i = 0; i < 5; i++) await new Promise((done) => setImmediate(done));
}

// A window with a recording host invoke. `answers` maps a command to what invoke returns:
// a value (wrapped in a resolved promise), or a function of the arguments.
function makePage({origin = 'https://app.velmo.test', answers = {}, host = true} = {}) {
  const listeners = [];
  const calls = [];
  const posted = [];
  const win = {
    location: {origin},
    URL,
    addEventListener(type, listener) {
      listeners.push({type, listener});
    },
    postMessage(message, targetOrigin) {
      posted.push({to: 'own window', message: plain(message), targetOrigin});
    },
  };
  win.window = win;
  const context = vm.createContext(win);
  const page = {
    win,
    calls,
    posted,
    listeners,
    answers,
    install() {
      vm.runInContext(SCRIPT, context, {filename: 'desktop_bridge.js'});
    },
    setHost() {
      win.__VELMO_HOST__ = {
        invoke(cmd, args) {
          calls.push([cmd, plain(args)]);
          const answer = cmd in page.answers ? page.answers[cmd] : null;
          return typeof answer === 'function' ? answer(args) : Promise.resolve(answer);
        },
      };
    },
    send(data, {origin: from = origin, source} = {}) {
      for (const {type, listener} of listeners) {
        if (type === 'message') listener({data, origin: from, source});
      }
    },
    commands() {
      return calls.map(([cmd]) => cmd);
    },
  };
  if (host) page.setHost();
  page.install();
  return page;
}

// Objects made in the page's context have that context's prototypes; compare them as JSON.
function plain(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

function makeSource() {
  const source = {
    received: [],
    postMessage(message, targetOrigin) {
      source.received.push({message: plain(message), targetOrigin});
    },
  };
  return source;
}

const PING = {type: 'velmo.tts.ping'};
const STOP = {type: 'velmo.tts.stop'};
const speakMessage = (fields) => Object.assign({type: 'velmo.tts.speak'}, fields);
const PONG = {type: 'velmo.tts.pong'};

test('the source holds the service domain token that the build replaces', () => {
  assert.ok(RAW.includes(TOKEN));
  assert.ok(!SCRIPT.includes('@VELMO'));
});

test('the source is plain ES5 in one immediately invoked function', () => {
  const code = RAW.replace(/\/\/[^\n]*/g, '').replace(/'[^'\n]*'/g, "''");
  for (const modern of [/=>/, /\blet\b/, /\bconst\b/, /`/, /\bclass\b/, /\.\.\./, /\basync\b/]) {
    assert.doesNotMatch(code, modern);
  }
  assert.match(code.trim(), /^\(function \(\) \{[\s\S]*\}\)\(\);$/);
});

test('installation sets the two flags, adds one listener and nothing else', () => {
  const before = new Set(Object.keys(vm.createContext({})));
  const page = makePage();
  assert.equal(page.win.__VELMO_DESKTOP_BRIDGE_INSTALLED__, true);
  assert.equal(page.win.__VELMO_DESKTOP__, true);
  assert.equal(page.listeners.length, 1);
  assert.equal(page.listeners[0].type, 'message');
  const added = Object.keys(page.win).filter((key) => !before.has(key));
  assert.deepEqual(added.sort(), ['URL', '__VELMO_DESKTOP_BRIDGE_INSTALLED__', '__VELMO_DESKTOP__',
    '__VELMO_HOST__', 'addEventListener', 'location', 'postMessage', 'window']);
  assert.deepEqual(page.calls, [], 'installing calls no command');
});

test('a second injection adds no second listener: one speak, one tts_speak', async () => {
  const page = makePage({answers: {tts_available: true}});
  page.install();
  assert.equal(page.listeners.length, 1);
  page.send(speakMessage({text: 'hi'}));
  await settle();
  assert.deepEqual(page.commands(), ['tts_available', 'tts_speak']);
});

test('a page that already has the guard set gets no listener and no desktop flag', () => {
  const win = {location: {origin: 'https://app.velmo.test'}, URL, listeners: 0};
  win.window = win;
  win.__VELMO_DESKTOP_BRIDGE_INSTALLED__ = true;
  win.addEventListener = () => win.listeners++;
  vm.runInContext(SCRIPT, vm.createContext(win));
  assert.equal(win.listeners, 0);
  assert.equal(win.__VELMO_DESKTOP__, undefined);
});

test('ping when speech is available: one probe, a pong to the sender each time', async () => {
  const page = makePage({answers: {tts_available: true}});
  const source = makeSource();
  page.send(PING, {source});
  await settle();
  assert.deepEqual(page.calls, [['tts_available', {}]]);
  assert.deepEqual(source.received, [{message: PONG, targetOrigin: 'https://app.velmo.test'}]);

  page.send(PING, {source, origin: 'http://localhost:8080'});
  await settle();
  assert.deepEqual(page.commands(), ['tts_available'], 'the probe runs once per document');
  assert.deepEqual(source.received[1], {message: PONG, targetOrigin: 'http://localhost:8080'});
  assert.deepEqual(page.posted, [], 'nothing goes to the own window when there is a source');
});

test('ping when speech is unavailable or the probe fails: never a reply', async () => {
  const outcomes = {
    'answers false': () => Promise.resolve(false),
    'answers null': () => Promise.resolve(null),
    'rejects': () => Promise.reject('no tts backend'),
    'returns no promise': () => 42,
    'throws at once': () => {
      throw new Error('boom');
    },
  };
  for (const [name, answer] of Object.entries(outcomes)) {
    const page = makePage({answers: {tts_available: answer}});
    const source = makeSource();
    page.send(PING, {source});
    await settle();
    page.answers.tts_available = true;  // too late: the document keeps its first answer
    page.send(PING, {source});
    page.send(speakMessage({text: 'hi'}));
    page.send(STOP);
    await settle();
    assert.deepEqual(page.commands(), ['tts_available'], name);
    assert.deepEqual(source.received, [], name);
    assert.deepEqual(page.posted, [], name);
  }
});

test('while the first probe is outstanding a ping gets no answer and a speak waits for it',
     async () => {
  const probe = deferred();
  const page = makePage({answers: {tts_available: () => probe.promise}});
  const source = makeSource();
  page.send(PING, {source});
  page.send(speakMessage({text: 'kept'}));
  page.send(PING, {source});
  await settle();
  assert.deepEqual(source.received, []);
  assert.deepEqual(page.commands(), ['tts_available'], 'nothing spoken before the answer');

  probe.resolve(true);
  await settle();
  assert.deepEqual(page.calls.slice(1), [['tts_speak', {text: 'kept', lang: 'fa-IR', rate: 1}]],
                   'the early speak is spoken once the probe answers');
  assert.equal(source.received.length, 1, 'only the first ping is answered');

  page.send(speakMessage({text: 'spoken'}));
  await settle();
  assert.deepEqual(page.calls.slice(2), [['tts_speak', {text: 'spoken', lang: 'fa-IR', rate: 1}]]);
  assert.deepEqual(page.commands(), ['tts_available', 'tts_speak', 'tts_speak'], 'each once');
});

test('speak messages kept during the probe: each spoken once, in order, or all dropped',
     async () => {
  const outcomes = [
    ['answers true', (probe) => probe.resolve(true), ['first', 'second', 'third']],
    ['answers a truthy value', (probe) => probe.resolve('yes'), ['first', 'second', 'third']],
    ['answers false', (probe) => probe.resolve(false), []],
    ['answers null', (probe) => probe.resolve(null), []],
    ['rejects', (probe) => probe.reject('no tts backend'), []],
  ];
  for (const [name, answer, spoken] of outcomes) {
    for (const pingFirst of [true, false]) {
      const probe = deferred();
      const page = makePage({answers: {tts_available: () => probe.promise}});
      if (pingFirst) {
        page.send(PING);
      }
      for (const text of ['first', 'second', 'third']) {
        page.send(speakMessage({text, lang: 'en'}));
        await settle();
      }
      answer(probe);
      await settle();
      page.send(PING);  // a later message finds the answer kept
      await settle();
      const label = `${name}, ${pingFirst ? 'after a ping' : 'the first speak probes'}`;
      assert.deepEqual(page.calls.filter(([cmd]) => cmd === 'tts_speak').map(([, a]) => a.text),
                       spoken, label);
      assert.deepEqual(page.commands().filter((cmd) => cmd === 'tts_available'),
                       ['tts_available'], label);
    }
  }
});

test('a stop during the probe drops the speech kept before it, not the speech after it',
     async () => {
  for (const pingFirst of [true, false]) {
    const probe = deferred();
    const page = makePage({answers: {tts_available: () => probe.promise}});
    if (pingFirst) {
      page.send(PING);
    }
    page.send(speakMessage({text: 'before the stop'}));
    await settle();
    page.send(STOP);
    page.send(speakMessage({text: 'after the stop'}));
    await settle();
    probe.resolve(true);
    await settle();
    assert.deepEqual(page.calls.slice(1), [
      ['tts_speak', {text: 'after the stop', lang: 'fa-IR', rate: 1}],
    ], `the stop sent no tts_stop before the answer; ping first: ${pingFirst}`);
  }
});

test('a first speak without a ping starts the probe and is spoken', async () => {
  const page = makePage({answers: {tts_available: true}});
  page.send(speakMessage({text: 'hello', lang: 'en-US', rate: 1.5}));
  await settle();
  assert.deepEqual(page.calls, [
    ['tts_available', {}],
    ['tts_speak', {text: 'hello', lang: 'en-US', rate: 1.5}],
  ]);
  assert.deepEqual(page.posted, [], 'speak posts no reply');
});

test('stop calls tts_stop only once speech is known to be available', async () => {
  const page = makePage({answers: {tts_available: true}});
  page.send(STOP);
  await settle();
  assert.deepEqual(page.calls, [], 'a stop before any probe does nothing and starts no probe');

  page.send(PING);
  await settle();
  page.send(STOP);
  await settle();
  assert.deepEqual(page.calls, [['tts_available', {}], ['tts_stop', {}]]);
  assert.deepEqual(page.posted, [PING].map(() => ({
    to: 'own window', message: PONG, targetOrigin: 'https://app.velmo.test'})));
});

test('speak messages: text, language and rate as passed to tts_speak', async () => {
  const long = 'x'.repeat(390) + '   ' + 'y'.repeat(107);
  const cases = [
    [{text: 'hi'}, {text: 'hi', lang: 'fa-IR', rate: 1}],
    [{text: '  padded \n'}, {text: 'padded', lang: 'fa-IR', rate: 1}],
    [{text: 'z'.repeat(500)}, {text: 'z'.repeat(400), lang: 'fa-IR', rate: 1}],
    [{text: long}, {text: 'x'.repeat(390) + '   ' + 'y'.repeat(7), lang: 'fa-IR', rate: 1}],
    [{text: 'x'.repeat(396) + '    tail'}, {text: 'x'.repeat(396), lang: 'fa-IR', rate: 1}],
    // 400 UTF-16 code units: an astral character counts as two.
    [{text: '\u{1F600}'.repeat(250)}, {text: '\u{1F600}'.repeat(200), lang: 'fa-IR', rate: 1}],
    // A cut through an astral character drops its first half rather than sending it alone.
    [{text: 'x'.repeat(399) + '\u{1F600}'}, {text: 'x'.repeat(399), lang: 'fa-IR', rate: 1}],
    [{text: 'x'.repeat(398) + '\u{1F600}!'}, {text: 'x'.repeat(398) + '\u{1F600}', lang: 'fa-IR', rate: 1}],
    [{text: 'hi', lang: 'en-US'}, {text: 'hi', lang: 'en-US', rate: 1}],
    [{text: 'hi', lang: ''}, {text: 'hi', lang: '', rate: 1}],
    [{text: 'hi', lang: 5}, {text: 'hi', lang: 'fa-IR', rate: 1}],
    [{text: 'hi', lang: null}, {text: 'hi', lang: 'fa-IR', rate: 1}],
    [{text: 'hi', rate: 2}, {text: 'hi', lang: 'fa-IR', rate: 2}],
    [{text: 'hi', rate: 0.5}, {text: 'hi', lang: 'fa-IR', rate: 0.5}],
    [{text: 'hi', rate: 1e-9}, {text: 'hi', lang: 'fa-IR', rate: 1e-9}],
    [{text: 'hi', rate: 2.5}, {text: 'hi', lang: 'fa-IR', rate: 1}],
    [{text: 'hi', rate: 2.0000001}, {text: 'hi', lang: 'fa-IR', rate: 1}],
    [{text: 'hi', rate: 0}, {text: 'hi', lang: 'fa-IR', rate: 1}],
    [{text: 'hi', rate: -1}, {text: 'hi', lang: 'fa-IR', rate: 1}],
    [{text: 'hi', rate: 'x'}, {text: 'hi', lang: 'fa-IR', rate: 1}],
    [{text: 'hi', rate: '1.5'}, {text: 'hi', lang: 'fa-IR', rate: 1}],
    [{text: 'hi', rate: NaN}, {text: 'hi', lang: 'fa-IR', rate: 1}],
    [{text: 'hi', rate: Infinity}, {text: 'hi', lang: 'fa-IR', rate: 1}],
  ];
  for (const [fields, expected] of cases) {
    const page = makePage({answers: {tts_available: true}});
    page.send(speakMessage(fields));
    await settle();
    assert.deepEqual(page.calls, [['tts_available', {}], ['tts_speak', expected]],
        JSON.stringify(fields));
  }
});

test('speak messages without speakable text start nothing, not even the probe', async () => {
  for (const fields of [{text: '   '}, {text: ' \n\t\u3000\u00a0'}, {text: ''}, {}, {text: 5},
    {text: null}, {text: ['hi']}, {text: ' '.repeat(400) + 'beyond the cut'}]) {
    const page = makePage({answers: {tts_available: true}});
    page.send(speakMessage(fields));
    await settle();
    assert.deepEqual(page.calls, [], JSON.stringify(fields));
  }
});

test('a failing tts_speak or tts_stop is ignored', async () => {
  const rejected = [];
  const onRejection = (reason) => rejected.push(reason);
  process.on('unhandledRejection', onRejection);
  try {
    const page = makePage({answers: {
      tts_available: true,
      tts_speak: () => Promise.reject('no tts backend'),
      tts_stop: () => {
        throw new Error('gone');
      },
    }});
    page.send(speakMessage({text: 'hi'}));
    await settle();
    page.send(STOP);
    page.send(speakMessage({text: 'again'}));
    await settle();
    assert.deepEqual(page.commands(), ['tts_available', 'tts_speak', 'tts_stop', 'tts_speak']);
    assert.deepEqual(page.posted, []);
    assert.deepEqual(rejected, []);
  } finally {
    process.off('unhandledRejection', onRejection);
  }
});

test('trusted origins: own, the service domain and its subdomains, localhost, 127.0.0.1', async () => {
  const cases = [
    ['https://app.velmo.test', 'https://app.velmo.test', true],
    ['https://elsewhere.example', 'https://elsewhere.example', true],
    ['https://elsewhere.example:8443', 'https://elsewhere.example:8443', true],
    ['https://app.velmo.test', 'https://velmo.test', true],
    ['https://app.velmo.test', 'http://velmo.test:8080', true],
    ['https://app.velmo.test', 'https://pay.app.velmo.test', true],
    ['https://app.velmo.test', 'wss://a.b.c.velmo.test:1', true],
    ['https://app.velmo.test', 'https://VELMO.test', true],
    ['https://app.velmo.test', 'http://localhost', true],
    ['https://app.velmo.test', 'http://localhost:3000', true],
    ['https://app.velmo.test', 'https://127.0.0.1:9', true],
    ['https://app.velmo.test', 'https://evilvelmo.test', false],
    ['https://app.velmo.test', 'https://velmo.test.evil.com', false],
    ['https://app.velmo.test', 'https://velmo.testing', false],
    ['https://app.velmo.test', 'https://example.com', false],
    ['https://app.velmo.test', 'http://localhost.evil.com', false],
    ['https://app.velmo.test', 'http://127.0.0.2', false],
    ['https://app.velmo.test', 'http://[::1]', false],
    ['https://app.velmo.test', 'https://app.velmo.test.', false],
    ['https://app.velmo.test', 'null', false],
    ['https://app.velmo.test', 'garbage', false],
    ['https://app.velmo.test', '', false],
    ['https://elsewhere.example', 'https://elsewhere.example:444', false],
  ];
  for (const [own, from, trusted] of cases) {
    const page = makePage({origin: own, answers: {tts_available: true}});
    const source = makeSource();
    page.send(PING, {origin: from, source});
    await settle();
    page.send(speakMessage({text: 'hi'}), {origin: from});
    await settle();
    const label = `${from} in a page of ${own}`;
    assert.deepEqual(page.commands(), trusted ? ['tts_available', 'tts_speak'] : [], label);
    assert.equal(source.received.length, trusted ? 1 : 0, label);
  }
});

test('the pong goes to the source or the own window; origin "null" becomes "*"', async () => {
  const page = makePage({origin: 'null', answers: {tts_available: true}});
  const source = makeSource();
  for (const [origin, from] of [['null', source], ['null', undefined],
    ['http://127.0.0.1:5173', null]]) {
    page.send(PING, {origin, source: from});
    await settle();
  }
  assert.deepEqual(source.received, [{message: PONG, targetOrigin: '*'}]);
  assert.deepEqual(page.posted, [
    {to: 'own window', message: PONG, targetOrigin: '*'},
    {to: 'own window', message: PONG, targetOrigin: 'http://127.0.0.1:5173'},
  ]);
});

test('a pong that cannot be posted is swallowed', async () => {
  const rejected = [];
  const onRejection = (reason) => rejected.push(reason);
  process.on('unhandledRejection', onRejection);
  try {
    const page = makePage({answers: {tts_available: true}});
    const closed = {postMessage() {
      throw new Error('the frame is gone');
    }};
    page.send(PING, {source: closed});
    await settle();
    const source = makeSource();
    page.send(PING, {source});
    await settle();
    assert.equal(source.received.length, 1, 'the bridge keeps working');
    assert.deepEqual(rejected, []);
  } finally {
    process.off('unhandledRejection', onRejection);
  }
});

test('the own pong and messages outside the protocol are ignored', async () => {
  const page = makePage({answers: {tts_available: true}});
  for (const data of [PONG, {type: 'velmo.tts.unknown'}, {type: 'velmo.tts.PING'},
    {type: 'velmo.ttsping'}, {type: 'other.velmo.tts.ping'}, {type: 5}, {}, null, undefined, 0,
    '', 'velmo.tts.ping', ['velmo.tts.ping']]) {
    page.send(data);
  }
  await settle();
  assert.deepEqual(page.calls, []);
  assert.deepEqual(page.posted, []);
});

test('without the host invoke function the bridge stays silent', async () => {
  const page = makePage({host: false});
  const source = makeSource();
  page.send(PING, {source});
  page.send(speakMessage({text: 'hi'}));
  await settle();
  assert.deepEqual(source.received, []);
  assert.deepEqual(page.posted, []);
});

test('the invoke function is looked up at call time, not at installation', async () => {
  const page = makePage({host: false, answers: {tts_available: true}});
  page.setHost();  // the host's page API arrives after the bridge
  const source = makeSource();
  page.send(PING, {source});
  await settle();
  assert.deepEqual(page.commands(), ['tts_available']);
  assert.equal(source.received.length, 1);

  page.win.__VELMO_HOST__ = {invoke: 'not a function'};
  page.send(speakMessage({text: 'hi'}));
  page.send(STOP);
  await settle();
  assert.deepEqual(page.commands(), ['tts_available'], 'a missing invoke makes the call a no-op');
});
