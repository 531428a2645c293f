'use strict';
// The page-to-native channel as the engine delivers it: web messages posted from the documents
// of the test runtime's model (the panel, its frames, nested frames), the calling document's
// origin taken from the engine's record of it (the message's Source), and the answers and
// events posted back to that document alone. The shell stays alive whatever a page posts.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {it} = require('node:test');
const {useGroup, wine} = require('./harness');
const {PANEL_ORIGIN, PANEL_URL, ACL, callMessage, postFrom, answerIn, call, addFrame,
       receivedBy} = require('./harness/channel');
const {connect} = require('./harness/runtime_control');

const group = useGroup();
const MiB = 1024 * 1024;
const LIMIT = 16 * MiB;
const TOO_LARGE = 'request body larger than 16 MiB';
const MALFORMED = 'malformed channel message';

async function startReady() {
  const program = group.start();
  await program.ready();
  return program;
}

// The shell still answers a permitted call.
async function assertAlive(program) {
  assert.ok(program.alive, `the program ended: ${program.stderr}`);
  const {ok, value} = await call(program, 'host.app.name', {});
  assert.deepEqual({ok, value}, {ok: true, value: 'Velmo-wallet'});
}

// No download was begun by anything refused.
async function assertNothingStarted(program) {
  const install = await call(program, 'velmo_update_install', {});
  assert.deepEqual([install.ok, install.value], [false, 'no download in progress']);
}

it('answers the panel\'s calls in the panel\'s document, and only there', async () => {
  const program = await startReady();
  const frame = await addFrame(program, 'https://deep.sub.velmo.test/widget');
  const {ok, value, reply} = await call(program, 'host.app.name', {});
  assert.deepEqual({ok, value}, {ok: true, value: 'Velmo-wallet'});
  assert.equal(reply.uri, PANEL_URL);
  assert.deepEqual(reply.received.filter((m) => m['velmo-host'] === 'answer').length, 1);
  assert.deepEqual((await receivedBy(program, frame.frame)).received, [],
                   'the frame received nothing of the panel\'s call');
  // A shell command reaches the dispatcher, which answers with its error text.
  await assertNothingStarted(program);
});

// Frames as the test runtime loads them; `claims` is what the frame's own script would send as
// its origin (self.origin: "null" in a sandboxed document). `refused`: the shell cancels the
// frame's navigation (about:blank and addresses that do not parse never load, as on Linux), and
// the frame keeps the engine's first document, about:blank, which calls all the same.
const FRAMES = [
  {name: 'a granted subdomain frame', uri: 'https://deep.sub.velmo.test/widget',
   claims: 'https://deep.sub.velmo.test', granted: true},
  {name: 'a frame of the panel\'s own origin', uri: 'https://app.velmo.test/other',
   claims: PANEL_ORIGIN, granted: true},
  {name: 'a foreign frame', uri: 'https://other.example.test/ad', claims: 'https://other.example.test'},
  {name: 'a look-alike host', uri: 'https://app.velmo.test.evil.example/', claims:
   'https://app.velmo.test.evil.example'},
  {name: 'the panel over http', uri: 'http://app.velmo.test/', claims: 'http://app.velmo.test'},
  {name: 'a sandboxed frame of the panel\'s address', uri: 'https://app.velmo.test/user-content',
   sandboxed: true, claims: 'null'},
  {name: 'a sandboxed granted frame claiming its address\'s origin',
   uri: 'https://deep.sub.velmo.test/user-content', sandboxed: true, claims: 'null'},
  {name: 'a data: document', uri: 'data:text/html,<p>x', claims: 'null'},
  {name: 'an about:blank frame', uri: 'about:blank', claims: PANEL_ORIGIN, refused: true},
  // The engine's Source decides: a foreign document saying it is the panel is still foreign.
  {name: 'a foreign Source claiming the panel\'s origin', uri: 'https://other.example.test/x',
   claims: PANEL_ORIGIN},
  {name: 'an unparsable Source', uri: 'https://exa mple.test/', claims: 'https://exa mple.test',
   refused: true},
];

it('keeps the channel for granted frames and refuses foreign, sandboxed and opaque ones',
   async () => {
  const program = await startReady();
  for (const {name, uri, sandboxed, claims, granted, refused = false} of FRAMES) {
    const frame = await addFrame(program, uri, {sandboxed});
    assert.equal(frame.cancel, refused, name);
    const name_ = await call(program, 'host.app.name', {}, {frame: frame.frame, origin: claims});
    const install = await call(program, 'velmo_update_install', {},
                               {frame: frame.frame, origin: claims});
    if (granted) {
      assert.deepEqual([name_.ok, name_.value], [true, 'Velmo-wallet'], name);
      // The dispatcher's own answer: the call reached it.
      assert.deepEqual([install.ok, install.value], [false, 'no download in progress'], name);
    } else {
      assert.deepEqual([name_.ok, name_.value], [false, ACL('host.app.name')], name);
      assert.deepEqual([install.ok, install.value], [false, ACL('velmo_update_install')], name);
    }
    assert.equal(name_.reply.uri, refused ? 'about:blank' : uri, name);
    // The answers went to the frame's document, none to the panel's.
    assert.deepEqual((await receivedBy(program, 0)).received, [], `${name}: not in the panel`);
  }
  await assertNothingStarted(program);
  await assertAlive(program);
});

it('reaches nested frames through their parent frame, each answered in its own document',
   async () => {
  const program = await startReady();
  const outer = await addFrame(program, 'https://deep.sub.velmo.test/outer');
  const inner = await addFrame(program, 'https://app.velmo.test/inner', {parent: outer.frame});
  const foreign = await addFrame(program, 'https://other.example.test/in', {parent: outer.frame});
  const deepest = await addFrame(program, 'https://deep.sub.velmo.test/deepest',
                                 {parent: inner.frame});

  const answered = await call(program, 'host.app.name', {}, {frame: inner.frame});
  assert.deepEqual([answered.ok, answered.value], [true, 'Velmo-wallet']);
  const deep = await call(program, 'host.app.version', {},
                          {frame: deepest.frame, origin: 'https://deep.sub.velmo.test'});
  assert.equal(deep.ok, true, JSON.stringify(deep.value));
  const refused = await call(program, 'host.app.name', {},
                             {frame: foreign.frame, origin: 'https://other.example.test'});
  assert.deepEqual([refused.ok, refused.value], [false, ACL('host.app.name')]);
  for (const frame of [0, outer.frame]) {
    assert.deepEqual((await receivedBy(program, frame)).received, [],
                     `frame ${frame} received none of its children's answers`);
  }
  await assertAlive(program);
});

it('answers the panel under a CSP that blocks fetches to custom schemes', async () => {
  const program = await startReady();
  const csp = "default-src 'self'; connect-src 'self'";
  const navigated = await program.send({op: 'navigate', uri: PANEL_URL, commit: true, csp});
  assert.equal(navigated.committed, true, JSON.stringify(navigated));
  // The custom-scheme channel's request would not leave such a page.
  const fetched = await program.send({op: 'request', uri: 'velmo-ipc://localhost/host.app.name',
                                      method: 'POST', from_frame: 0, body: '{}'});
  assert.equal(fetched.blocked_by_csp, true, JSON.stringify(fetched));
  // Web messages are not fetches: the channel answers.
  const {ok, value} = await call(program, 'host.app.name', {});
  assert.deepEqual({ok, value}, {ok: true, value: 'Velmo-wallet'});
});

it('gives no page a second window to call from', async () => {
  const program = await startReady();
  const opened = await program.send({op: 'new_window', uri: `${PANEL_URL}#popup`});
  assert.deepEqual([opened.handled, opened.new_window_set], [true, false]);
  assert.equal((await program.state()).views.length, 1, 'no other window, no other document');
  await assertAlive(program);
});

const ANSWERED_ERRORS = [
  {name: 'an unknown command', command: 'TTS_SPEAK', args: {text: 'hi'},
   value: 'Command TTS_SPEAK not found'},
  {name: 'a missing argument', command: 'velmo_update_begin', args: {total: 3},
   value: 'invalid args `filename` for command `velmo_update_begin`: command velmo_update_begin ' +
          'missing required key filename'},
  {name: 'an array for named arguments', command: 'tts_speak', args: ['hi'],
   value: 'invalid args `text` for command `tts_speak`: command tts_speak missing required key ' +
          'text'},
  {name: 'a nested argument', command: 'velmo_update_begin',
   args: {filename: 'x.exe', extra: [{}, {}]},
   value: 'argument values must be strings, numbers, booleans or null'},
  // A command without arguments reads nothing from an array: its body runs.
  {name: 'an array for a command without arguments', command: 'velmo_update_install',
   args: [1, {}], value: 'no download in progress'},
  {name: 'bytes for named arguments', command: 'velmo_update_chunk',
   options: {bytes: Buffer.from([0, 1, 2, 255])},
   value: 'invalid args `data` for command `velmo_update_chunk`: command velmo_update_chunk ' +
          'expected a value for key data but the IPC call used a bytes payload'},
  {name: 'arguments that are no JSON', command: 'velmo_update_begin',
   options: {text: '{"filename":'}, value: 'invalid JSON payload'},
  {name: 'bytes that are no base64', command: 'velmo_update_chunk',
   options: {bytes: Buffer.alloc(0), text: undefined, rawBytes: '%%%'}, value: MALFORMED},
];

it('answers malformed calls with the error texts, and calls without arguments', async () => {
  const program = await startReady();
  for (const {name, command, args, options = {}, value} of ANSWERED_ERRORS) {
    let answer;
    if (options.rawBytes) {
      const id = `raw-${name}`;
      const message = `${JSON.stringify([id, command, PANEL_ORIGIN, 'bytes'])}\n${options.rawBytes}`;
      const reply = await postFrom(program, message);
      answer = answerIn(reply.received, id);
    } else {
      answer = await call(program, command, args, options);
    }
    assert.deepEqual([answer.ok, answer.value], [false, value], name);
  }
  // A command without arguments takes an array, which has no keys.
  const available = await call(program, 'tts_available', ['hi']);
  assert.deepEqual([available.ok, typeof available.value], [true, 'boolean']);
  await assertAlive(program);
});

it('stays alive under messages that are not calls, and answers what it can address', async () => {
  const program = await startReady();
  const cases = [
    {name: 'an object', message: {id: 1, command: 'host.app.name'}},
    {name: 'a number', message: 5},
    {name: 'no line break', message: '[1,"host.app.name","https://app.velmo.test"]'},
    {name: 'a head that is no array', message: '{"id":1}\n{}'},
    {name: 'a head without an origin', message: '[1,"host.app.name"]\n{}'},
    {name: 'an id that is an object', message: '[{},"host.app.name","https://app.velmo.test"]\n{}'},
    {name: 'a head over 4096 characters', message: `[1,"${'x'.repeat(5000)}","a"]\n{}`},
    {name: 'a mark other than bytes', message: '[1,"host.app.name","https://app.velmo.test","x"]\n{}'},
  ];
  for (const {name, message} of cases) {
    const reply = await postFrom(program, message);
    assert.equal(reply.delivered, true, name);
    const answers = reply.received.filter((m) => m['velmo-host'] === 'answer' && m.id === null);
    assert.deepEqual(answers.at(-1), {'velmo-host': 'answer', id: null, ok: false,
                                      value: MALFORMED}, name);
  }
  await assertNothingStarted(program);
  await assertAlive(program);
});

it('takes arguments up to 16 MiB and refuses larger ones, also before converting them',
   async () => {
  const program = await startReady();
  // Exactly at the limit: taken whole and handed to the command.
  const atLimit = callMessage('velmo_update_chunk', {data: 'A'.repeat(LIMIT - '{"data":""}'.length)});
  const taken = await postFrom(program, atLimit.message);
  assert.deepEqual(answerIn(taken.received, atLimit.id),
                   {'velmo-host': 'answer', id: atLimit.id, ok: false,
                    value: 'no download in progress'});

  // Over it: refused unconverted, after the permission check, whoever sends it.
  for (const origin of [PANEL_ORIGIN, 'https://other.example.test']) {
    const over = callMessage('velmo_update_chunk', {}, {origin});
    const overHead = over.message.slice(0, over.message.indexOf('\n') + 1);
    const refused = await postFrom(program, overHead,
                                   {message_repeat: {text: 'x', count: LIMIT + 4 * MiB}});
    const expected = origin === PANEL_ORIGIN ? TOO_LARGE : ACL('velmo_update_chunk');
    assert.deepEqual(answerIn(refused.received, over.id)?.value, expected, origin);
  }
  await assertAlive(program);
});

it('answers many concurrent calls from several documents each in its own document', async () => {
  const program = await startReady();
  const granted = await addFrame(program, 'https://deep.sub.velmo.test/a');
  const foreign = await addFrame(program, 'https://other.example.test/b');
  const connections = await Promise.all(Array.from({length: 8},
    () => connect(program.controlFolder, {timeoutMs: 10000})));
  try {
    const calls = [];
    connections.forEach((connection, c) => {
      for (let i = 0; i < 16; i++) {
        const handler = c * 100 + i;
        const frame = [0, granted.frame, foreign.frame][i % 3];
        const origin = frame === foreign.frame ? 'https://other.example.test' :
          frame === 0 ? PANEL_ORIGIN : 'https://deep.sub.velmo.test';
        const {id, message} = callMessage('host.event.listen', {event: `e${handler}`, handler},
                                          {origin});
        calls.push(connection.send({op: 'post_message', frame, message, timeout_ms: 30000})
          .then((reply) => ({handler, frame, answer: answerIn(reply.received ?? [], id)})));
      }
    });
    for (const {handler, frame, answer} of await Promise.all(calls)) {
      if (frame === foreign.frame) {
        assert.deepEqual([answer?.ok, answer?.value], [false, ACL('host.event.listen')]);
      } else {
        assert.deepEqual([answer?.ok, answer?.value], [true, handler], `call ${handler}`);
      }
    }
  } finally {
    connections.forEach((connection) => connection.close());
  }
  await assertAlive(program);
});

it('sends events to the frame that listens, and not to its next document', async () => {
  const program = await startReady();
  const frame = await addFrame(program, 'https://deep.sub.velmo.test/progress');
  const origin = 'https://deep.sub.velmo.test';
  const filename = `frame-events-${process.pid}-${Date.now()}.exe`;
  const listening = await call(program, 'host.event.listen',
                               {event: 'velmo://update-progress', handler: 3},
                               {frame: frame.frame, origin});
  assert.deepEqual([listening.ok, listening.value], [true, 3]);
  const begun = await call(program, 'velmo_update_begin', {filename, total: 6});
  assert.equal(begun.ok, true, JSON.stringify(begun.value));
  assert.equal((await call(program, 'velmo_update_chunk', {data: 'QUJD'})).value, 3);
  const events = (m) => m['velmo-host'] === 'event' && m.event === 'velmo://update-progress';
  assert.deepEqual((await receivedBy(program, frame.frame)).received.filter(events)
    .map((m) => m.payload), [{received: 3, total: 6, percent: 50}]);
  assert.deepEqual((await receivedBy(program, 0)).received.filter(events), [],
                   'the panel did not listen');

  // The frame's next document did not listen.
  const navigated = await program.send({op: 'navigate_frame', frame: frame.frame,
                                        uri: 'https://deep.sub.velmo.test/next'});
  assert.equal(navigated.cancel, false);
  assert.equal((await call(program, 'velmo_update_chunk', {data: 'QUJD'})).value, 6);
  assert.deepEqual((await receivedBy(program, frame.frame)).received, []);
  fs.rmSync(path.join(wine.tempFolder().unix, 'velmo-update', filename), {force: true});
  await assertAlive(program);
});
