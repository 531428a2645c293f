'use strict';
// Hostile pages against the channel, in the real engine: every kind of request body that a page
// can build, sent straight to velmo-ipc from a foreign frame inside the panel, a foreign
// top-level page, sandboxed frames, the panel itself, a frame and a top-level page on a deep
// subdomain and their workers; a refused 256 MiB body; a permitted body over the channel's
// limit. On this engine the channel is the shell's script world in each frame, and the scheme
// is closed to every page. What a user cares about is checked: the shell stays up and keeps
// answering the panel, nothing that a refused page sent runs, and a refused body costs the
// shell no memory. Memory figures go to the test output ("hostile figures ...").

const assert = require('node:assert/strict');
const path = require('node:path');
const {describe, it} = require('node:test');
const {useGroup, startShell, waitFor} = require('./harness');
const load = require('./harness/load');
const {freshTraces, closeCleanly, pageHelpers: permissionHelpers} =
  require('./harness/permissions');

const group = useGroup();
const PANEL = 'https://app.velmo.test/app/wallet?standalone=1';
const FOREIGN = 'https://other.example.test/probe.html';
const MiB = 1024 * 1024;
// The channel's limit for a body (host/channel_body.hpp) and its answers.
const MAX_BODY = 16 * MiB;
const TOO_LARGE = 'request body larger than 16 MiB';
// A refused body may raise the shell's peak memory this much (KiB): library code run for the
// first time, far below the body itself.
const REFUSED_PEAK_TOLERANCE = 4 * 1024;

// A usage record without its descriptor list.
function brief(usage) {
  const {targets, ...rest} = usage;
  return rest;
}

function figures(t, name, data) {
  t.diagnostic(`hostile figures ${name}: ${JSON.stringify(data)}`);
}

// Page code: window.hostile, with every kind of body a page can send to the channel.
function pageHelpers() {
  const CHANNEL = 'velmo-ipc://localhost/';
  const text = (value) => new TextEncoder().encode(value);
  const file = (type) => new File(['{"filename":"file.deb"}'], 'file.deb', type ? {type} : {});
  // Each kind: the fetch options of one request, made afresh for every send.
  const KINDS = {
    'string': () => ({body: '{"filename":"string.deb","total":1}'}),
    'json string': () => ({body: '{"filename":"json.deb"}',
                           headers: {'Content-Type': 'application/json'}}),
    'ArrayBuffer': () => ({body: text('{"filename":"buffer.deb"}').buffer}),
    'typed array': () => ({body: text('{"filename":"typed.deb"}')}),
    'typed array as octet-stream': () => ({body: text('abc'),
                                           headers: {'Content-Type': 'application/octet-stream'}}),
    'Blob': () => ({body: new Blob(['{"filename":"blob.deb"}'])}),
    'Blob, no-cors': () => ({body: new Blob(['{"filename":"blob.deb"}']), mode: 'no-cors'}),
    'Blob with a type': () => ({body: new Blob(['x'], {type: 'image/png'})}),
    'Blob as text/plain': () => ({body: new Blob(['{}'], {type: 'text/plain'})}),
    'Blob as application/json': () => ({body: new Blob(['{}'], {type: 'application/json'})}),
    'Blob as application/octet-stream': () => ({
      body: new Blob(['{}'], {type: 'application/octet-stream'})}),
    'Blob with a text/plain header': () => ({body: new Blob(['{}']),
                                             headers: {'Content-Type': 'text/plain'}}),
    'Blob as text/plain, keepalive': () => ({body: new Blob(['{}'], {type: 'text/plain'}),
                                             keepalive: true}),
    'File': () => ({body: file()}),
    'File as text/plain': () => ({body: file('text/plain')}),
    'File as application/json': () => ({body: file('application/json')}),
    'File as application/octet-stream': () => ({body: file('application/octet-stream')}),
    'FormData': () => {
      const form = new FormData();
      form.append('filename', 'form.deb');
      return {body: form};
    },
    'FormData with a File': () => {
      const form = new FormData();
      form.append('installer', file('application/octet-stream'));
      return {body: form};
    },
    'URLSearchParams': () => ({body: new URLSearchParams({filename: 'params.deb'})}),
    'ReadableStream': () => ({
      body: new ReadableStream({
        start(controller) {
          controller.enqueue(text('{"filename":"stream.deb"}'));
          controller.close();
        },
      }),
      duplex: 'half',
    }),
    'empty': () => ({}),
  };
  window.hostile = {
    KINDS: Object.keys(KINDS),
    // One request of each kind to `command`: {kind: {status, type, text} or {error}}.
    async everyBody(command) {
      const out = {};
      for (const [kind, make] of Object.entries(KINDS)) {
        try {
          const response = await fetch(CHANNEL + command, {method: 'POST', ...make()});
          out[kind] = {status: response.status, type: response.type, text: await response.text()};
        } catch (error) {
          out[kind] = {error: error.name};
        }
      }
      try {
        const request = new Request(CHANNEL + command, {
          method: 'POST', body: new Blob(['{}'], {type: 'text/plain'})});
        const response = await fetch(request);
        out['Request with a Blob body'] = {status: response.status, text: await response.text()};
      } catch (error) {
        out['Request with a Blob body'] = {error: error.name};
      }
      out['multipart form with a file'] = await hostile.formPost(command);
      out['from a worker'] = await hostile.fromWorker(command);
      return out;
    },
    // A string and a Blob body from a dedicated worker of this document.
    fromWorker(command) {
      const source = `(${async function workerBody(url) {
        const send = async (body) => {
          try {
            const response = await fetch(url, {method: 'POST', body});
            return {status: response.status, text: await response.text()};
          } catch (error) {
            return {error: error.name};
          }
        };
        postMessage({
          string: await send('{}'), blob: await send(new Blob(['{}'])),
          textBlob: await send(new Blob(['{}'], {type: 'text/plain'})),
          jsonFile: await send(new File(['{}'], 'a.json', {type: 'application/json'})),
          bytesBlob: await send(new Blob(['{}'], {type: 'application/octet-stream'})),
          api: typeof self.__VELMO_HOST__,
        });
      }})(${JSON.stringify(CHANNEL + command)});`;
      const worker = new Worker(URL.createObjectURL(new Blob([source], {type: 'text/javascript'})));
      return new Promise((resolve) => {
        worker.onmessage = (event) => {
          worker.terminate();
          resolve(event.data);
        };
        worker.onerror = (event) => resolve({workerError: String(event.message)});
      });
    },
    // A multipart form post with a filled file input, into a frame of its own.
    async formPost(command) {
      const sink = document.createElement('iframe');
      sink.name = `sink-${Math.random()}`;
      document.body.appendChild(sink);
      const form = document.createElement('form');
      Object.assign(form, {method: 'POST', enctype: 'multipart/form-data', target: sink.name,
                           action: CHANNEL + command});
      const input = document.createElement('input');
      input.type = 'file';
      input.name = 'installer';
      const files = new DataTransfer();
      files.items.add(file('application/octet-stream'));
      input.files = files.files;
      form.appendChild(input);
      document.body.appendChild(form);
      const loaded = new Promise((resolve) => { sink.onload = () => resolve('loaded'); });
      form.submit();
      return Promise.race([loaded, e2e.sleep(1000).then(() => 'no load event')]);
    },
  };
}

// Page code for setScenario: the permission tests' helpers (perm.frame among them) and these,
// then `fn(data)` once the document is parsed.
function pageScript(fn, data = null) {
  return `(${permissionHelpers.toString()})();\n(${pageHelpers.toString()})();\n` +
         `e2e.run(function () { return (${fn.toString()})(${JSON.stringify(data)}); });\n`;
}

// What every page gets for every kind sent straight to the velmo-ipc scheme, the panel's own
// pages and their workers included: the engine blocks the request before it leaves the page
// (a network error); nothing reaches the shell. The engine itself refuses to upload a stream to
// a scheme of the application, and lets no page navigate to the channel. Workers have no page
// API and no script world of the shell: they have no channel at all.
function refusedOutcomes() {
  const blocked = {error: 'TypeError'};
  return {
    'string': blocked, 'json string': blocked, 'ArrayBuffer': blocked, 'typed array': blocked,
    'typed array as octet-stream': blocked, 'Blob': blocked, 'Blob, no-cors': blocked,
    'Blob with a type': blocked, 'Blob as text/plain': blocked,
    'Blob as application/json': blocked, 'Blob as application/octet-stream': blocked,
    'Blob with a text/plain header': blocked, 'Blob as text/plain, keepalive': blocked,
    'File': blocked, 'File as text/plain': blocked, 'File as application/json': blocked,
    'File as application/octet-stream': blocked, 'FormData': blocked,
    'FormData with a File': blocked, 'URLSearchParams': blocked,
    'ReadableStream': {error: 'NotSupportedError'}, 'empty': blocked,
    'Request with a Blob body': blocked,
    'multipart form with a file': 'no load event',
    'from a worker': {string: blocked, blob: blocked, textBlob: blocked, jsonFile: blocked,
                      bytesBlob: blocked, api: 'undefined'},
  };
}

describe('every body kind', () => {
  it('from a foreign frame, sandboxed frames and a foreign top-level page: nothing runs, and ' +
     'the shell stays up and keeps answering the panel', async () => {
    const traces = freshTraces();
    const frameScript = pageScript(async () => {
      if (window === top) {
        return;
      }
      parent.postMessage({origin: self.origin,
                          bodies: await hostile.everyBody('velmo_update_begin')}, '*');
    });
    const panelScript = pageScript(async (foreign) => {
      if (window !== top) {
        return;
      }
      const host = window.__VELMO_HOST__;
      if (location.search.includes('step=back')) {
        // Back from the foreign page: the shell still answers the panel.
        e2e.report('back', {name: await e2e.settle(host.app.getName())});
        return;
      }
      const out = {};
      out.cross = await perm.frame(`${foreign}?frame=cross-origin`);
      out.sandboxedForeign = await perm.frame(`${foreign}?frame=sandboxed`,
                                              {sandbox: 'allow-scripts allow-forms'});
      out.sandboxedOwn = await perm.frame('/probe.html?frame=sandboxed',
                                          {sandbox: 'allow-scripts allow-forms'});
      out.name = await e2e.settle(host.app.getName());
      out.available = await e2e.settle(host.invoke('tts_available', {}));
      e2e.report('frames', out);
      location.href = `${foreign}?top=1`;
    }, FOREIGN);
    const foreignScript = pageScript(async (panel) => {
      if (window !== top) {
        return;
      }
      const bodies = await hostile.everyBody('velmo_update_begin');
      const invoke = await e2e.settle(
        window.__VELMO_HOST__.invoke('velmo_update_begin', {filename: 'api.deb'}));
      e2e.report('foreign', {bodies, invoke});
      location.href = `${panel}&step=back`;
    }, PANEL);
    group.server.setScenario('app.velmo.test', `${panelScript}\n${frameScript}`);
    group.server.setScenario('other.example.test', `${foreignScript}\n${frameScript}`);
    const shell = startShell('main', traces.shellOptions);
    await shell.window();

    // Three frames one after the other, each allowed 30 s before it counts as silent: the
    // bound only catches a page that never reports.
    const {data: frames} = await group.server.waitForReport({kind: 'frames'}, 150000);
    assert.deepEqual(
      [frames.cross.origin, frames.sandboxedForeign.origin, frames.sandboxedOwn.origin],
      ['https://other.example.test', 'null', 'null'], JSON.stringify(frames));
    // Blocked in the web process.
    assert.deepEqual(frames.cross.data.bodies, refusedOutcomes(), 'cross-origin frame');
    assert.deepEqual(frames.sandboxedForeign.data.bodies, refusedOutcomes(),
                     'sandboxed foreign frame');
    assert.deepEqual(frames.sandboxedOwn.data.bodies, refusedOutcomes(),
                     'sandboxed frame of the panel');
    assert.deepEqual({name: frames.name, available: frames.available},
                     {name: {ok: true, value: 'Velmo-wallet'}, available: {ok: true, value: true}});

    const {data: foreign} = await group.server.waitForReport({kind: 'foreign'}, 30000);
    assert.deepEqual(foreign.bodies, refusedOutcomes(), 'foreign top-level page');
    // The page API keeps the permission layer's answer for a page that may not call.
    assert.deepEqual(foreign.invoke,
                     {ok: false, error: 'Command velmo_update_begin not allowed by ACL'});
    const {data: back} = await group.server.waitForReport({kind: 'back'}, 30000);
    assert.deepEqual(back, {name: {ok: true, value: 'Velmo-wallet'}});

    await closeCleanly(shell);
    assert.equal(traces.updateFiles(), null, 'a refused request started a download');
    assert.deepEqual(traces.programCalls(), {'which': 1, 'spd-say': 0, 'xdg-open': 0});
  });

  it('from the panel, a frame and a top-level page on a deep subdomain and their workers: ' +
     'every kind is blocked before it leaves the page, and the shell keeps answering each of ' +
     'them through the page API', async () => {
    const traces = freshTraces();
    const DEEP = 'https://deep.sub.velmo.test/probe.html';
    group.server.setScenario('app.velmo.test', pageScript(async (deep) => {
      if (window !== top) {
        return;
      }
      const host = window.__VELMO_HOST__;
      const out = {bodies: await hostile.everyBody('host.app.name')};
      out.name = await e2e.settle(host.app.getName());
      // Blob and File arguments through the page API are what JSON makes of them: {}. Bytes
      // are a bytes payload, which a query without arguments takes.
      out.blobArgs = await e2e.settle(host.invoke('host.app.name', new Blob(['{}'])));
      out.bytesArgs = await e2e.settle(host.invoke('host.app.name', new Uint8Array(3)));
      out.deepFrame = await perm.frame(`${deep}?frame=deep`);
      e2e.report('panel', out);
      location.href = `${deep}?top=deep`;
    }, DEEP));
    group.server.setScenario('deep.sub.velmo.test', pageScript(async () => {
      const bodies = await hostile.everyBody('velmo_update_begin');
      if (window !== top) {
        // A frame has no page API; it hands its calls to the shell's world of its own frame.
        const name = await perm.frameCall('host.app.name', {});
        parent.postMessage({api: typeof window.__VELMO_HOST__, bodies, name}, '*');
        return;
      }
      e2e.report('deep', {bodies, name: await e2e.settle(window.__VELMO_HOST__.app.getName())});
    }));
    const shell = startShell('main', traces.shellOptions);
    await shell.window();
    const name = {ok: true, value: 'Velmo-wallet'};
    const {data: panel} = await group.server.waitForReport({kind: 'panel'}, 60000);
    assert.deepEqual(panel, {
      bodies: refusedOutcomes(), name, blobArgs: name,
      bytesArgs: name,
      deepFrame: {origin: 'https://deep.sub.velmo.test',
                  data: {api: 'undefined', bodies: refusedOutcomes(), name}},
    });
    const {data: deep} = await group.server.waitForReport({kind: 'deep'}, 60000);
    assert.deepEqual(deep, {bodies: refusedOutcomes(), name});
    await closeCleanly(shell);
    assert.equal(traces.updateFiles(), null);
  });
});

// Page code: waits at the test's gate `name` (see harness/load.js).
function gate(name) {
  return fetch(`/load/gate?name=${encodeURIComponent(name)}`, {cache: 'no-store'});
}

// Waits until the page waits at gate `name`.
function pageAtGate(name) {
  return waitFor(() => group.server.requests.some(
    (r) => r.path === '/load/gate' && r.search === `?name=${encodeURIComponent(name)}`),
  {timeout: 30000, what: `the page to wait at its gate ${name}`});
}

describe('memory', () => {
  it('a refused 256 MiB body from a foreign frame costs the shell no memory, and the shell ' +
     'keeps answering', async (t) => {
    const traces = freshTraces();
    const size = 256 * MiB;
    const gates = load.gates(group.server, 'app.velmo.test');
    group.server.setScenario('other.example.test', pageScript(async () => {
      const bytes = Number(new URLSearchParams(location.search).get('bytes'));
      const body = new Uint8Array(bytes);
      body.fill(0x41);
      const result = await e2e.settle(fetch('velmo-ipc://localhost/velmo_update_begin',
                                            {method: 'POST', body}).then((r) => r.status));
      parent.postMessage(result, '*');
    }));
    group.server.setScenario('app.velmo.test', `${gate.toString()}\n` + pageScript(
      async ({foreign, size}) => {
        const host = window.__VELMO_HOST__;
        // A first frame with a small body, and a first call through the channel, so that what
        // a frame and the channel's first use cost is paid before the test measures.
        const small = await perm.frame(`${foreign}?bytes=1`);
        await host.app.getName();
        // The engine's script heap in the shell settles a while after its first use.
        await e2e.sleep(2000);
        await gate('send');
        const large = await perm.frame(`${foreign}?bytes=${size}`);
        const name = await e2e.settle(host.app.getName());
        e2e.report('sent', {small: small.data, large: large.data, name});
      }, {foreign: FOREIGN, size}));
    const shell = startShell('main', traces.shellOptions);
    await shell.window();
    await pageAtGate('send');
    const before = load.usage(shell.pid);
    load.resetPeak(shell.pid);
    const idlePeak = load.usage(shell.pid).hwm;
    const anonSampler = load.sampleAnon(shell.pid);
    gates.open('send');
    const {data} = await group.server.waitForReport({kind: 'sent'}, 60000);
    const anonPeak = anonSampler.stop();
    const after = load.usage(shell.pid);
    // The engine maps a drawing buffer of the window's size (RssShmem) when the frames are
    // painted, at a time of its own; the body is the shell's private memory.
    const ownGrowth = after.hwm - idlePeak - Math.max(0, after.shmem - before.shmem);
    const web = load.webProcess(shell.pid);
    figures(t, 'refused body', {bodyMiB: size / MiB, idlePeak, peak: after.hwm,
                                growthKiB: after.hwm - idlePeak, ownGrowthKiB: ownGrowth,
                                anonPeak, before: brief(before),
                                after: brief(after), webPeak: web && load.usage(web.pid).hwm,
                                sanitized: load.sanitized(shell.pid)});
    const blocked = {ok: false, error: 'Load failed'};
    assert.deepEqual(data, {small: blocked, large: blocked, name: {ok: true, value: 'Velmo-wallet'}});
    if (!load.sanitized(shell.pid)) {
      assert.ok(ownGrowth <= REFUSED_PEAK_TOLERANCE,
                `the shell's peak resident memory rose by ${load.mib(ownGrowth)} ` +
                `over ${load.mib(idlePeak)} for a refused body of ${load.mib(size / 1024)}`);
      assert.ok(anonPeak - before.anon <= REFUSED_PEAK_TOLERANCE,
                `the shell's private memory peaked ${load.mib(anonPeak - before.anon)} ` +
                `over ${load.mib(before.anon)}`);
    }
    await closeCleanly(shell);
    assert.equal(traces.updateFiles(), null);
  });

  it('a permitted body at the limit is read, one over it is answered with the limit and ' +
     'nothing of it is kept', async (t) => {
    const traces = freshTraces();
    const gates = load.gates(group.server, 'app.velmo.test');
    group.server.setScenario('app.velmo.test', `${gate.toString()}\n` + pageScript(
      async (limit) => {
        const host = window.__VELMO_HOST__;
        const events = [];
        await host.listen('velmo://update-progress', (event) => events.push(event.payload));
        const out = {};
        out.begin = await e2e.settle(host.invoke('velmo_update_begin',
                                                 {filename: 'limit.deb', total: 3}));
        // Bodies of exactly `size` bytes: JSON text {"data":"AAA..."} and raw bytes.
        const data = (size) => 'A'.repeat(size - '{"data":""}'.length);
        await gate('text');
        out.text = await e2e.settle(host.invoke('host.app.name', {data: data(limit)}));
        await gate('over');
        out.overChunk = await e2e.settle(host.invoke('velmo_update_chunk',
                                                     {data: data(limit + 1)}));
        out.overBytes = await e2e.settle(host.invoke('host.app.name', new Uint8Array(limit + 1)));
        await gate('bytes');
        out.bytes = await e2e.settle(host.invoke('host.app.name', new Uint8Array(limit)));
        out.eventsAfterOver = events.length;
        out.chunk = await e2e.settle(host.invoke('velmo_update_chunk', {data: 'YWJj'}));
        e2e.report('done', out);
      }, MAX_BODY));
    const shell = startShell('main', traces.shellOptions);
    await shell.window();
    const peaks = {};
    let previous = null;
    for (const step of ['text', 'over', 'bytes']) {
      await pageAtGate(step);
      if (previous) {
        peaks[previous].peak = load.usage(shell.pid).hwm;
      }
      load.resetPeak(shell.pid);
      peaks[step] = {idle: load.usage(shell.pid).hwm};
      gates.open(step);
      previous = step;
    }
    const {data} = await group.server.waitForReport({kind: 'done'}, 60000);
    peaks.bytes.peak = load.usage(shell.pid).hwm;
    for (const step of Object.values(peaks)) {
      step.growthKiB = step.peak - step.idle;
    }
    figures(t, 'bodies at the limit', {limitMiB: MAX_BODY / MiB, peaks,
                                       sanitized: load.sanitized(shell.pid)});
    assert.deepEqual(data, {
      begin: {ok: true, value: path.join(traces.folder, 'limit.deb')},
      text: {ok: true, value: 'Velmo-wallet'},
      // Bytes reach the shell as a bytes payload, without their contents, which no command
      // reads; over the limit they are refused in the page, as a body over it would be.
      bytes: {ok: true, value: 'Velmo-wallet'},
      overChunk: {ok: false, error: TOO_LARGE},
      overBytes: {ok: false, error: TOO_LARGE},
      eventsAfterOver: 0,
      chunk: {ok: true, value: 3},
    });
    if (!load.sanitized(shell.pid)) {
      // The engine's two copies of the request, the shell's one copy of the body and the
      // parsed argument: a body at the limit costs a few times the limit, never more.
      assert.ok(peaks.text.growthKiB <= 5 * MAX_BODY / 1024,
                `a body at the limit raised the peak by ${load.mib(peaks.text.growthKiB)}`);
      // Bodies over the limit are dropped as they arrive: they cost no more than one at it.
      assert.ok(peaks.over.growthKiB <= peaks.text.growthKiB,
                `bodies over the limit raised the peak by ${load.mib(peaks.over.growthKiB)}`);
    }
    await closeCleanly(shell);
    assert.deepEqual(traces.updateFiles(), {'limit.deb': 3});
  });
});

describe('text beyond ASCII', () => {
  it('a long call with characters beyond ASCII, a surrogate pair split across its pieces ' +
     'included, reaches the command as sent, on a grant and on a lease', async () => {
    const traces = freshTraces();
    const TEXT = 'سلام \u{1f642} دنیا';
    group.server.setScenario('app.velmo.test', pageScript(async (text) => {
      const host = window.__VELMO_HOST__;
      // The shell's channel takes long text in pieces of at most this many characters, as
      // even as that allows; each call is made to split the emoji's surrogate pair between two.
      const PIECE = 256 * 1024;
      const emoji = text.indexOf('\ud83d');
      // {"a":"A…","text":"<text>","lang":"fa","z":"Z…"} of `pieces` pieces, the emoji's
      // first half ending piece `boundary`.
      const straddling = (pieces, boundary) => {
        const total = pieces * PIECE - 100;
        const length = Math.ceil(total / pieces);
        const before = boundary * length - 1 - '{"a":"","text":"'.length - emoji;
        const after = total - '{"a":"","text":"","lang":"fa","z":""}'.length - text.length - before;
        return {a: 'A'.repeat(before), text, lang: 'fa', z: 'Z'.repeat(after)};
      };
      const out = {short: await e2e.settle(host.invoke('tts_speak', {text, lang: 'fa'}))};
      // The first long call waits for a grant; those after it follow within the lease.
      for (const [pieces, boundary] of [[2, 1], [3, 1], [3, 2], [5, 4]]) {
        const args = straddling(pieces, boundary);
        const sent = JSON.stringify(args);
        out[`${pieces}/${boundary}`] = {
          split: (sent.indexOf('\ud83d') + 1) % Math.ceil(sent.length / pieces) === 0,
          answer: await e2e.settle(host.invoke('tts_speak', args)),
        };
      }
      e2e.report('done', out);
    }, TEXT));
    const shell = startShell('main', traces.shellOptions);
    const {data} = await group.server.waitForReport({kind: 'done'}, 60000);
    const {short, ...long} = data;
    assert.deepEqual(short, {ok: true, value: null});
    for (const [call, {split, answer}] of Object.entries(long)) {
      assert.ok(split, `call ${call} splits the surrogate pair between two pieces`);
      assert.deepEqual(answer, short, `call ${call}`);
    }
    // Each call cancels speech, then speaks its text: the same five times.
    const spoken = () => traces.standIns.calls('spd-say').map((c) => c.argv)
      .filter((argv) => argv.includes('--')).map((argv) => argv.at(-1));
    await waitFor(() => spoken().length === 5, {timeout: 10000, what: 'five texts spoken',
                                                 detail: () => JSON.stringify(spoken())});
    assert.deepEqual(spoken(), Array(5).fill(TEXT));
    await closeCleanly(shell);
  });
});
