'use strict';
// What granted pages can make the shell spend, in the real engine: hundreds of concurrent calls
// at the channel's limit from frames on a deep subdomain, bodies far over the limit, JSON of
// every shape the commands do not take, and calls at the limit while the panel goes on making
// small calls, one after another. What a user cares about is checked from outside: every
// call settles, the shell stays up and answers the panel, its peak memory stays within the
// bound the README states, and its main loop keeps answering. Figures go to the test output
// ("bounds figures ...").

const assert = require('node:assert/strict');
const path = require('node:path');
const {describe, it} = require('node:test');
const {useGroup, startShell, waitFor} = require('./harness');
const load = require('./harness/load');
const {freshTraces, closeCleanly, pageScript} = require('./harness/permissions');

const group = useGroup();
const MiB = 1024 * 1024;
const LIMIT = 16 * MiB;
const NAME = {ok: true, value: 'Velmo-wallet'};
const TOO_LARGE = 'request body larger than 16 MiB';
const TOO_MANY_KEYS = 'arguments may have at most 64 keys';
const NOT_FLAT_OVER_4_MIB = 'arguments over 4 MiB must be printable ASCII strings without ' +
  'escapes, numbers, booleans or null';
const BUSY = 'too many calls in flight';
// The README's bound: what the shell's peak resident memory may rise over its idle peak under
// these attacks (KiB).
const PEAK_BOUND = 256 * 1024;
// A call that never leaves the web process may still raise the peak this much (KiB): library
// code run for the first time.
const NOTHING_SENT_TOLERANCE = 4 * 1024;
// A large call's text goes to the shell in pieces of 256 KiB, at most 4 of them on their way at
// once (see the channel's frame script), and the shell takes messages in the order sent: a
// small call of the same web process waits behind a few pieces only. Between the answers of two
// small calls made one after another the shell takes at most twice the window: those on their
// way when the first was sent, and those sent in reply to them.
const PIECE = 256 * 1024;
const PIECES_ON_THEIR_WAY = 4;

function figures(t, name, data) {
  t.diagnostic(`bounds figures ${name}: ${JSON.stringify(data)}`);
}

// Page code: waits at the test's gate `name` (see harness/load.js).
function gate(name) {
  return fetch(`/load/gate?name=${encodeURIComponent(name)}`, {cache: 'no-store'});
}

function pageAtGate(name) {
  return waitFor(() => group.server.requests.some(
    (r) => r.path === '/load/gate' && r.search === `?name=${encodeURIComponent(name)}`),
  {timeout: 30000, what: `the page to wait at its gate ${name}`});
}

// Starts a shell on the panel with `scenarios`, waits at gate "go", and measures the shell's
// peak resident memory from there until the report `kind`. The engine maps a drawing buffer of
// the window's size (RssShmem) when the page is painted, at a time of its own, before or after
// the gate: what the shell's shared memory grew by is left out.
async function measured(t, name, scenarios, kind, timeout = 90000) {
  const traces = freshTraces();
  const gates = load.gates(group.server, 'app.velmo.test');
  for (const [host, script] of Object.entries(scenarios)) {
    group.server.setScenario(host, `${gate.toString()}\n${script}`);
  }
  const shell = startShell('main', traces.shellOptions);
  await shell.window();
  await pageAtGate('go');
  load.resetPeak(shell.pid);
  const idle = load.usage(shell.pid);
  gates.open('go');
  const {data} = await group.server.waitForReport({kind}, timeout);
  const after = load.usage(shell.pid);
  // The engine maps a drawing buffer of the window's size (RssShmem) when the window is
  // painted, at a time of its own; what the calls cost is the shell's private memory.
  const drawing = Math.max(0, after.shmem - idle.shmem);
  const growth = after.hwm - idle.hwm - drawing;
  const sanitized = load.sanitized(shell.pid);
  figures(t, name, {idlePeak: idle.hwm, peak: after.hwm, drawingKiB: drawing, growthKiB: growth,
                    sanitized});
  return {traces, shell, data, growth, sanitized};
}

describe('memory', () => {
  it('300 concurrent calls at the limit from three frames on a deep subdomain all settle, ' +
     'and the shell stays within its bound and keeps answering the panel', async (t) => {
    const frameScript = pageScript(async ({limit, count}) => {
      if (window === top) {
        return;
      }
      const text = `{"data":"${'A'.repeat(limit - 11)}"}`;
      const results = await Promise.all(
        Array.from({length: count}, () => perm.frameCall('host.app.name', text)));
      const tally = {answered: 0, busy: 0, other: []};
      for (const result of results) {
        if (result.ok && result.value === 'Velmo-wallet') {
          tally.answered++;
        } else if (!result.ok && result.error === 'too many calls in flight') {
          tally.busy++;
        } else if (tally.other.length < 3) {
          tally.other.push(result);
        }
      }
      parent.postMessage(tally, '*');
    }, {limit: LIMIT, count: 100});
    const panelScript = pageScript(async () => {
      if (window !== top) {
        return;
      }
      await gate('go');
      const frames = await Promise.all([1, 2, 3].map(
        (i) => perm.frame(`https://deep.sub.velmo.test/probe.html?frame=${i}`, {timeout: 80000})));
      e2e.report('done', {frames, name: await e2e.settle(__VELMO_HOST__.app.getName())});
    });
    const {traces, shell, data, growth, sanitized} = await measured(
      t, 'concurrent calls at the limit',
      {'app.velmo.test': panelScript, 'deep.sub.velmo.test': frameScript}, 'done');
    figures(t, 'concurrent outcomes', data.frames.map((f) => f.data));
    assert.deepEqual(data.name, NAME);
    for (const frame of data.frames) {
      assert.equal(frame.origin, 'https://deep.sub.velmo.test', JSON.stringify(frame));
      const {answered, busy, other} = frame.data;
      assert.deepEqual(other, []);
      assert.equal(answered + busy, 100);
      // The calls the frame's world takes are answered; only those beyond them are refused.
      assert.ok(answered >= 4, `only ${answered} calls were answered`);
    }
    if (!sanitized) {
      assert.ok(growth <= PEAK_BOUND, `the shell's peak rose by ${load.mib(growth)}`);
    }
    await closeCleanly(shell);
    assert.equal(traces.updateFiles(), null);
  });

  it('a 256 MiB call from the panel and from a frame on a deep subdomain is refused before ' +
     'it leaves the page and costs the shell nothing', async (t) => {
    const size = 256 * MiB;
    const frameScript = pageScript(async (size) => {
      if (window === top) {
        return;
      }
      if (location.search.includes('warm=1')) {
        parent.postMessage('warm', '*');
        return;
      }
      const text = `{"data":"${'A'.repeat(size)}"}`;
      parent.postMessage(await perm.frameCall('velmo_update_chunk', text), '*');
    }, size);
    const panelScript = pageScript(async (size) => {
      if (window !== top) {
        return;
      }
      // What a frame and the channel's first use cost is paid before the test measures.
      const host = window.__VELMO_HOST__;
      await perm.frame('https://deep.sub.velmo.test/probe.html?warm=1', {timeout: 10000});
      await host.app.getName();
      // The engine's script heap in the shell settles a while after its first use.
      await e2e.sleep(2000);
      await gate('go');
      const out = {};
      out.panel = await e2e.settle(host.invoke('velmo_update_chunk', {data: 'A'.repeat(size)}));
      out.frame = (await perm.frame('https://deep.sub.velmo.test/probe.html?frame=1',
                                    {timeout: 60000})).data;
      out.name = await e2e.settle(host.app.getName());
      e2e.report('done', out);
    }, size);
    const {traces, shell, data, growth, sanitized} = await measured(
      t, 'calls far over the limit',
      {'app.velmo.test': panelScript, 'deep.sub.velmo.test': frameScript}, 'done');
    assert.deepEqual(data, {panel: {ok: false, error: TOO_LARGE},
                            frame: {ok: false, error: TOO_LARGE}, name: NAME});
    if (!sanitized) {
      assert.ok(growth <= NOTHING_SENT_TOLERANCE, `the shell's peak rose by ${load.mib(growth)}`);
    }
    await closeCleanly(shell);
    assert.equal(traces.updateFiles(), null);
  });
});

describe('shapes and stalls', () => {
  it('JSON at the limit of a shape the commands do not take is refused without being built, ' +
     'and the shell answers small calls all along while it takes calls at the limit',
  async (t) => {
    const panelScript = pageScript(async (limit) => {
      const host = window.__VELMO_HOST__;
      // Round trips of small calls, one after another, until `call` settles.
      const pingWhile = async (call) => {
        let done = false;
        const settled = call.then((value) => { done = true; return value; });
        const trips = [];
        while (!done) {
          const start = performance.now();
          await host.app.getName();
          trips.push(performance.now() - start);
        }
        return {result: await settled, pings: trips.length,
                longestMs: Math.round(Math.max(0, ...trips))};
      };
      const fill = (head, unit, tail) =>
        head + unit.repeat(Math.floor((limit - head.length - tail.length) / unit.length)) + tail;
      const manyKeys = () => {
        const parts = [];
        let size = 2;
        for (let i = 0; size < limit - 16; i++) {
          const part = `"k${i}":0`;
          parts.push(part);
          size += part.length + 1;
        }
        return `{${parts.join(',')}}`;
      };
      const base64 = 'QUJD'.repeat(Math.floor((limit - 11) / 4));
      const texts = {
        arrayOfObjects: fill('[', '{},', '{}]'),
        nestedArrays: `{"a":${'['.repeat((limit - 6) / 2)}${']'.repeat((limit - 6) / 2)}}`,
        manyKeys: manyKeys(),
        flatAtTheLimit: fill('{"data":"', 'A', '"}'),
      };
      await gate('go');
      const out = {};
      for (const [name, text] of Object.entries(texts)) {
        out[name] = await pingWhile(perm.frameCall('host.app.name', text));
        out[name].size = text.length;
      }
      // The page API's own JSON of an array of objects.
      out.apiArray = await pingWhile(e2e.settle(host.invoke('host.app.name', new Array(1000).fill({}))));
      out.begin = await e2e.settle(host.invoke('velmo_update_begin', {filename: 'limit.deb'}));
      out.chunk = await pingWhile(e2e.settle(host.invoke('velmo_update_chunk',
                                                         {data: base64})));
      out.chunk.size = JSON.stringify({data: base64}).length;
      e2e.report('done', out);
    }, LIMIT);
    const {traces, shell, data, growth, sanitized} = await measured(
      t, 'shapes at the limit', {'app.velmo.test': panelScript}, 'done', 100000);
    const trips = Object.fromEntries(Object.entries(data).filter(([, v]) => v.pings !== undefined)
      .map(([name, v]) => [name, {pings: v.pings, longestMs: v.longestMs, size: v.size}]));
    figures(t, 'round trips during calls at the limit', trips);
    // Too long to be read through: the array in the page, the object by the shell, which
    // builds nothing of it.
    assert.deepEqual(data.arrayOfObjects.result, {ok: false, error: NOT_FLAT_OVER_4_MIB});
    assert.deepEqual(data.nestedArrays.result, {ok: false, error: NOT_FLAT_OVER_4_MIB});
    // Refused by the shell's parse at the key beyond the limit.
    assert.deepEqual(data.manyKeys.result, {ok: false, error: TOO_MANY_KEYS});
    // An array has no keys, and the command reads none.
    assert.deepEqual(data.apiArray.result, NAME);
    assert.deepEqual(data.flatAtTheLimit.result, NAME);
    assert.equal(data.flatAtTheLimit.size, LIMIT);
    assert.deepEqual(data.begin, {ok: true, value: path.join(traces.folder, 'limit.deb')});
    const decoded = Math.floor((LIMIT - 11) / 4) * 3;
    assert.deepEqual(data.chunk.result, {ok: true, value: decoded});
    // Small calls were answered all along while the calls at the limit went in pieces, each
    // behind a few pieces only, however long the shell took for a piece.
    for (const name of ['nestedArrays', 'manyKeys', 'flatAtTheLimit', 'chunk']) {
      const {pings, size} = trips[name];
      const pieces = Math.ceil(size / PIECE);
      assert.ok(pieces >= 60, `${name}: ${size} bytes`);
      const least = Math.floor(pieces / (2 * PIECES_ON_THEIR_WAY));
      assert.ok(pings >= least, `${name}: ${pings} small calls answered while its ${pieces} ` +
                `pieces went, not the ${least} that waiting behind a few pieces each allows`);
    }
    if (!sanitized) {
      assert.ok(growth <= PEAK_BOUND, `the shell's peak rose by ${load.mib(growth)}`);
    }
    await closeCleanly(shell);
    assert.deepEqual(traces.updateFiles(), {'limit.deb': decoded});
  });
});
