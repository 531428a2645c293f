'use strict';
// The page-to-native channel as the engine delivers it: requests to velmo-ipc://localhost
// fired through the test runtime, answered by the shell. Refused requests are answered before
// their body is read; the body is read up to its limit; the shell stays alive.

const assert = require('node:assert/strict');
const {it} = require('node:test');
const {useGroup} = require('./harness');
const {PANEL_ORIGIN, callRequest, call, answerOf, header} = require('./harness/channel');
const {connect} = require('./harness/runtime_control');

const group = useGroup();
const MiB = 1024 * 1024;
const LIMIT = 16 * MiB;
const TOO_LARGE = 'request body larger than 16 MiB';
const UNREAD =
  'request body not read: send text/plain, application/json or application/octet-stream';
const NO_ORIGIN = 'request without an origin';
const ACL = 'Command velmo_update_begin not allowed by ACL';
// A body the shell must not read when it refuses the request.
const UNREAD_BODY = {bodyRepeat: {text: 'x', count: MiB}};

async function startReady() {
  const program = group.start();
  await program.ready();
  return program;
}

// The shell still answers a permitted call.
async function assertAlive(program) {
  assert.ok(program.alive, `the program ended: ${program.stderr}`);
  const {status, value} = await call(program, 'host.app.name', {});
  assert.deepEqual({status, value}, {status: 200, value: 'Velmo-wallet'});
}

it('answers permitted calls from the granted origins with their JSON value', async () => {
  const program = await startReady();
  for (const origin of [PANEL_ORIGIN, 'https://deep.sub.velmo.test', 'velmo://localhost']) {
    const {status, value, reply} = await call(program, 'host.app.name', {}, {origin});
    assert.deepEqual({status, value}, {status: 200, value: 'Velmo-wallet'}, origin);
    assert.match(header(reply.response, 'Content-Type'), /^application\/json/, origin);
    assert.equal(header(reply.response, 'Access-Control-Allow-Origin'), origin);
    assert.equal(header(reply.response, 'Cache-Control'), 'no-store', origin);
    assert.equal(reply.body_read, reply.body_size, 'the whole body was read');
  }
  // A shell command reaches the dispatcher, which answers with its error text.
  const install = await call(program, 'velmo_update_install', {});
  assert.deepEqual([install.status, install.value], [400, 'no download in progress']);
  // A command without arguments takes an array, which has no keys.
  const available = await call(program, 'tts_available', ['hi']);
  assert.deepEqual([available.status, typeof available.value], [200, 'boolean']);
});

const ANSWERED_ERRORS = [
  {name: 'an unknown command', command: 'TTS_SPEAK', args: {text: 'hi'},
   value: 'Command TTS_SPEAK not found'},
  {name: 'a missing argument', command: 'velmo_update_begin', args: {total: 3},
   value: 'invalid args `filename` for command `velmo_update_begin`: command velmo_update_begin ' +
          'missing required key filename'},
  // An array has no keys; an object's values are plain, nothing nested is built.
  {name: 'an array of arguments', command: 'tts_speak', args: ['hi'],
   value: 'invalid args `text` for command `tts_speak`: command tts_speak missing required key ' +
          'text'},
  {name: 'a nested argument', command: 'velmo_update_begin',
   args: {filename: 'x.exe', extra: [{}, {}]},
   value: 'argument values must be strings, numbers, booleans or null'},
  {name: 'a bytes payload for named arguments', command: 'velmo_update_begin',
   options: {contentType: 'application/octet-stream',
             bodyBase64: Buffer.from([0, 1, 2, 255]).toString('base64')},
   value: 'invalid args `filename` for command `velmo_update_begin`: command velmo_update_begin ' +
          'expected a value for key filename but the IPC call used a bytes payload'},
  {name: 'a typed array for an update piece', command: 'velmo_update_chunk',
   options: {contentType: 'application/octet-stream',
             bodyBase64: Buffer.from('YWJj').toString('base64')},
   value: 'invalid args `data` for command `velmo_update_chunk`: command velmo_update_chunk ' +
          'expected a value for key data but the IPC call used a bytes payload'},
  // A command without arguments reads nothing from an array: its body runs.
  {name: 'an array for a command without arguments', command: 'velmo_update_install',
   args: [1, {}], value: 'no download in progress'},
  {name: 'a body that is no JSON', command: 'velmo_update_begin', options: {body: '{"filename":'},
   value: 'invalid JSON payload'},
];

it('answers malformed calls from the panel with the error texts', async () => {
  const program = await startReady();
  for (const {name, command, args, options, value} of ANSWERED_ERRORS) {
    const answer = await call(program, command, args, options);
    assert.deepEqual([answer.status, answer.value], [400, value], name);
  }
  await assertAlive(program);
});

const REFUSALS = [
  {name: 'a foreign origin', options: {origin: 'https://other.example.test'},
   status: 400, value: ACL},
  {name: 'a look-alike host', options: {origin: 'https://app.velmo.test.evil.example'},
   status: 400, value: ACL},
  {name: 'a look-alike domain', options: {origin: 'https://evil-velmo.test'},
   status: 400, value: ACL},
  {name: 'the panel over http', options: {origin: 'http://app.velmo.test'},
   status: 400, value: ACL},
  {name: 'the bare service domain', options: {origin: 'https://velmo.test'},
   status: 400, value: ACL},
  {name: 'the "null" origin', options: {origin: 'null'}, status: 403, value: NO_ORIGIN},
  {name: 'no Origin header', options: {origin: null}, status: 403, value: NO_ORIGIN},
  {name: 'GET instead of POST', options: {method: 'GET'}, status: 403,
   value: 'the channel takes POST requests only'},
  {name: 'a multipart body', options: {contentType: 'multipart/form-data; boundary=x'},
   status: 400, value: UNREAD},
  {name: 'no Content-Type', options: {contentType: null}, status: 400, value: UNREAD},
];

it('refuses foreign, opaque and malformed requests before reading their body', async () => {
  const program = await startReady();
  for (const {name, options, status, value} of REFUSALS) {
    const reply = await program.send(callRequest('velmo_update_begin', {},
                                                 {...UNREAD_BODY, ...options}));
    const answer = answerOf(reply);
    assert.deepEqual([answer.status, answer.value], [status, value], name);
    assert.equal(reply.body_size, MiB, `${name}: the body was offered`);
    assert.equal(reply.body_read, 0, `${name}: the body was never read`);
  }
  // None of the refused calls began a download.
  const install = await call(program, 'velmo_update_install', {});
  assert.deepEqual([install.status, install.value], [400, 'no download in progress']);
  await assertAlive(program);
});

it('gives workers no way to the channel', async () => {
  const program = await startReady();
  for (const sourceKind of ['shared_worker', 'service_worker']) {
    const reply = await program.send(callRequest('velmo_update_begin', {filename: 'w.exe'},
                                                 {sourceKind}));
    if (!reply.filtered_out) {
      // It reached the shell: then it is refused there, unread.
      assert.notEqual(reply.response?.status, 200, sourceKind);
      assert.equal(reply.body_read, 0, `${sourceKind}: the body was never read`);
    }
  }
  const install = await call(program, 'velmo_update_install', {});
  assert.deepEqual([install.status, install.value], [400, 'no download in progress']);
  await assertAlive(program);
});

it('reads a body up to 16 MiB and refuses a larger one without reading it all', async () => {
  const program = await startReady();
  // Exactly at the limit: read whole and handed to the command.
  const data = 'A'.repeat(LIMIT - '{"data":""}'.length);
  const atLimit = await program.send(callRequest('velmo_update_chunk', {data}));
  assert.equal(atLimit.body_size, LIMIT);
  assert.equal(atLimit.body_read, LIMIT);
  const answer = answerOf(atLimit);
  assert.deepEqual([answer.status, answer.value], [400, 'no download in progress']);

  const over = await program.send(callRequest('velmo_update_chunk', {},
    {bodyRepeat: {text: 'x', count: LIMIT + 4 * MiB}, timeoutMs: 60000}));
  const refused = answerOf(over);
  assert.deepEqual([refused.status, refused.value], [400, TOO_LARGE]);
  assert.ok(over.body_read <= LIMIT + MiB,
            `read ${over.body_read} bytes of ${over.body_size}: at most the limit and one piece`);
  await assertAlive(program);
});

it('answers a call whose body the engine fails to give with the read error', async () => {
  const program = await startReady();
  const reply = await program.send(callRequest('velmo_update_chunk', {},
    {bodyRepeat: {text: 'x', count: 256 * 1024}, contentError: true}));
  const answer = answerOf(reply);
  assert.equal(answer.status, 400);
  assert.match(answer.value, /^cannot read the request body: /);
  assert.ok(reply.body_read < reply.body_size, 'the stream failed before its end');
  await assertAlive(program);
});

it('answers many concurrent calls each with its own answer', async () => {
  const program = await startReady();
  const connections = await Promise.all(Array.from({length: 8},
    () => connect(program.controlFolder, {timeoutMs: 10000})));
  try {
    const calls = [];
    connections.forEach((connection, c) => {
      for (let i = 0; i < 16; i++) {
        const handler = c * 100 + i;
        const permitted = i % 2 === 0;
        const request = permitted ?
          callRequest('host.event.listen', {event: `e${handler}`, handler}) :
          callRequest('velmo_update_begin', {filename: `x${handler}.exe`},
                      {origin: 'https://other.example.test'});
        calls.push(connection.send(request).then(answerOf)
          .then(({status, value}) => ({handler, permitted, status, value})));
      }
    });
    const answers = await Promise.all(calls);
    for (const {handler, permitted, status, value} of answers) {
      if (permitted) {
        assert.deepEqual({status, value}, {status: 200, value: handler}, `call ${handler}`);
      } else {
        assert.deepEqual({status, value}, {status: 400, value: ACL}, `call ${handler}`);
      }
    }
  } finally {
    connections.forEach((connection) => connection.close());
  }
  await assertAlive(program);
});
