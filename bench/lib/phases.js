'use strict';
// Milestones of one start, each in ms since the exec: from the page's navigation timing (the
// same for every program that loads the page) and, for a shell started with the start-up
// probe, from the probe's log (see bench/startup_probe.cpp).

const fs = require('node:fs');
const {median} = require('./stats');

// Navigation-timing fields in the order a load passes them, as milestone names.
const NAVIGATION = [
  ['connectStart', 'connection begins'],
  ['secureConnectionStart', 'TLS handshake begins'],
  ['connectEnd', 'connection and TLS done'],
  ['requestStart', 'request sent'],
  ['responseStart', 'first response byte'],
  ['responseEnd', 'response read'],
  ['domInteractive', 'document parsed'],
  ['loadEventEnd', 'load event end'],
];

function pageMarks(data, exec) {
  const marks = {'navigation begins': data.timeOrigin - exec};
  for (const [field, name] of NAVIGATION) {
    const value = data.navigation?.[field];
    // Zero means the step did not happen (for instance a connection reused).
    marks[name] = value > 0 ? data.timeOrigin + value - exec : NaN;
  }
  marks['first paint'] = Number.isFinite(data.paint) ? data.timeOrigin + data.paint - exec : NaN;
  return marks;
}

// The probe's events by milestone name, each at its first time; a process's entry to main is
// named after the process (a sandboxed one logs the pid of its sandbox's pid namespace, so pids
// say nothing here).
function probeMarks(text, exec) {
  const first = new Map();
  const note = (name, at) => {
    if (!first.has(name)) {
      first.set(name, at);
    }
  };
  for (const line of text.split('\n')) {
    const [ns, , event, detail = ''] = line.split(' ');
    if (!event) {
      continue;
    }
    const at = Number(BigInt(ns) / 1000n) / 1000 - exec;
    if (event === 'main') {
      note(`${detail} main`, at);
    } else if (event === 'spawn') {
      note(`${detail} launched`, at);
    } else if (event === 'load') {
      note(`load ${detail}`, at);
    } else {
      note(`${event} ${detail}`.trim(), at);
    }
  }
  return Object.fromEntries(first);
}

function readProbe(file, exec) {
  return fs.existsSync(file) ? probeMarks(fs.readFileSync(file, 'utf8'), exec) : {};
}

// Per milestone, the median over starts of those that reached it.
function medianMarks(list) {
  const names = [...new Set(list.flatMap((m) => Object.keys(m)))];
  return Object.fromEntries(names.map((name) => [name,
    median(list.map((m) => m[name]).filter(Number.isFinite))]));
}

module.exports = {pageMarks, probeMarks, readProbe, medianMarks, NAVIGATION};
