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

describe('the page API over the engine\'s web messages', () => {
  // A window whose chrome.webview records what the page posts; `answer` plays the shell.
  function webviewContext({origin = 'https://app.velmo.test', throws = false} = {}) {
    const {sandbox, window} = context();
    const posted = [];
    const listeners = [];
    const webview = {
      postMessage(message) {
        if (throws) {
          throw new Error('web messages are off');
        }
        posted.push(message);
      },
      addEventListener(type, fn) {
        if (type === 'message') {
          listeners.push(fn);
        }
      },
    };
    window.chrome = {webview};
    Object.assign(sandbox, {chrome: window.chrome, self: {origin}, btoa});
    const deliver = (data) => listeners.forEach((fn) => fn({data}));
    const split = (message) => {
      const cut = message.indexOf('\n');
      return {head: JSON.parse(message.slice(0, cut)), text: message.slice(cut + 1)};
    };
    return {sandbox, window, posted, deliver, split};
  }

  it('posts each call as one string message and settles with the answer message', async () => {
    const {sandbox, window, posted, deliver, split} = webviewContext();
    vm.runInContext(script('page_api_webmessage.js'), sandbox);
    const host = window.__VELMO_HOST__;
    const name = host.app.getName();
    const refused = host.invoke('nope', {a: 'b'});
    const bytes = host.invoke('velmo_update_chunk', new Uint8Array([0, 1, 255]));
    const calls = posted.map(split);
    assert.deepEqual(calls.map(({head, text}) => [head.slice(1), text]), [
      [['host.app.name', 'https://app.velmo.test'], '{}'],
      [['nope', 'https://app.velmo.test'], '{"a":"b"}'],
      // Bytes are marked as bytes and travel as base64.
      [['velmo_update_chunk', 'https://app.velmo.test', 'bytes'], 'AAH/'],
    ]);
    assert.equal(new Set(calls.map(({head}) => head[0])).size, 3, 'each call has its own id');
    // Answers to other documents' calls, and messages that are not answers, change nothing.
    deliver({'velmo-host': 'answer', id: 999, ok: true, value: 1});
    deliver('not an object');
    deliver({'velmo-host': 'answer', id: calls[1].head[0], ok: false,
             value: 'Command nope not found'});
    deliver({'velmo-host': 'answer', id: calls[0].head[0], ok: true, value: 'Velmo-wallet'});
    deliver({'velmo-host': 'answer', id: calls[2].head[0], ok: false, value: 'bytes'});
    assert.equal(await name, 'Velmo-wallet');
    await assert.rejects(refused, (error) => error === 'Command nope not found');
    await assert.rejects(bytes, (error) => error === 'bytes');
  });

  it('sends the origin the document had at its start, "null" for a sandboxed one', () => {
    const {sandbox, window, posted, split} = webviewContext({origin: 'null'});
    vm.runInContext(script('page_api_webmessage.js'), sandbox);
    sandbox.self.origin = 'https://app.velmo.test';
    window.__VELMO_HOST__.invoke('tts_stop', {});
    assert.equal(split(posted[0]).head[2], 'null');
  });

  it('keeps at most four calls in flight and sends the next as an answer comes', async () => {
    const {sandbox, window, posted, deliver, split} = webviewContext();
    vm.runInContext(script('page_api_webmessage.js'), sandbox);
    const host = window.__VELMO_HOST__;
    const calls = Array.from({length: 6}, (_, i) => host.invoke('tts_stop', {i}));
    assert.equal(posted.length, 4);
    deliver({'velmo-host': 'answer', id: split(posted[0]).head[0], ok: true, value: 0});
    assert.equal(posted.length, 5);
    assert.equal(split(posted[4]).text, '{"i":4}');
    for (let i = 1; i < 6; i++) {
      if (i < posted.length) {
        deliver({'velmo-host': 'answer', id: split(posted[i]).head[0], ok: true, value: i});
      }
    }
    assert.equal(posted.length, 6);
    deliver({'velmo-host': 'answer', id: split(posted[5]).head[0], ok: true, value: 5});
    assert.deepEqual(await Promise.all(calls), [0, 1, 2, 3, 4, 5]);
  });

  it('refuses text over 16 MiB in the page and hands events to the page API', async () => {
    const {sandbox, window, posted, deliver} = webviewContext();
    vm.runInContext(script('page_api_webmessage.js'), sandbox);
    const host = window.__VELMO_HOST__;
    await assert.rejects(host.invoke('velmo_update_chunk', {data: 'x'.repeat(16 * 1024 * 1024)}),
                         (error) => error === 'request body larger than 16 MiB');
    assert.equal(posted.length, 0);
    const seen = [];
    const listening = host.listen('velmo://update-progress', (event) => seen.push(event.payload));
    const id = JSON.parse(posted[0].slice(0, posted[0].indexOf('\n')))[0];
    deliver({'velmo-host': 'answer', id, ok: true, value: 1});
    await listening;
    deliver({'velmo-host': 'event', event: 'velmo://update-progress', payload: {done: 3}});
    assert.deepEqual(seen, [{done: 3}]);
  });

  it('rejects with the permission layer\'s text when the engine will not send', async () => {
    const {sandbox, window} = webviewContext({throws: true});
    vm.runInContext(script('page_api_webmessage.js'), sandbox);
    await assert.rejects(window.__VELMO_HOST__.invoke('tts_speak', {text: 'x'}),
                         (error) => error === 'Command tts_speak not allowed by ACL');
  });
});

describe('the WebView2 frame channel: the event contract over web messages', () => {
  const frameScript = () => `${fs.readFileSync(path.join(__dirname, '..', '..', 'src', 'adaptor',
    'webview2', 'frame_channel.js'), 'utf8')}\n${read('page_api_webmessage.js')}\n);\n`;

  it('takes call events, posts them with the document\'s origin and answers with events',
     async () => {
    const {sandbox, window} = context();
    const posted = [];
    const listeners = [];
    window.chrome = {webview: {
      postMessage: (message) => posted.push(message),
      addEventListener: (type, fn) => listeners.push(fn),
    }};
    Object.assign(sandbox, {chrome: window.chrome, self: {origin: 'https://deep.sub.velmo.test'},
                            btoa, Math, CustomEvent: sandbox.CustomEvent});
    vm.runInContext(frameScript(), sandbox);
    const answers = [];
    window.addEventListener('velmo-host-answer', (event) => answers.push(JSON.parse(event.detail)));
    const call = (detail) => window.dispatchEvent({type: 'velmo-host-call', detail});
    call('[7,"host.app.name"]\n{}');
    call('[8,"velmo_update_chunk","bytes",3]\n');
    call('not a call');
    call({toString: () => '[9,"x"]\n{}'});
    assert.equal(posted.length, 2, 'only the two calls went out');
    const heads = posted.map((m) => JSON.parse(m.slice(0, m.indexOf('\n'))));
    assert.deepEqual(heads.map((h) => h.slice(1)), [
      ['host.app.name', 'https://deep.sub.velmo.test'],
      ['velmo_update_chunk', 'https://deep.sub.velmo.test', 'bytes'],
    ]);
    assert.deepEqual(posted.map((m) => m.slice(m.indexOf('\n') + 1)), ['{}', '']);
    const deliver = (data) => listeners.forEach((fn) => fn({data}));
    deliver({'velmo-host': 'answer', id: heads[1][0], ok: false, value: 'bytes'});
    deliver({'velmo-host': 'answer', id: heads[0][0], ok: true, value: 'Velmo-wallet'});
    await new Promise((resolve) => setTimeout(resolve, 0));
    assert.deepEqual(answers.sort((a, b) => a.id - b.id), [
      {id: 7, ok: true, value: 'Velmo-wallet'},
      {id: 8, ok: false, value: 'bytes'},
    ]);
    // The host's events are the page API's to hand on, not this script's.
    let emitted = 0;
    window.__VELMO_HOST__ = {__emit: () => { emitted++; }};
    deliver({'velmo-host': 'event', event: 'velmo://update-progress', payload: {}});
    assert.equal(emitted, 0);
  });
});
