'use strict';
// Start-up and memory against the bare engine and against a browser's app window: the shell,
// WebKitGTK's MiniBrowser and Chromium load the same panel page, one after the other in
// rotation. For each start: exec to the window's map (seen by map_watch), exec to the end of
// the page's load event (the page's own clock, which shares the wall clock with this process),
// the page's navigation timing and first paint, and the PSS of all its processes once loaded.

const {spawn} = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const readline = require('node:readline');
const {Shell} = require('../../tests/e2e/harness/shell');
const {APP_ID} = require('../../tests/e2e/harness/user');
const {sleep} = require('../../tests/e2e/harness/wait');
const {pssOf, tree, kindOf, describe} = require('./processes');
const {median} = require('./stats');
const phases = require('./phases');

const PANEL_URL = 'https://app.velmo.test/app/wallet?standalone=1';
const STARTS = Number(process.env.VELMO_BENCH_STARTS || 9);  // each, after one warm-up start each
const SETTLE_MS = 300;  // after the load, before memory is read
// Files in the engine's cache folder of the large-cache subject: what a browser engine's cache
// reaches in normal use.
const LARGE_CACHE_FILES = Number(process.env.VELMO_BENCH_CACHE_FILES || 50000);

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
  // After the load event's handlers its end is in the navigation entry; the first paint may
  // come a frame later, so the report waits for it (at most a second).
  function firstPaint() {
    return new Promise(function (resolve) {
      var types = (window.PerformanceObserver && PerformanceObserver.supportedEntryTypes) || [];
      if (types.indexOf('paint') < 0) {
        resolve(null);
        return;
      }
      var done = false;
      var finish = function (value) {
        if (!done) {
          done = true;
          resolve(value);
        }
      };
      new PerformanceObserver(function (list) {
        list.getEntries().forEach(function (e) {
          if (e.name === 'first-paint' || e.name === 'first-contentful-paint') {
            finish(e.startTime);
          }
        });
      }).observe({type: 'paint', buffered: true});
      setTimeout(function () { finish(null); }, 1000);
    });
  }
  addEventListener('load', function () {
    setTimeout(function () {
      var entry = performance.getEntriesByType('navigation')[0];
      firstPaint().then(function (paint) {
        var navigation = {};
        ['fetchStart', 'domainLookupStart', 'connectStart', 'secureConnectionStart', 'connectEnd',
         'requestStart', 'responseStart', 'responseEnd', 'domInteractive',
         'domContentLoadedEventEnd', 'loadEventStart', 'loadEventEnd'].forEach(function (k) {
          navigation[k] = entry[k];
        });
        fetch('/report', {method: 'POST', headers: {'Content-Type': 'application/json'},
          body: JSON.stringify({kind: 'loaded', data: {
            loadEnd: performance.timeOrigin + entry.loadEventEnd,
            timeOrigin: performance.timeOrigin, navigation: navigation, paint: paint}})});
      });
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

// A program started as a child of this process: the shell or MiniBrowser, whose engine
// processes are its children. `rootKind` names the program itself in the memory rows.
function childSubject(name, binary, args, env = {}, rootKind = 'shell') {
  return {
    name,
    rootKind,
    launch: () => new Shell(binary, {args, env}),
    processes: (pid) => tree(pid),
    stop: async (program) => {
      program.kill();
      await program.exited.catch(() => {});
    },
  };
}

// A cache folder (XDG_CACHE_HOME) of its own whose engine folder holds `files` files, 1000 to a
// folder, as an engine with umask 022 leaves them (files 0644, folders 0755) below the
// owner-only folder that the shell's earlier starts left. They are in a folder the engine does
// not read itself, so that what they cost is the shell's own start.
function largeCache(files) {
  const home = fs.mkdtempSync(path.join(process.env.VELMO_E2E_TMP, 'large-cache-'));
  const top = path.join(home, APP_ID);
  const kept = path.join(top, 'kept');
  fs.mkdirSync(kept, {recursive: true, mode: 0o755});
  for (let i = 0; i < files; i++) {
    const folder = path.join(kept, String(Math.floor(i / 1000)));
    if (i % 1000 === 0) {
      fs.mkdirSync(folder, {mode: 0o755});
    }
    fs.writeFileSync(path.join(folder, String(i)), 'x', {mode: 0o644});
  }
  fs.chmodSync(top, 0o700);
  return home;
}

// The shell with `files` files in the engine's cache folder of a cache folder of its own; its
// data folder is the shell's. With no files, the reference that differs only in them.
function largeCacheSubject(shellBinary, files) {
  const subject = childSubject(`shell, ${files} files in the engine's cache`, shellBinary, []);
  let cache;
  return {...subject, files, launch: () => {
    cache ??= largeCache(files);
    return new Shell(shellBinary, {env: {XDG_CACHE_HOME: cache}});
  }};
}

// The server's view of the page's connection: the first TCP connection accepted, the first
// TLS handshake finished and the page's request received, on this process's clock.
function watchConnection(server) {
  const seen = {};
  const once = (name) => () => {
    seen[name] ??= now();
  };
  const listeners = [['connection', once('TCP connection accepted (server)')],
                     ['secureConnection', once('TLS handshake done (server)')],
                     ['request', (req) => {
                       if (req.url.startsWith('/app/wallet')) {
                         once('page request received (server)')();
                       }
                     }]];
  for (const [event, listener] of listeners) {
    server.https.on(event, listener);
  }
  return {
    marks: (exec) => Object.fromEntries(Object.entries(seen).map(([k, v]) => [k, v - exec])),
    stop: () => listeners.forEach(([event, listener]) => server.https.off(event, listener)),
  };
}

// One start of `subject`: everything measured is relative to the exec.
async function oneStart({server, watch, subject}) {
  server.reset();
  server.route('app.velmo.test', '/app/wallet', PAGE);
  const mapsBefore = watch.maps.length;
  const connection = watchConnection(server);
  const exec = now();
  const program = subject.launch();
  try {
    const report = await server.waitForReport({kind: 'loaded'}, 30000);
    await sleep(SETTLE_MS);
    const memory = pssOf(subject.processes(program.pid));
    const map = watch.maps.slice(mapsBefore).find((t) => t >= exec);
    const byProcess = {};
    for (const m of memory.members) {
      byProcess[m.name] = (byProcess[m.name] ?? 0) + m.bytes;
    }
    return {
      exec,
      loadMs: report.data.loadEnd - exec,
      mapMs: map === undefined ? NaN : map - exec,
      marks: {...phases.pageMarks(report.data, exec), ...connection.marks(exec),
              ...(subject.marks?.(exec) ?? {})},
      pss: memory.total,
      processes: describe(memory.members.map((m) => (m.pid === program.pid ?
        subject.rootKind ?? kindOf(m.pid) : kindOf(m.pid)))),
      byProcess,
    };
  } finally {
    connection.stop();
    await subject.stop(program);
    await sleep(200);  // the engine's helper processes end once their parent is gone
  }
}

// Starts each subject `starts` times (after one warm-up start each), rotating the order so
// that none always follows another; returns every start's figures by subject name.
async function startAll({server, mapWatch, subjects, starts = STARTS}) {
  const watch = await startMapWatch(mapWatch);
  const runs = Object.fromEntries(subjects.map((s) => [s.name, []]));
  try {
    for (let i = -1; i < starts; i++) {
      const order = subjects.map((_, k) => subjects[(k + i + 1) % subjects.length]);
      for (const subject of order) {
        const run = await oneStart({server, watch, subject});
        if (i >= 0) {
          runs[subject.name].push(run);
        }
      }
    }
  } finally {
    watch.stop();
  }
  return runs;
}

// The processes whose memory was summed: the same in every start, or each set with the number
// of starts it was seen in.
function processesOf(list) {
  const seen = new Map();
  for (const {processes} of list) {
    seen.set(processes, (seen.get(processes) ?? 0) + 1);
  }
  if (seen.size === 1) {
    return list[0].processes;
  }
  return [...seen].map(([processes, n]) => `${processes} in ${n} of ${list.length} starts`)
    .join('; ');
}

function summarise(list) {
  if (!list || !list.length) {
    return undefined;
  }
  const names = [...new Set(list.flatMap((r) => Object.keys(r.byProcess)))];
  return {
    loadMs: median(list.map((r) => r.loadMs)),
    mapMs: median(list.map((r) => r.mapMs)),
    pss: median(list.map((r) => r.pss)),
    processes: processesOf(list),
    byProcess: Object.fromEntries(names.map((p) => [p,
      median(list.map((r) => r.byProcess[p] ?? 0))])),
    marks: phases.medianMarks(list.map((r) => r.marks)),
    runs: list,
  };
}

// `extra`: further subjects started in the same rotation; their summaries come back by name.
async function measure({server, shellBinary, miniBrowser, mapWatch, chromium, extra = []}) {
  const large = largeCacheSubject(shellBinary, LARGE_CACHE_FILES);
  const empty = largeCacheSubject(shellBinary, 0);
  const subjects = [childSubject('shell', shellBinary, []), large, empty];
  if (miniBrowser) {
    subjects.push(childSubject('MiniBrowser', miniBrowser, [PANEL_URL], {}, 'MiniBrowser'));
    // The shell's window is maximized; full screen gives MiniBrowser's page about as many pixels.
    subjects.push(childSubject('MiniBrowser full screen', miniBrowser,
                               ['--full-screen', PANEL_URL], {}, 'MiniBrowser'));
  }
  if (chromium) {
    subjects.push({
      name: 'Chromium',
      rootKind: 'browser',
      launch: () => chromium.launch(PANEL_URL),
      processes: (pid) => chromium.processes(pid),
      stop: async (program) => {
        chromium.killAll(program.pid);
        await program.exited.catch(() => {});
      },
    });
  }
  subjects.push(...extra);
  const runs = await startAll({server, mapWatch, subjects});
  return {shell: summarise(runs.shell), miniBrowser: summarise(runs.MiniBrowser),
          miniBrowserFull: summarise(runs['MiniBrowser full screen']),
          chromium: summarise(runs.Chromium), starts: STARTS,
          largeCache: {files: large.files, ...summarise(runs[large.name])},
          emptyCache: summarise(runs[empty.name]),
          extra: Object.fromEntries(extra.map((s) => [s.name, summarise(runs[s.name])]))};
}

module.exports = {measure, startAll, summarise, childSubject, largeCache, LARGE_CACHE_FILES, PAGE,
                  PANEL_URL};
