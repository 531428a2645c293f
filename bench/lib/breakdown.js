'use strict';
// Where the shell's start-up goes: the shell started with the start-up probe preloaded
// (bench/startup_probe.cpp) into it and its engine processes, so that each start yields the
// probe's milestones beside the page's navigation timing. Further subjects measure engine
// choices the shell does not make: the web-process sandbox and hardware acceleration off (both
// set through the probe, as an application would set them), and the engine's DMA-BUF renderer
// off (an environment switch of the engine, which the shell cannot set). All run in the
// start-up benchmark's rotation, beside the shell without the probe.

const fs = require('node:fs');
const path = require('node:path');
const {Shell} = require('../../tests/e2e/harness/shell');
const {tree} = require('./processes');
const phases = require('./phases');
const {median} = require('./stats');

function probedSubject(name, binary, probe, env = {}) {
  let log;
  return {
    name,
    launch: () => {
      log = path.join(fs.mkdtempSync(path.join(process.env.VELMO_E2E_TMP, 'probe-')), 'log');
      return new Shell(binary, {env: {...env, LD_PRELOAD: probe, VELMO_BENCH_PROBE_LOG: log}});
    },
    marks: (exec) => phases.readProbe(log, exec),
    processes: (pid) => tree(pid),
    stop: async (program) => {
      program.kill();
      await program.exited.catch(() => {});
    },
  };
}

const VARIANTS = [
  ['probed', {}],
  ['probed, sandbox on', {VELMO_BENCH_PROBE_SANDBOX: '1'}],
  ['probed, hardware acceleration never', {VELMO_BENCH_PROBE_ACCELERATION: 'never'}],
  ['probed, DMA-BUF renderer off', {WEBKIT_DISABLE_DMABUF_RENDERER: '1'}],
  ['probed, without the injected scripts', {VELMO_BENCH_PROBE_NO_SCRIPTS: '1'}],
];

// The engine's sandbox needs bubblewrap; without it that subject is left out.
function subjects(shellBinary, probe, {sandbox = true} = {}) {
  return VARIANTS.filter(([, env]) => sandbox || !env.VELMO_BENCH_PROBE_SANDBOX)
    .map(([name, env]) => probedSubject(name, shellBinary, probe, env));
}

// The critical path from exec to the load event end, one segment per step, each with whose
// code runs in it. `shellMain` is the milestone name of the shell's entry to main.
function segments(marks, shellMain) {
  const steps = [
    ['exec', shellMain, 'process start and libraries (dynamic loading of the engine, the ' +
     'toolkit and the libraries they use)', 'engine and toolkit'],
    [shellMain, 'gtk_init_check begin', 'the shell: configuration on its 8 MiB thread', 'shell'],
    ['gtk_init_check begin', 'gtk_init_check end', 'toolkit and display (gtk_init_check)',
     'toolkit'],
    ['gtk_init_check end', 'web_context begin', 'the shell: application object', 'shell'],
    ['web_context begin', 'web_context end', 'default web context (its display and renderer ' +
     'set-up) and the two schemes', 'engine'],
    ['web_context end', 'content_manager begin', 'the shell: event loop start, setup hook',
     'shell'],
    ['content_manager begin', 'load_uri begin', 'window and web view (the network process ' +
     'is launched here)', 'toolkit and engine, a few shell calls'],
    ['load_uri begin', 'WebKitWebProcess launched', 'load request until the web process is ' +
     'launched', 'engine'],
    ['WebKitWebProcess launched', 'WebKitWebProcess main', 'web process: exec and libraries',
     'engine'],
    ['WebKitWebProcess main', 'navigation begins', 'web process: initialisation until the ' +
     'navigation starts', 'engine'],
    ['navigation begins', 'first response byte', 'connection, TLS and request (local server)',
     'engine'],
    ['first response byte', 'response read', 'response delivered to the page', 'engine'],
    ['response read', 'document parsed', 'parsing', 'engine'],
    ['document parsed', 'load event end', 'load event', 'engine'],
  ];
  const at = (name) => (name === 'exec' ? 0 : marks[name]);
  return steps.map(([from, to, what, whose]) => ({from, to, what, whose,
                                                  ms: at(to) - at(from), end: at(to)}));
}

// The milestone name of a shell's own entry to main among the probe's marks.
function shellMainOf(marks) {
  return Object.keys(marks).find((name) => name.endsWith(' main') && !name.startsWith('WebKit'));
}

// Each start's segments, then per segment the median over the starts: steps that overlap in
// time (the engine's processes start beside each other) never mix figures of different starts.
function medianSegments(marksOfRuns) {
  const perRun = marksOfRuns.map((m) => segments(m, shellMainOf(m)));
  return perRun[0].map((step, i) => ({
    ...step,
    ms: median(perRun.map((r) => r[i].ms).filter(Number.isFinite)),
    end: median(perRun.map((r) => r[i].end).filter(Number.isFinite)),
  }));
}

module.exports = {subjects, segments, medianSegments, shellMainOf, probedSubject};
