'use strict';
// Start-up and memory against the bare engine: the shell and WebKitGTK's MiniBrowser load the
// same panel page, one after the other in alternation. For each start: exec to the window's
// map (seen by map_watch), exec to the end of the page's load event (the page's own clock,
// which shares the wall clock with this process), and the PSS of the process tree once loaded.

const {spawn} = require('node:child_process');
const readline = require('node:readline');
const {Shell} = require('../../tests/e2e/harness/shell');
const {sleep} = require('../../tests/e2e/harness/wait');
const {treePss} = require('./processes');
const {median} = require('./stats');

const PANEL_URL = 'https://app.velmo.test/app/wallet?standalone=1';
const STARTS = 7;  // each, after one warm-up start each
const SETTLE_MS = 300;  // after the load, before memory is read

const PAGE = `<!DOCTYPE html>
<html lang="fa" dir="rtl">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Wallet</title>
<style>
  body { margin: 0; font: 16px sans-serif; background: #f3f5f9; color: #1c2433; }
  header { background: #1f6feb; color: white; padding: 18px 28px; font-size: 22px; }
  main { padding: 28px; }
  .card { background: white; border-radius: 10px; padding: 20px; max-width: 420px; }
</style>
</head>
<body>
<header>Wallet</header>
<main><div class="card">Balance <b id="balance">0.00</b></div></main>
<script>
  addEventListener('load', function () {
    // After the load event's handlers, its end is recorded in the navigation entry.
    setTimeout(function () {
      var entry = performance.getEntriesByType('navigation')[0];
      fetch('/report', {method: 'POST', headers: {'Content-Type': 'application/json'},
        body: JSON.stringify({kind: 'loaded', data: {
          loadEnd: performance.timeOrigin + entry.loadEventEnd,
          timeOrigin: performance.timeOrigin}})});
    }, 0);
  });
</script>
</body>
</html>
`;

// Timestamps (wall-clock ms) of top-level window maps, as map_watch prints them.
async function startMapWatch(binary) {
  const child = spawn(binary, [], {stdio: ['ignore', 'pipe', 'inherit']});
  const maps = [];
  const lines = readline.createInterface({input: child.stdout});
  await new Promise((resolve, reject) => {
    child.once('error', reject);
    child.once('exit', () => reject(new Error('map_watch ended')));
    lines.on('line', (line) => {
      if (line === 'ready') {
        resolve();
        return;
      }
      const [ns] = line.split(' ');
      maps.push(Number(BigInt(ns) / 1000n) / 1000);
    });
  });
  return {maps, stop: () => child.kill('SIGKILL')};
}

const now = () => performance.timeOrigin + performance.now();

async function oneStart({server, watch, binary, args}) {
  server.reset();
  server.route('app.velmo.test', '/app/wallet', PAGE);
  const mapsBefore = watch.maps.length;
  const exec = now();
  const program = new Shell(binary, {args});
  try {
    const report = await server.waitForReport({kind: 'loaded'}, 30000);
    await sleep(SETTLE_MS);
    const memory = treePss(program.pid);
    const map = watch.maps.slice(mapsBefore).find((t) => t >= exec);
    return {
      loadMs: report.data.loadEnd - exec,
      mapMs: map === undefined ? NaN : map - exec,
      pss: memory.total,
      processes: memory.members.map((m) => m.name),
      byProcess: Object.fromEntries(memory.members.map((m) => [m.name, m.bytes])),
    };
  } finally {
    program.kill();
    await program.exited.catch(() => {});
    await sleep(200);  // the engine's helper processes end once their parent is gone
  }
}

async function measure({server, shellBinary, miniBrowser, mapWatch}) {
  const watch = await startMapWatch(mapWatch);
  const subjects = [{name: 'shell', binary: shellBinary, args: []}];
  if (miniBrowser) {
    subjects.push({name: 'MiniBrowser', binary: miniBrowser, args: [PANEL_URL]});
    // The shell's window is maximized; full screen gives MiniBrowser's page about as many pixels.
    subjects.push({name: 'MiniBrowser full screen', binary: miniBrowser,
                   args: ['--full-screen', PANEL_URL]});
  }
  const runs = Object.fromEntries(subjects.map((s) => [s.name, []]));
  try {
    for (let i = -1; i < STARTS; i++) {
      // Rotate the order, so that none always follows another.
      const order = subjects.map((_, k) => subjects[(k + i + 1) % subjects.length]);
      for (const subject of order) {
        const run = await oneStart({server, watch, ...subject});
        if (i >= 0) {
          runs[subject.name].push(run);
        }
      }
    }
  } finally {
    watch.stop();
  }
  const summary = (name) => runs[name] && {
    loadMs: median(runs[name].map((r) => r.loadMs)),
    mapMs: median(runs[name].map((r) => r.mapMs)),
    pss: median(runs[name].map((r) => r.pss)),
    processes: runs[name][0].processes,
    byProcess: Object.fromEntries(runs[name][0].processes.map((p) => [p,
      median(runs[name].map((r) => r.byProcess[p] ?? NaN))])),
  };
  return {shell: summary('shell'), miniBrowser: summary('MiniBrowser'),
          miniBrowserFull: summary('MiniBrowser full screen'), starts: STARTS};
}

module.exports = {measure};
