'use strict';
// The page API script with each transport, assembled as host::page_api_script assembles it and
// run in a bare script context whose window, fetch and events are the test's: what a page gets
// from invoke, listen and app, and what goes out. The world transport is run in the real engine
// by the end-to-end tests; the fetch transport (the WebView2 adaptor's) only here on Linux.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const {describe, it} = require('node:test');

const HOST = path.join(__dirname, '..', '..', 'src', 'host');
const read = (name) => fs.readFileSync(path.join(HOST, name), 'utf8');

// As host::page_api_script: the API, applied to what its transport's script returns.
function script(transport) {
  return `${read('page_api.js')}(\n${read(transport)}\n);\n`;
}

// A window with an event target of its own and a fetch that `respond` answers.
function context({respond} = {}) {
  const listeners = {};
  const sent = [];
  const window = {
    addEventListener(type, fn) { (listeners[type] ||= []).push(fn); },
    dispatchEvent(event) {
      for (const fn of listeners[event.type] || []) {
        fn(event);
      }
      return true;
    },
  };
  class CustomEvent {
    constructor(type, init) {
      this.type = type;
      this.detail = init && init.detail;
    }
  }
  const fetch = async (url, init) => {
    sent.push({url, init});
    return respond(url, init);
  };
  const sandbox = {window, CustomEvent, fetch, setTimeout, Promise, JSON, Object, String, Number,
                   ArrayBuffer, Uint8Array, Error};
  Object.assign(window, sandbox);
  vm.createContext(sandbox);
  return {sandbox, window, sent, listeners};
}

function response(status, text) {
  return {ok: status >= 200 && status < 300, status, text: async () => text};
}

describe('the page API over fetch', () => {
  it('posts each call to the channel address and settles with the answer', async () => {
    const {sandbox, window, sent} = context({
      respond: (url) => (url.endsWith('/nope') ? response(400, '"Command nope not found"') :
        response(200, '"Velmo-wallet"')),
    });
    vm.runInContext(script('page_api_fetch.js'), sandbox);
    const host = window.__VELMO_HOST__;
    assert.equal(await host.app.getName(), 'Velmo-wallet');
    await assert.rejects(host.invoke('nope', {a: 1}), (error) => error === 'Command nope not found');
    assert.deepEqual(sent.map(({url, init}) => [url, init.method, init.body,
                                                  init.headers['Content-Type']]), [
      ['velmo-ipc://localhost/host.app.name', 'POST', '{}', 'text/plain;charset=UTF-8'],
      ['velmo-ipc://localhost/nope', 'POST', '{"a":1}', 'text/plain;charset=UTF-8'],
    ]);
    const bytes = new Uint8Array([1, 2]);
    await host.invoke('x y', bytes);
    assert.equal(sent[2].url, 'velmo-ipc://localhost/x%20y');
    assert.equal(sent[2].init.body, bytes);
    assert.equal(sent[2].init.headers['Content-Type'], 'application/octet-stream');
  });

  it('rejects with the permission layer\'s text when the engine blocks the request', async () => {
    const {sandbox, window} = context({
      respond: () => { throw new TypeError('Load failed'); },
    });
    vm.runInContext(script('page_api_fetch.js'), sandbox);
    await assert.rejects(window.__VELMO_HOST__.invoke('tts_speak', {text: 'x'}),
                         (error) => error === 'Command tts_speak not allowed by ACL');
  });
});

describe('the page API through the shell\'s script world', () => {
  // A stand-in for the world: answers each call event with `answer(id, command, text)`.
  function world(window, answer) {
    const calls = [];
    window.addEventListener('velmo-host-call', (event) => {
      const cut = event.detail.indexOf('\n');
      const head = JSON.parse(event.detail.slice(0, cut));
      calls.push({head, text: event.detail.slice(cut + 1)});
      const detail = JSON.stringify({id: head[0], ...answer(head[1], event.detail.slice(cut + 1))});
      window.dispatchEvent({type: 'velmo-host-answer', detail});
    });
    return calls;
  }

  it('hands each call over as an event and settles with the answer event', async () => {
    const {sandbox, window} = context();
    vm.runInContext(script('page_api_world.js'), sandbox);
    const values = {'host.app.name': 'Velmo-wallet', 'host.event.listen': 1};
    const calls = world(window, (command) => (command in values ?
      {ok: true, value: values[command]} : {ok: false, value: `Command ${command} not found`}));
    const host = window.__VELMO_HOST__;
    assert.equal(await host.app.getName(), 'Velmo-wallet');
    await assert.rejects(host.invoke('nope', {a: 'b'}), (e) => e === 'Command nope not found');
    // Bytes are marked as bytes, with their length and no text.
    await assert.rejects(host.invoke('nope', new Uint8Array(2)));
    await assert.rejects(host.invoke('nope', new ArrayBuffer(5)));
    await assert.rejects(host.invoke('nope', new Float64Array(2).subarray(1)));
    const unlisten = await host.listen('velmo://update-progress', () => {});
    assert.equal(typeof unlisten, 'function');
    assert.deepEqual(calls.map(({head, text}) => [head.slice(1), text]), [
      [['host.app.name'], '{}'],
      [['nope'], '{"a":"b"}'],
      [['nope', 'bytes', 2], ''],
      [['nope', 'bytes', 5], ''],
      [['nope', 'bytes', 8], ''],
      [['host.event.listen'], '{"event":"velmo://update-progress","handler":1}'],
    ]);
    // Each call has an id of its own.
    assert.equal(new Set(calls.map(({head}) => head[0])).size, calls.length);
  });

  it('ignores answer events that are not its own calls\' answers', async () => {
    const {sandbox, window} = context();
    vm.runInContext(script('page_api_world.js'), sandbox);
    let answer;
    window.addEventListener('velmo-host-call', (event) => { answer = event.detail; });
    const call = window.__VELMO_HOST__.invoke('tts_stop', {});
    for (const detail of [{toString: () => 'x'}, 'not json', '{"id":999,"ok":true,"value":1}']) {
      window.dispatchEvent({type: 'velmo-host-answer', detail});
    }
    const id = JSON.parse(answer.slice(0, answer.indexOf('\n')))[0];
    window.dispatchEvent({type: 'velmo-host-answer',
                          detail: JSON.stringify({id, ok: true, value: null})});
    assert.equal(await call, null);
  });
});
