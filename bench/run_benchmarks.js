'use strict';
// `make bench`: every measurement in one run, inside the end-to-end harness's private
// namespace (run through tests/e2e/harness/in-namespace.sh), each beside its reference so that
// the machine's noise cancels; prints one Markdown table and writes it to VELMO_BENCH_RESULTS.
// Medians throughout; nothing here is a pass or fail.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {startServer} = require('../tests/e2e/harness/server');
const {startSessionBus} = require('../tests/e2e/harness/session-bus');
const gbench = require('./lib/gbench');
const throughput = require('./lib/throughput');
const startup = require('./lib/startup');
const speech = require('./lib/speech');
const speechAudio = require('./lib/speech_audio');
const chromium = require('./lib/chromium');
const breakdown = require('./lib/breakdown');
const chart = require('./lib/chart');
const {strippedSize, configInstructions} = require('./lib/static');
const t = require('./lib/table');
const phases = require('./lib/phases');
const {median, quantile} = require('./lib/stats');

const env = (name) => {
  const value = process.env[name];
  if (value === undefined) {
    throw new Error(`${name} is not set: run the benchmarks with \`make bench\``);
  }
  return value;
};

const begun = Date.now();
function log(message) {
  const seconds = ((Date.now() - begun) / 1000).toFixed(1);
  process.stderr.write(`bench [${seconds} s]: ${message}\n`);
}

// A directory on PATH whose spd-say is the compiled stand-in (for the spawn benchmarks).
function speechPath() {
  const dir = fs.mkdtempSync(path.join(process.env.VELMO_E2E_TMP, 'spawn-'));
  fs.copyFileSync(env('VELMO_BENCH_SPEECH_STAND_IN'), path.join(dir, 'spd-say'));
  fs.chmodSync(path.join(dir, 'spd-say'), 0o755);
  return `${dir}:${process.env.PATH}`;
}

async function main() {
  const started = Date.now();
  log(`load average (1, 5, 15 min): ${os.loadavg().map((l) => l.toFixed(1)).join(', ')}`);
  const rows = [];

  log('decoder, sanitizer and the update path without the engine (Google Benchmark)');
  const update = await gbench.run(env('VELMO_BENCH_UPDATE'));
  log('configuration and process starts (Google Benchmark)');
  const shellBench = await gbench.run(env('VELMO_BENCH_SHELL_BENCH'), {
    env: {...process.env, PATH: speechPath(), VELMO_BENCH_SPEECH_LOG: '/dev/null'},
  });
  const u = (name) => update.medians.get(name);
  const s = (name) => shellBench.medians.get(name);

  // A session bus, as on a desktop, for every program measured from here on: the namespace
  // has none of its own, and without one the engine skips its D-Bus proxy for the sandbox and
  // the toolkit tries to start a bus at every start.
  const bus = await startSessionBus();
  process.env.DBUS_SESSION_BUS_ADDRESS = bus.address;
  log(`session bus at ${bus.address}`);
  const server = await startServer();
  let engine;
  let peer;
  let start;
  let spoken;
  let heard;
  const peerAvailable = chromium.available();
  try {
    log('update throughput through the engine');
    engine = await throughput.measure({server, shellBinary: env('VELMO_BENCH_SINK')});
    if (peerAvailable) {
      log('Chromium\'s app window: fetch upload of the same pieces');
      peer = await throughput.measurePeer({server, launch: chromium.launch, stop: async (p) => {
        chromium.killAll(p.pid);
        await p.exited.catch(() => {});
      }});
    } else {
      log(`no ${chromium.BINARY}: no peer rows (make bench installs Debian's chromium)`);
    }
    log('start-up and memory against MiniBrowser and Chromium, and the start-up breakdown');
    start = await startup.measure({server, shellBinary: env('VELMO_BENCH_PANEL'),
                                   miniBrowser: process.env.VELMO_BENCH_MINIBROWSER,
                                   mapWatch: env('VELMO_BENCH_MAP_WATCH'),
                                   chromium: peerAvailable ? chromium : undefined,
                                   extra: breakdown.subjects(env('VELMO_BENCH_PANEL'),
                                                             env('VELMO_BENCH_STARTUP_PROBE'))});
    log('speech latency');
    spoken = await speech.measure({server, shellBinary: env('VELMO_BENCH_PANEL'),
                                   standIn: env('VELMO_BENCH_SPEECH_STAND_IN')});
    log('speech latency to the first audio sample, with the real speech chain');
    heard = await speechAudio.measure({server, shellBinary: env('VELMO_BENCH_PANEL')});
  } finally {
    await server.close();
    await bus.stop();
  }

  // 1. Update throughput.
  for (const {size, chunk, sink} of engine.bySize) {
    rows.push({what: `Update through the engine, ${t.size(size)} pieces (installer bytes/s)`,
               shell: t.rate(chunk), reference: `${t.rate(sink)} bare channel`,
               ratio: t.percent(chunk / sink), aim: size === 1 << 20 ? '≥ 90 %' : ''});
  }
  for (const {size, fetch} of peer?.bySize ?? []) {
    const {chunk} = engine.bySize.find((e) => e.size === size);
    rows.push({what: `Update, ${t.size(size)} pieces: the shell vs Chromium's app window ` +
                     '(fetch POST to a local https endpoint that decodes and appends)',
               shell: t.rate(chunk), reference: `${t.rate(fetch)} Chromium fetch`,
               ratio: t.percent(chunk / fetch), aim: '≥ 100 %'});
  }
  for (const {size, fetch, bare} of peer?.bySize ?? []) {
    rows.push({what: `Chromium's fetch upload, ${t.size(size)} pieces: to the decoding endpoint ` +
                     'vs to one that only reads the body (the endpoint\'s share)',
               shell: t.rate(fetch), reference: `${t.rate(bare)} reading only`,
               ratio: t.percent(fetch / bare)});
  }
  for (const {size, sink, bytes} of engine.bySize) {
    rows.push({what: `Bare channel, ${t.size(size)} pieces: JSON body vs the same text as a ` +
                     'bytes body (no JSON parse)',
               shell: t.rate(sink), reference: `${t.rate(bytes)} bytes body`,
               ratio: t.percent(sink / bytes)});
  }
  for (const {size, chunk} of engine.bySize) {
    const floor = u(`BM_DecodeAppend/${size}`);
    const own = u(`BM_UpdateChunk/${size}`);
    rows.push({what: `Update without the engine, ${t.size(size)} pieces: velmo_update_chunk ` +
                     'in C++ vs decode + append',
               shell: t.rate(own.bytes_per_second),
               reference: `${t.rate(floor.bytes_per_second)} decode + append`,
               ratio: t.percent(own.bytes_per_second / floor.bytes_per_second),
               aim: `through the engine: ${t.percent(chunk / own.bytes_per_second)} of this`});
  }

  // 2. Decoder and sanitizer against memcpy of the same bytes.
  const memcpy = {[48 << 10]: u(`BM_MemcpyText/${48 << 10}`), [768 << 10]: u(`BM_MemcpyText/${768 << 10}`),
                  [3 << 20]: u(`BM_MemcpyText/${3 << 20}`)};
  for (const [decoded, breaks] of [[48 << 10, 0], [768 << 10, 0], [3 << 20, 0], [768 << 10, 1]]) {
    const b = u(`BM_DecodeBase64/${decoded}/${breaks}`);
    const m = memcpy[decoded];
    rows.push({what: `Base64 decoder, ${t.size(decoded / 3 * 4)} of text` +
                     (breaks ? ', a line feed every 76' : '') + ' (text bytes/s)',
               shell: t.rate(b.bytes_per_second), reference: `${t.rate(m.bytes_per_second)} memcpy`,
               ratio: t.percent(b.bytes_per_second / m.bytes_per_second)});
  }
  for (const length of [64, 4096]) {
    const b = u(`BM_SanitizeName/${length}`);
    const m = u(`BM_MemcpyName/${length}`);
    rows.push({what: `Installer-name sanitizer, ${length}-byte name (name bytes/s)`,
               shell: t.rate(b.bytes_per_second), reference: `${t.rate(m.bytes_per_second)} memcpy`,
               ratio: t.percent(b.bytes_per_second / m.bytes_per_second)});
  }

  // 3. Start-up and memory, against MiniBrowser's own window and against it full screen (about
  // the pixels of the shell's maximized window, which the engine's rendering memory follows).
  const references = [[start.miniBrowser, 'MiniBrowser', 'a few % over at most'],
                      [start.miniBrowserFull, 'MiniBrowser full screen', 'a few % over at most'],
                      [start.chromium, 'Chromium app window', '≤ 100 %']].filter(([r]) => r);
  for (const [ref, name, aim] of references) {
    rows.push({what: `Start-up: exec to the panel page's load event end (vs ${name})`,
               shell: t.ms(start.shell.loadMs), reference: `${t.ms(ref.loadMs)} ${name}`,
               ratio: t.percent(start.shell.loadMs / ref.loadMs), aim});
  }
  for (const [ref, name, aim] of references) {
    rows.push({what: `Memory once loaded: PSS of ${start.shell.processes} vs ${name}'s ` +
                     `${ref.processes}`,
               shell: t.mib(start.shell.pss), reference: `${t.mib(ref.pss)} ${name}`,
               ratio: t.percent(start.shell.pss / ref.pss), aim});
  }
  // The same shell with a large engine cache, against the same arrangement (a cache folder of
  // its own) without the files: its start must not grow with the cache. Beside each median,
  // the middle half of the starts (first to third quartile), for the noise.
  const large = start.largeCache;
  const empty = start.emptyCache;
  const spread = (summary, key) => {
    const values = summary.runs.map((r) => r[key]);
    return `${t.ms(quantile(values, 0.25))}–${t.ms(quantile(values, 0.75))}`;
  };
  for (const [key, what] of [['mapMs', 'exec to the window mapped'],
                             ['loadMs', 'exec to the panel page\'s load event end']]) {
    rows.push({what: `Start-up with ${large.files} files in the engine's cache folder: ${what} ` +
                     '(vs the same without them; middle half of the starts)',
               shell: `${t.ms(large[key])} (${spread(large, key)})`,
               reference: `${t.ms(empty[key])} without (${spread(empty, key)})`,
               ratio: t.percent(large[key] / empty[key]), aim: 'within noise'});
  }
  const probed = start.extra.probed;
  const unsandboxed = start.extra['probed, sandbox off'];
  rows.push({what: 'Start-up with the start-up probe preloaded (its own cost) vs without',
             shell: t.ms(probed.loadMs), reference: `${t.ms(start.shell.loadMs)} without`,
             ratio: t.percent(probed.loadMs / start.shell.loadMs)});
  // The shell as shipped against the same shell with the engine's sandbox kept off by the probe;
  // each side's sandbox as the probe saw the shell set it.
  const on = breakdown.sandboxState(probed);
  const off = breakdown.sandboxState(unsandboxed);
  rows.push({what: `Start-up: the shell as shipped (web-process sandbox ${on}, bubblewrap) vs ` +
                   `the sandbox ${off}, probed both`,
             shell: t.ms(probed.loadMs), reference: `${t.ms(unsandboxed.loadMs)} sandbox ${off}`,
             ratio: t.percent(probed.loadMs / unsandboxed.loadMs)});
  rows.push({what: `Memory once loaded, probed both: PSS of the shell as shipped, sandbox ${on}, ` +
                   `${probed.processes}, vs the sandbox ${off}, ${unsandboxed.processes}`,
             shell: t.mib(probed.pss), reference: `${t.mib(unsandboxed.pss)} sandbox ${off}`,
             ratio: t.percent(probed.pss / unsandboxed.pss)});
  const choices = [
    ['probed, hardware acceleration never',
     'hardware acceleration policy "never" (a web view setting)', 'left at the default'],
    ['probed, DMA-BUF renderer off',
     'the engine\'s DMA-BUF renderer off (WEBKIT_DISABLE_DMABUF_RENDERER)',
     'the engine\'s floor: an engine switch'],
  ];
  for (const [name, label, aim] of choices) {
    const variant = start.extra[name];
    rows.push({what: `Start-up with ${label}, probed both`, shell: t.ms(variant.loadMs),
               reference: `${t.ms(probed.loadMs)} engine default`,
               ratio: t.percent(variant.loadMs / probed.loadMs), aim});
    rows.push({what: `Memory with ${label}, probed both`, shell: t.mib(variant.pss),
               reference: `${t.mib(probed.pss)} engine default`,
               ratio: t.percent(variant.pss / probed.pss)});
  }
  // The shell's own part inside the web process: the page API and bridge scripts it injects.
  const bare = start.extra['probed, without the injected scripts'];
  const deliver = (s) => median(s.runs.map((r) => r.marks['load event end'] -
                                                 r.marks['first response byte']));
  rows.push({what: 'Start-up: first response byte to load event end, with the shell\'s ' +
                   'injected scripts vs without (probed both)',
             shell: t.ms(deliver(probed)), reference: `${t.ms(deliver(bare))} without`,
             ratio: t.percent(deliver(probed) / deliver(bare))});
  rows.push({what: 'Start-up: exec to load event end, with the injected scripts vs without',
             shell: t.ms(probed.loadMs), reference: `${t.ms(bare.loadMs)} without`,
             ratio: t.percent(probed.loadMs / bare.loadMs)});

  // 4. Speech.
  const threeStarts = gbench.seconds(s('BM_OsSpawnWait/which')) +
    gbench.seconds(s('BM_OsSpawnWait/cancel')) + gbench.seconds(s('BM_OsSpawnRelease/speak'));
  rows.push({what: `Speech: speak message to spd-say start, p50 of ${spoken.messages} ` +
                   `(page clock step ${t.ms(spoken.clockStepMs)})`,
             shell: t.ms(spoken.p50),
             reference: `${t.ms(threeStarts * 1000)}: the same 3 starts from a small C++ process`,
             ratio: t.percent(spoken.p50 / 1000 / threeStarts)});
  rows.push({what: 'Speech: speak message to spd-say start, p99', shell: t.ms(spoken.p99)});
  if (heard.missing) {
    rows.push({what: 'Speech: speak message to first audio sample', shell: 'n/a',
               reference: heard.missing});
  } else {
    rows.push({what: `Speech: speak message to first audio sample (real spd-say, ` +
                     `speech-dispatcher, espeak-ng, null sink), p50 of ${heard.messages}`,
               shell: t.ms(heard.p50), reference: `${t.ms(spoken.p50)} to spd-say start`});
    rows.push({what: 'Speech: speak message to first audio sample, p99', shell: t.ms(heard.p99),
               reference: `${t.ms(spoken.p99)} to spd-say start`});
  }
  rows.push({what: 'Speech: process starts per tts_speak (which, spd-say -C, spd-say)',
             shell: `${(1 + spoken.standInStarts).toFixed(2)}`,
             reference: '3 (lookup + cancel + speak)'});
  for (const [name, label] of [['which', 'lookup `which spd-say`'],
                               ['cancel', 'cancel `spd-say -C` (stand-in)']]) {
    const own = gbench.seconds(s(`BM_OsSpawnWait/${name}`));
    const bare = gbench.seconds(s(`BM_PosixSpawnWait/${name}`));
    rows.push({what: `Process start and wait, ${label}: os::spawn vs posix_spawnp`,
               shell: t.us(own), reference: `${t.us(bare)} posix_spawnp + waitpid`,
               ratio: t.percent(own / bare)});
  }
  rows.push({what: 'Process start and release, the speaker (stand-in)',
             shell: t.us(gbench.seconds(s('BM_OsSpawnRelease/speak')))});

  // 5. The executable and its work before the window.
  const sizes = strippedSize(env('VELMO_BENCH_PRODUCT'), process.env.VELMO_BENCH_STRIP);
  rows.push({what: 'Executable velmo_wallet, stripped (unstripped)',
             shell: `${(sizes.stripped / 1024).toFixed(0)} KiB`,
             reference: `${(sizes.unstripped / 1024).toFixed(0)} KiB unstripped`});
  for (const [ref, name] of references) {
    rows.push({what: `Start-up: exec to the window mapped (vs ${name})`,
               shell: t.ms(start.shell.mapMs), reference: `${t.ms(ref.mapMs)} ${name}`,
               ratio: t.percent(start.shell.mapMs / ref.mapMs)});
  }
  const instructions = configInstructions(process.env.VELMO_BENCH_VALGRIND,
                                          env('VELMO_BENCH_CONFIG_PROBE'));
  rows.push({what: 'Start-up: building the configuration (instructions; wall time)',
             shell: Number.isFinite(instructions) ?
               `${(instructions / 1e6).toFixed(2)} M instructions` : 'n/a (no valgrind)',
             reference: `${t.us(gbench.seconds(s('BM_BuildShellConfig')))} wall`});

  const table = [
    `Medians of ${start.starts} starts each, 7 rounds per piece size and Google Benchmark's 5 ` +
    'repetitions; measured side by side in one run.', '', t.render(rows), '',
    ...startupTables(start), 'Machine:', t.machine(), ''].join('\n');
  fs.mkdirSync(path.dirname(env('VELMO_BENCH_RESULTS')), {recursive: true});
  fs.writeFileSync(env('VELMO_BENCH_RESULTS'), table);
  const chartFile = path.join(path.dirname(env('VELMO_BENCH_RESULTS')), 'bench-chart.svg');
  fs.writeFileSync(chartFile, chart.render(chartData(engine, peer, start)));
  log(`chart written to ${chartFile} (docs/bench-chart.svg is a copy of it)`);
  log(`done in ${((Date.now() - started) / 1000).toFixed(0)} s; written to ` +
      env('VELMO_BENCH_RESULTS'));
  process.stdout.write(`\n${table}`);
}

// Where the start-up goes: the page's milestones for every program, then the shell's critical
// path from the probe.
function startupTables(start) {
  const programs = [['Shell', start.shell],
                    [`Shell, ${start.largeCache.files} files in its cache`, start.largeCache],
                    ['Shell, the same without them', start.emptyCache],
                    ['MiniBrowser', start.miniBrowser],
                    ['Chromium app window', start.chromium]].filter(([, s]) => s);
  const milestones = ['navigation begins', 'TCP connection accepted (server)',
                      'TLS handshake done (server)', 'page request received (server)',
                      ...phases.NAVIGATION.map(([, name]) => name), 'first paint'];
  const page = [`| Milestone (ms since exec) | ${programs.map(([n]) => n).join(' | ')} |`,
                `|---|${programs.map(() => '---').join('|')}|`];
  for (const name of milestones) {
    page.push(`| ${name} | ${programs.map(([, s]) => t.ms(s.marks[name])).join(' | ')} |`);
  }
  page.push(`| window mapped | ${programs.map(([, s]) => t.ms(s.mapMs)).join(' | ')} |`);
  const marks = start.extra.probed.marks;
  const steps = breakdown.medianSegments(start.extra.probed.runs.map((r) => r.marks));
  const floorMarks = start.extra['probed, DMA-BUF renderer off'].marks;
  const floor = breakdown.medianSegments(
    start.extra['probed, DMA-BUF renderer off'].runs.map((r) => r.marks));
  const large = breakdown.medianSegments(
    start.extra[breakdown.LARGE_CACHE].runs.map((r) => r.marks));
  // A step that no start reached says which milestone the probe never logged.
  const stepMs = (step) => (step ? Number.isFinite(step.ms) ? t.ms(step.ms) :
    `n/a (no "${Number.isFinite(step.end) ? step.from : step.to}" in the probe's log)` : 'n/a');
  const own = steps.filter((s) => s.whose === 'shell').reduce((sum, s) => sum + s.ms, 0);
  const network = (m) => t.ms(m['WebKitNetworkProcess main'] - m['WebKitNetworkProcess launched']);
  const largeMarks = start.extra[breakdown.LARGE_CACHE].marks;
  const largeOwn = large.filter((s) => s.whose === 'shell').reduce((sum, s) => sum + s.ms, 0);
  const files = start.largeCache.files;
  const path_ = ['| Step (the shell with the start-up probe) | ms | ends at | whose | ' +
                 `DMA-BUF renderer off: ms | ${files} files in the engine's cache: ms |`,
                 '|---|---|---|---|---|---|',
                 ...steps.map((s) => `| ${s.what} | ${stepMs(s)} | ${t.ms(s.end)} | ` +
                                     `${s.whose} | ${stepMs(breakdown.stepOf(floor, s))} | ` +
                                     `${stepMs(breakdown.stepOf(large, s))} |`),
                 `| network process: launch to main (beside the path above) | ${network(marks)}` +
                 ` | ${t.ms(marks['WebKitNetworkProcess main'])} | engine | ` +
                 `${network(floorMarks)} | ${network(largeMarks)} |`,
                 `| first paint | — | ${t.ms(marks['first paint'])} | engine | — | — |`,
                 `| the shell's own steps together | ${t.ms(own)} | — | shell | — | ` +
                 `${t.ms(largeOwn)} |`];
  return ['Where the start-up goes, medians of each milestone (page: navigation and paint ' +
          'timing; window: map_watch):', '', ...page, '', ...path_, ''];
}

// Throughput in MiB/s by piece size, and start-up to the load event end, for the chart.
function chartData(engine, peer, start) {
  const mib = (rate) => rate / (1 << 20);
  const series = ['Shell (velmo_update_chunk)', 'Bare channel',
                  ...(peer ? ['Chromium fetch'] : [])];
  const groups = engine.bySize.map(({size, chunk, sink}) => ({
    label: `${t.size(size)} pieces`,
    values: [mib(chunk), mib(sink),
             ...(peer ? [mib(peer.bySize.find((p) => p.size === size).fetch)] : [])],
  }));
  const bars = [['Shell', start.shell], ['MiniBrowser', start.miniBrowser],
                ['Chromium app window', start.chromium]].filter(([, s]) => s)
    .map(([label, s]) => ({label, value: s.loadMs, mark: s.marks['navigation begins']}));
  return {throughput: {series, groups}, startup: {bars, markName: 'navigation begins'},
          caption: `One make bench run: medians of ${start.starts} starts, 7 rounds per piece ` +
                   `size · WebKitGTK ${t.webkitVersion()} · ${t.chromiumVersion()}`};
}

main().catch((error) => {
  process.stderr.write(`bench: ${error.stack || error}\n`);
  process.exit(1);
});
