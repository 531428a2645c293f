'use strict';
// Long runs and load in the real engine: thousands of commands, a thousand speech messages and a
// 200 MiB installer, with the shell's descriptors, memory and child processes read from /proc.
// Figures go to the test output as diagnostics ("load figures ...").

const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const {describe, it} = require('node:test');
const {useGroup, startShell, sleep, waitFor} = require('./harness');
const load = require('./harness/load');

const group = useGroup();
const HOST = 'app.velmo.test';
const MiB = 1024 * 1024;

// What a shell may keep after a run beyond its level before it, in KiB. Its private memory
// (RssAnon: the heap) may settle by a little; the whole resident size also holds library code run
// for the first time and the engine's shared-memory buffers, which grow once and stay mapped.
// Commands in bursts: 2 KiB kept per command would show as 10 MiB over five bursts of 1,000.
const ANON_TOLERANCE = 8 * 1024;
// Commands one at a time: 200 bytes kept per command would show as 2 MiB.
const SEQUENTIAL_TOLERANCE = 2 * 1024;
const RSS_TOLERANCE = 16 * 1024;
// The page's timer ticks every 10 ms. How often it ticks and how long its gaps are depend on
// the machine's load: they are only reported with the figures. A gap this long (1,500 ticks, as
// long as the harness waits for any report) means a hang, which a wait for the page's report
// alone would not show when the page recovers before the wait ends.
const TICK_MS = 10;
const HUNG_GAP_MS = 15000;
const SETTLE_MS = 1000;
// The streaming test's budgets, in pieces of base64 text (KiB). Each piece's text also stays in
// the engine's script heap in the shell (the channel's messages arrive as script values there)
// until the engine collects it: 17 to 25 pieces at the peak, as measured.
const BASE64_PIECE = 1366;
const PIECE_BUDGET = 36;
const RESIDENT_BUDGET = 52;

function figures(t, name, data) {
  t.diagnostic(`load figures ${name}: ${JSON.stringify(data)}`);
}

// Before, right after and after a short settle, without the descriptor lists.
function brief(usage) {
  const {targets, ...rest} = usage;
  return rest;
}

// Asserts that the shell kept no descriptor and (outside ASan) no memory from a run.
function assertBackToLevel(shell, before, settled) {
  assert.deepEqual(load.newDescriptors(before, settled), [],
                   `descriptors left open; before: ${JSON.stringify(before.targets)}`);
  if (load.sanitized(shell.pid)) {
    return;  // ASan keeps freed memory in quarantine; LeakSanitizer checks at exit instead
  }
  // The engine maps its shared-memory buffers (RssShmem) when it needs them, at times of its own:
  // the resident size is compared without them, so that only the shell's own growth counts.
  const ownResident = (usage) => usage.rss - usage.shmem;
  for (const [field, tolerance, read] of [['anon', ANON_TOLERANCE, (u) => u.anon],
                                          ['rss without shmem', RSS_TOLERANCE, ownResident]]) {
    const grown = read(settled) - read(before);
    assert.ok(grown <= tolerance, `${field} memory grew by ${load.mib(grown)} ` +
              `(${load.mib(read(before))} -> ${load.mib(read(settled))})`);
  }
}

// The page went on running its timer: no gap between ticks (or since the last one, when the
// timer is read) as long as a hang.
function assertTimerRan(timer, what) {
  assert.ok(timer.maxGap < HUNG_GAP_MS, `${what}: the page's timer stalled for ${timer.maxGap} ms`);
}

// Page: `count` commands one after another, then `burst` at once, then `bursts` more such bursts,
// which are measured; every tenth is a tts_speak without its text, which the dispatcher rejects
// before it starts anything.
async function commandsPage(p, {ticker, gate}) {
  const host = window.__VELMO_HOST__;
  const call = (i) => (i % 10 === 9 ? host.invoke('tts_speak', {}) :
    host.invoke('tts_available', {}));
  const tally = () => ({resolved: {}, rejected: {}});
  const count = (into, outcome) => {
    const fulfilled = outcome.status === 'fulfilled';
    const key = fulfilled ? JSON.stringify(outcome.value) : String(outcome.reason);
    const side = fulfilled ? into.resolved : into.rejected;
    side[key] = (side[key] || 0) + 1;
  };
  for (let i = 0; i < p.warm; i++) {
    await Promise.allSettled([call(i)]);
  }
  e2e.report('warm', null);
  await gate('run');

  const timer = ticker(p.tick);
  const sequential = {tally: tally(), slowest: 0};
  let started = performance.now();
  for (let i = 0; i < p.count; i++) {
    const t0 = performance.now();
    count(sequential.tally, (await Promise.allSettled([call(i)]))[0]);
    sequential.slowest = Math.max(sequential.slowest, Math.round(performance.now() - t0));
  }
  sequential.ms = Math.round(performance.now() - started);
  sequential.timer = timer.read();
  e2e.report('sequential', null);
  await gate('burst');

  // The first burst brings the allocators to the size that many requests in flight need; the
  // test reads the shell's memory after it, so that the later ones show only what bursts keep.
  await Promise.allSettled(Array.from({length: p.burst}, (_, i) => call(i)));
  e2e.report('first burst', null);
  await gate('measured bursts');
  timer.reset();
  const burst = {tally: tally()};
  started = performance.now();
  for (let b = 0; b < p.bursts; b++) {
    const outcomes = await Promise.allSettled(Array.from({length: p.burst}, (_, i) => call(i)));
    outcomes.forEach((outcome) => count(burst.tally, outcome));
  }
  burst.ms = Math.round(performance.now() - started);
  // The timer keeps running a little after the bursts, so that a stall at their end shows.
  await e2e.sleep(p.tick * 20);
  burst.timer = timer.read();
  timer.stop();
  e2e.report('done', {sequential, burst});
}

// Page: a ping as the panel sends first (the bridge drops speech while its first availability
// probe is outstanding) and `warm` messages; then, once the test has measured, `count` messages
// all at once and a timer watch until the test has seen every speech process end.
async function speechPage(p, {ticker, gate}) {
  await new Promise((resolve) => {
    addEventListener('message', (event) => {
      if (event.data && event.data.type === 'velmo.tts.pong') {
        resolve();
      }
    });
    window.postMessage({type: 'velmo.tts.ping'}, '*');
  });
  const speak = (text) => window.postMessage(
    {type: 'velmo.tts.speak', text, lang: 'en-US', rate: 1.5}, '*');
  for (let i = 0; i < p.warm; i++) {
    speak(`warm ${i}`);
  }
  await gate('speak');
  const timer = ticker(p.tick);
  for (let i = 0; i < p.count; i++) {
    speak(`load ${i}`);
  }
  await gate('spoken');
  e2e.report('timer', timer.read());
  timer.stop();
}

// Page: an installer of `pieces` pieces fetched from the test server and handed to the shell.
async function streamPage(p, {ticker, gate}) {
  const host = window.__VELMO_HOST__;
  const events = [];
  await host.listen('velmo://update-progress', (event) => events.push(event.payload));
  e2e.report('listening', null);
  await gate('stream');
  const timer = ticker(p.tick);
  const started = performance.now();
  const path = await host.invoke('velmo_update_begin', {filename: p.filename, total: p.total});
  const answers = [];
  for (let i = 0; i < p.pieces; i++) {
    const data = await (await fetch(`/load/piece?i=${i}`, {cache: 'no-store'})).text();
    answers.push(await host.invoke('velmo_update_chunk', {data}));
  }
  const ms = Math.round(performance.now() - started);
  // The last events may come after the last answer; the bound only ends a hang.
  const deadline = performance.now() + 60000;
  while (events.length < p.pieces && performance.now() < deadline) {
    await e2e.sleep(20);
  }
  e2e.report('streamed', {path, answers, events, ms, timer: timer.read()});
  timer.stop();
}

// Piece `index` of the test installer: a keystream, so that every piece differs.
function piece(index) {
  const iv = Buffer.alloc(16);
  iv.writeUInt32BE(index, 0);
  const cipher = crypto.createCipheriv('aes-128-ctr', Buffer.alloc(16, 7), iv);
  return Buffer.concat([cipher.update(Buffer.alloc(MiB)), cipher.final()]);
}

async function fileDigest(file) {
  const hash = crypto.createHash('sha256');
  for await (const part of fs.createReadStream(file)) {
    hash.update(part);
  }
  return hash.digest('hex');
}

describe('long runs', () => {
  it('10,000 commands in a row and bursts of 1,000 at once all settle, the page stays ' +
     'responsive and the shell returns to its descriptors and memory', async (t) => {
    // The warm-up is long enough for the engine's script heap in the shell, which holds the
    // channel's messages until it collects them, to reach its own rhythm of collections.
    const params = {warm: 5000, count: 10000, burst: 1000, bursts: 5, tick: TICK_MS};
    const standIns = load.quickStandIns({which: {status: 1, statusFor: {'spd-say': 0}},
                                         'spd-say': {}});
    const gate = load.gates(group.server, HOST);
    group.server.setScenario(HOST, load.loadScenario(commandsPage, params));
    const shell = startShell('main', {path: standIns.path});
    await shell.window();
    await group.server.waitForReport({kind: 'warm'}, 30000);
    const before = load.usage(shell.pid);
    gate.open('run');
    await group.server.waitForReport({kind: 'sequential'}, 120000);
    const sequential = load.usage(shell.pid);
    gate.open('burst');
    await group.server.waitForReport({kind: 'first burst'}, 120000);
    await sleep(SETTLE_MS);
    const beforeBurst = load.usage(shell.pid);
    gate.open('measured bursts');
    const {data} = await group.server.waitForReport({kind: 'done'}, 120000);
    const after = load.usage(shell.pid);
    await sleep(SETTLE_MS);
    const settled = load.usage(shell.pid);
    figures(t, 'commands', {sequential: data.sequential, burst: data.burst, before: brief(before),
                            afterSequential: brief(sequential), beforeBurst: brief(beforeBurst),
                            after: brief(after),
                            settled: brief(settled),
                            sanitized: load.sanitized(shell.pid)});

    for (const [run, n] of [['sequential', params.count],
                            ['burst', params.burst * params.bursts]]) {
      const {resolved, rejected} = data[run].tally;
      assert.deepEqual(resolved, {true: n * 0.9}, run);
      assert.deepEqual(Object.values(rejected), [n * 0.1], `${run}: ${JSON.stringify(rejected)}`);
      assert.match(Object.keys(rejected)[0], /missing required key text/);
      assertTimerRan(data[run].timer, run);
    }
    // tts_available looked once and kept its answer; rejected calls started nothing.
    assert.equal(standIns.calls().length, 1, JSON.stringify(standIns.calls()));
    // Commands one at a time leave the heap as it was, and a burst after the first leaves it
    // as the first did; the whole run leaves no descriptor.
    if (!load.sanitized(shell.pid)) {
      const grown = sequential.anon - before.anon;
      assert.ok(grown <= SEQUENTIAL_TOLERANCE,
                `private memory grew by ${load.mib(grown)} over ${params.count} commands`);
    }
    assert.deepEqual(load.newDescriptors(before, settled), [],
                     `descriptors left open; before: ${JSON.stringify(before.targets)}`);
    assertBackToLevel(shell, beforeBurst, settled);
    assert.deepEqual(await shell.close(), {code: 0, signal: null}, shell.stderr);
  });

  it('1,000 speech messages leave no child process, zombie or descriptor behind', async (t) => {
    const params = {warm: 5, count: 1000, tick: TICK_MS};
    const standIns = load.quickStandIns({which: {status: 1, statusFor: {'spd-say': 0}},
                                         'spd-say': {}});
    const speeches = (prefix) => standIns.calls().filter(
      (c) => c.program === 'spd-say' && c.argv[0] === '-r' && c.argv[5].startsWith(prefix));
    const gate = load.gates(group.server, HOST);
    group.server.setScenario(HOST, load.loadScenario(speechPage, params));
    const shell = startShell('main', {path: standIns.path});
    await shell.window();
    const isStandIn = (p) => p.comm === 'spd-say' || p.comm === 'which';
    await waitFor(() => speeches('warm').length === params.warm,
                  {timeout: 30000, what: 'the warm-up speech'});
    await load.waitForNoProcess(isStandIn, 'the warm-up stand-ins to end');
    // The engine's network and web processes, and the sandbox's bwrap between the shell and the
    // web process; every other child of the shell is one of its own.
    const engine = () => load.descendants(shell.pid)
      .filter((p) => p.comm.startsWith('WebKit') || p.comm === 'bwrap').map((p) => p.pid).sort();
    const engineBefore = engine();
    const before = load.usage(shell.pid);
    const started = Date.now();
    gate.open('speak');

    const spoken = await waitFor(() => {
      const calls = speeches('load');
      return calls.length >= params.count ? calls : null;
    }, {timeout: 240000, what: `${params.count} speaking processes`,
        detail: () => `${speeches('load').length} so far`});
    const ms = Date.now() - started;
    await load.waitForNoProcess(isStandIn, 'the speech stand-ins to end');
    gate.open('spoken');
    const {data: timer} = await group.server.waitForReport({kind: 'timer'});
    const after = load.usage(shell.pid);
    await sleep(SETTLE_MS);
    const settled = load.usage(shell.pid);
    const calls = standIns.calls();
    const byKind = {
      which: calls.filter((c) => c.program === 'which').length,
      cancel: calls.filter((c) => c.program === 'spd-say' && c.argv[0] === '-C').length,
      speak: spoken.length,
    };
    const warm = params.warm;
    figures(t, 'speech', {ms, timer, calls: byKind, before: brief(before), after: brief(after),
                          settled: brief(settled)});

    // Every message spoken once: one lookup each (and the bridge's first probe), one cancel
    // request before each. The shell does not wait for a speaking process, so two of them may
    // record their lines in either order.
    const sorted = (argvs) => argvs.map((argv) => JSON.stringify(argv)).sort();
    assert.deepEqual(sorted(spoken.map((c) => c.argv)), sorted(Array.from({length: params.count},
      (_, i) => ['-r', '50', '-l', 'en', '--', `load ${i}`])));
    assert.deepEqual(byKind, {which: 1 + warm + params.count, cancel: warm + params.count,
                              speak: params.count});
    const zombies = load.allProcesses().filter((p) => p.state === 'Z' &&
                                                      (p.ppid === shell.pid || isStandIn(p)));
    assert.deepEqual(zombies, []);
    assert.deepEqual(load.descendants(shell.pid), load.descendants(shell.pid)
      .filter((p) => engineBefore.includes(p.pid)), 'the shell has children of its own left');
    assert.deepEqual(engine(), engineBefore);
    assertTimerRan(timer, 'speech');
    assertBackToLevel(shell, before, settled);
    assert.deepEqual(await shell.close(), {code: 0, signal: null}, shell.stderr);
  });

  it('a 200 MiB installer in 1 MiB pieces arrives byte for byte with its progress in order, ' +
     'within a few pieces of the shell\'s idle memory', async (t) => {
    const pieces = 200;
    const total = pieces * MiB;
    const params = {pieces, total, filename: 'load-installer.deb', tick: TICK_MS};
    const source = crypto.createHash('sha256');
    for (let i = 0; i < pieces; i++) {
      source.update(piece(i));
    }
    const sourceDigest = source.digest('hex');
    group.server.route(HOST, '/load/piece', (req, res) => {
      const index = Number(new URL(req.url, 'https://x').searchParams.get('i'));
      res.writeHead(200, {'Content-Type': 'text/plain'});
      res.end(piece(index).toString('base64'));
    });
    const gate = load.gates(group.server, HOST);
    group.server.setScenario(HOST, load.loadScenario(streamPage, params));
    const shell = startShell('main');
    await shell.window();
    await group.server.waitForReport({kind: 'listening'}, 30000);
    const web = load.webProcess(shell.pid);
    const idle = load.usage(shell.pid);
    const webIdle = web && load.usage(web.pid);
    load.resetPeak(shell.pid);
    const idlePeak = load.usage(shell.pid).hwm;
    if (web) {
      load.resetPeak(web.pid);
    }
    const anonSampler = load.sampleAnon(shell.pid);
    gate.open('stream');
    const {data} = await group.server.waitForReport({kind: 'streamed'}, 240000);
    const anonPeak = anonSampler.stop();
    const after = load.usage(shell.pid);
    const webAfter = web && load.usage(web.pid);
    await sleep(SETTLE_MS);
    const settled = load.usage(shell.pid);
    const file = path.join(process.env.TMPDIR, 'velmo-update', params.filename);
    const digest = await fileDigest(file);
    const peakGrowth = after.hwm - idlePeak;
    const anonGrowth = anonPeak - idle.anon;
    figures(t, 'stream', {ms: data.ms, timer: data.timer, events: data.events.length,
                          idle: brief(idle), idlePeak, after: brief(after),
                          settled: brief(settled), peakGrowthKiB: peakGrowth, anonPeak,
                          anonGrowthKiB: anonGrowth,
                          web: web && {idle: brief(webIdle), after: brief(webAfter)},
                          sanitized: load.sanitized(shell.pid)});

    assert.equal(data.path, file);
    assert.equal(fs.statSync(file).size, total);
    assert.equal(digest, sourceDigest, 'the Installer file differs from the source');
    const expected = Array.from({length: pieces}, (_, i) => (i + 1) * MiB);
    assert.deepEqual(data.answers, expected);
    assert.deepEqual(data.events, expected.map((received) => ({
      received, total, percent: Math.round(received / total * 100)})));
    assertTimerRan(data.timer, 'streaming');
    // The download in progress holds its Installer file open, so that no file made later can
    // pass for it; nothing else is left open.
    assert.deepEqual(load.newDescriptors(idle, settled), [fs.realpathSync(file)]);
    if (!load.sanitized(shell.pid)) {
      // A piece is 1.33 MiB of base64 text. The shell holds it as the engine's script value
      // until the engine collects it, as the engine's UTF-8 copy, as the call's text, as the
      // argument, and decoded (1 MiB): about 6 pieces at once, plus the script heap's
      // uncollected ones and what the allocator keeps.
      assert.ok(anonGrowth <= PIECE_BUDGET * BASE64_PIECE,
                `private memory peaked ${load.mib(anonGrowth)} over ${load.mib(idle.anon)}`);
      // The whole resident peak adds the engine's shared-memory buffers that carry the bodies
      // and library code run for the first time; still far below one installer.
      assert.ok(peakGrowth <= RESIDENT_BUDGET * BASE64_PIECE,
                `peak resident memory rose by ${load.mib(peakGrowth)} over ${load.mib(idlePeak)}`);
    }
    assert.deepEqual(await shell.close(), {code: 0, signal: null}, shell.stderr);
  });
});
