'use strict';
// Helpers for the long-run and load tests: what /proc says about a shell (descriptors, memory,
// child processes), stand-ins cheap enough to be started thousands of times, and gates that
// hold a page until the test has taken its measurements.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {waitFor} = require('./wait');
const {processStat} = require('./speech');

function allProcesses() {
  return fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))
    .map(processStat).filter(Boolean);
}

// Every process below `pid` (children, grandchildren, ...).
function descendants(pid) {
  const all = allProcesses();
  const found = [];
  const queue = [pid];
  while (queue.length) {
    const parent = queue.shift();
    for (const p of all.filter((q) => q.ppid === parent)) {
      found.push(p);
      queue.push(p.pid);
    }
  }
  return found;
}

function fdTargets(pid) {
  const dir = `/proc/${pid}/fd`;
  return fs.readdirSync(dir).map((fd) => {
    try {
      return fs.readlinkSync(path.join(dir, fd));
    } catch {
      return '(closed)';
    }
  });
}

// Descriptor targets by kind ("socket", "pipe", "anon_inode:[eventfd]", a file path, ...).
function fdSummary(pid) {
  const kinds = {};
  for (const target of fdTargets(pid)) {
    const kind = target.replace(/:\[\d+\]$/, '');
    kinds[kind] = (kinds[kind] || 0) + 1;
  }
  return kinds;
}

function statusKiB(pid, key) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const match = status.match(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm'));
  return match ? Number(match[1]) : null;
}

function pssKiB(pid) {
  try {
    const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const match = rollup.match(/^Pss:\s+(\d+) kB/m);
    return match ? Number(match[1]) : null;
  } catch {
    return null;
  }
}

// Descriptors and memory of one process, memory in KiB: rss = anon (private heap and stacks)
// + file (mapped code and data of libraries) + shmem (the engine's shared-memory buffers).
function usage(pid) {
  return {fds: fdTargets(pid).length, rss: statusKiB(pid, 'VmRSS'), hwm: statusKiB(pid, 'VmHWM'),
          anon: statusKiB(pid, 'RssAnon'), file: statusKiB(pid, 'RssFile'),
          shmem: statusKiB(pid, 'RssShmem'), pss: pssKiB(pid), targets: fdTargets(pid)};
}

// Samples the private anonymous memory (RssAnon) every `interval` ms; the kernel keeps a peak
// only for the whole resident size (VmHWM). stop() returns the largest sample in KiB.
function sampleAnon(pid, interval = 5) {
  let peak = statusKiB(pid, 'RssAnon');
  const timer = setInterval(() => {
    try {
      peak = Math.max(peak, statusKiB(pid, 'RssAnon'));
    } catch {
      // the process ended; the caller's checks report that
    }
  }, interval);
  return {
    stop() {
      clearInterval(timer);
      return peak;
    },
  };
}

// Files the engine's memory-pressure monitor opens some seconds after start and keeps (the shell
// itself opens nothing under /proc or /sys).
const ENGINE_MONITOR = /^\/(proc|sys\/fs\/cgroup)\//;

// Descriptors open in `after` that were not in `before` (compared by kind and target, the
// engine's memory monitor files left out), e.g. ["socket", "/tmp/.../velmo-update/x.deb"].
function newDescriptors(before, after) {
  const kind = (target) => target.replace(/:\[\d+\]$/, '');
  const left = new Map();
  for (const target of before.targets.map(kind)) {
    left.set(target, (left.get(target) || 0) + 1);
  }
  const added = [];
  for (const target of after.targets.map(kind)) {
    if (left.get(target) > 0) {
      left.set(target, left.get(target) - 1);
    } else if (!ENGINE_MONITOR.test(target)) {
      added.push(target);
    }
  }
  return added;
}

// Sets the process's peak resident size (VmHWM) back to its current size.
function resetPeak(pid) {
  fs.writeFileSync(`/proc/${pid}/clear_refs`, '5');
}

// The engine's web content process of a shell (the one that runs the page's script).
function webProcess(shellPid) {
  return descendants(shellPid).find((p) => p.comm.startsWith('WebKitWebProces')) || null;
}

// True when the process carries AddressSanitizer (its allocator keeps freed memory for a while,
// so memory figures of such a process say little about leaks; LeakSanitizer checks at exit).
function sanitized(pid) {
  return fs.readFileSync(`/proc/${pid}/maps`, 'utf8').includes('libasan');
}

const mib = (kib) => `${(kib / 1024).toFixed(1)} MiB`;

// Stand-ins written in sh, which start in about a millisecond (a node stand-in takes tens).
// programs: {name: {status = 0, statusFor: {firstArg: status}}}. Each call appends one line to
// <dir>/calls: the program's name, its pid and its arguments, separated by U+001F, in one write.
function quickStandIns(programs) {
  const dir = fs.mkdtempSync(path.join(process.env.VELMO_E2E_TMP || os.tmpdir(), 'quick-'));
  const log = path.join(dir, 'calls');
  const quote = (text) => `'${String(text).replace(/'/g, `'\\''`)}'`;
  for (const [name, options] of Object.entries(programs)) {
    const {status = 0, statusFor = {}} = options || {};
    const cases = Object.entries(statusFor)
      .map(([arg, code]) => `  ${quote(arg)}) exit ${Number(code)} ;;\n`).join('');
    const script = `#!/bin/sh
line=${quote(name)}'\x1f'$$
for arg in "$@"; do line="$line"'\x1f'"$arg"; done
printf '%s\\n' "$line" >>${quote(log)}
case "$1" in
${cases}esac
exit ${Number(status)}
`;
    fs.writeFileSync(path.join(dir, name), script, {mode: 0o755});
  }
  const calls = () => {
    if (!fs.existsSync(log)) {
      return [];
    }
    return fs.readFileSync(log, 'utf8').split('\n').filter(Boolean).map((line) => {
      const [program, pid, ...argv] = line.split('\x1f');
      return {program, pid: Number(pid), argv};
    });
  };
  return {dir, path: `${dir}:${process.env.PATH}`, calls};
}

// Gates at GET /load/gate?name=...: the page's request is answered once the test opens the gate.
function gates(server, host) {
  const waiting = new Map();
  const opened = new Set();
  server.route(host, '/load/gate', (req, res) => {
    const name = new URL(req.url, 'https://x').searchParams.get('name');
    const answer = () => {
      res.writeHead(200, {'Content-Type': 'text/plain'});
      res.end('open');
    };
    if (opened.has(name)) {
      answer();
    } else {
      waiting.set(name, answer);
    }
  });
  return {
    open(name) {
      opened.add(name);
      waiting.get(name)?.();
      waiting.delete(name);
    },
  };
}

// Page code (serialised into scenarios): a timer that records the longest gap between ticks.
function pageTicker(interval) {
  let last = performance.now();
  let maxGap = 0;
  let ticks = 0;
  const id = setInterval(() => {
    const now = performance.now();
    maxGap = Math.max(maxGap, now - last);
    last = now;
    ticks += 1;
  }, interval);
  return {
    reset() {
      last = performance.now();
      maxGap = 0;
      ticks = 0;
    },
    // The gap still open at the moment of reading counts too.
    read() {
      return {ticks, maxGap: Math.round(Math.max(maxGap, performance.now() - last))};
    },
    stop() {
      clearInterval(id);
    },
  };
}

// Scenario source that runs `body(params, helpers)` in the page; helpers: ticker, gate(name).
function loadScenario(body, params) {
  return `e2e.run(() => {
  const ticker = ${pageTicker.toString()};
  const gate = (name) => fetch('/load/gate?name=' + encodeURIComponent(name), {cache: 'no-store'})
    .then((r) => r.text());
  return (${body.toString()})(${JSON.stringify(params)}, {ticker, gate});
});
`;
}

// Waits until nothing matching `predicate` is left among the processes.
async function waitForNoProcess(predicate, what, timeout = 10000) {
  let left = [];
  await waitFor(() => {
    left = allProcesses().filter(predicate);
    return left.length === 0;
  }, {timeout, what, detail: () => `left: ${JSON.stringify(left)}`});
}

module.exports = {
  processStat, allProcesses, descendants, fdTargets, fdSummary, usage, sampleAnon, newDescriptors,
  resetPeak,
  webProcess, sanitized,
  mib, quickStandIns, gates, loadScenario, waitForNoProcess,
};
