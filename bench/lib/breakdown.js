'use strict';
// Where the shell's start-up goes: the shell started with the start-up probe preloaded
// (bench/startup_probe.cpp) into it and its engine processes, so that each start yields the
// probe's milestones beside the page's navigation timing. Further subjects measure engine
// choices the shell does not make: the web-process sandbox off (the shell turns it on) and
// hardware acceleration off (both set through the probe, as an application would set them),
// and the engine's DMA-BUF renderer off (an environment switch of the engine, which the shell
// cannot set). All run in the start-up benchmark's rotation, beside the shell without the probe.

const fs = require('node:fs');
const path = require('node:path');
const {Shell} = require('../../tests/e2e/harness/shell');
const {tree} = require('./processes');
const phases = require('./phases');
const {median} = require('./stats');
const {largeCache, LARGE_CACHE_FILES} = require('./startup');

// The sandboxed web process sees neither the build tree nor this run's scratch folder (its /tmp
// is a fresh one), but the user's cache folder, which the engine binds into the sandbox
// read-write at the same path: the probe is copied there and logs there.
function sandboxVisibleCopy(probe, cacheHome) {
  const dir = fs.mkdtempSync(path.join(cacheHome, 'velmo-bench-probe-'));
  const copy = path.join(dir, path.basename(probe));
  fs.copyFileSync(probe, copy);
  return {dir, probe: copy};
}

// `cacheHome()`: the XDG_CACHE_HOME to start the shell with (the run's own by default).
function probedSubject(name, binary, probe, env = {}, cacheHome = undefined) {
  let visible;
  let log;
  let cache;
  return {
    name,
    rootKind: 'shell',
    launch: () => {
      cache ??= cacheHome ? cacheHome() : process.env.XDG_CACHE_HOME;
      visible ??= sandboxVisibleCopy(probe, cache);
      log = path.join(fs.mkdtempSync(path.join(visible.dir, 'log-')), 'log');
      return new Shell(binary, {env: {...env, XDG_CACHE_HOME: cache, LD_PRELOAD: visible.probe,
                                      VELMO_BENCH_PROBE_LOG: log}});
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
  ['probed, sandbox off', {VELMO_BENCH_PROBE_SANDBOX: '0'}],
  ['probed, hardware acceleration never', {VELMO_BENCH_PROBE_ACCELERATION: 'never'}],
  ['probed, DMA-BUF renderer off', {WEBKIT_DISABLE_DMABUF_RENDERER: '1'}],
  ['probed, without the injected scripts', {VELMO_BENCH_PROBE_NO_SCRIPTS: '1'}],
];

// The shell's own steps with a large engine cache, which its start must not walk.
const LARGE_CACHE = `probed, ${LARGE_CACHE_FILES} files in the engine's cache`;

function subjects(shellBinary, probe) {
  return [...VARIANTS.map(([name, env]) => probedSubject(name, shellBinary, probe, env)),
          probedSubject(LARGE_CACHE, shellBinary, probe, {},
                        () => largeCache(LARGE_CACHE_FILES))];
}

// Whether the shell turned the engine's web-process sandbox on or off in all of a subject's
// starts, as the probe saw its call: 'on', 'off', 'mixed' or 'not set'.
function sandboxState(summary) {
  const states = new Set(summary.runs.map((r) => (Number.isFinite(r.marks['sandbox on']) ? 'on' :
    Number.isFinite(r.marks['sandbox off']) ? 'off' : 'not set')));
  return states.size === 1 ? [...states][0] : 'mixed';
}

// The web process's start: through bwrap when the sandbox is on (the probe names bwrap's
// start and entry to main after the program it runs), else directly.
const SANDBOXED_WEB = 'bwrap(WebKitWebProcess)';

// With a session bus the engine first starts a D-Bus proxy for the sandbox (xdg-dbus-proxy,
// itself inside bwrap) and waits for it to be ready before it launches the web process.
const PROXY = 'bwrap(xdg-dbus-proxy)';

function sandboxedLaunch(marks) {
  if (Number.isFinite(marks[`${PROXY} launched`])) {
    return [
      ['load_uri begin', `${PROXY} launched`, 'load request until the D-Bus proxy of the ' +
       'sandbox is launched', 'engine'],
      [`${PROXY} launched`, `${SANDBOXED_WEB} launched`, 'the engine waits for its D-Bus proxy ' +
       '(bwrap and xdg-dbus-proxy) to be ready, on the UI thread, then launches the web process',
       'engine and sandbox'],
    ];
  }
  return [['load_uri begin', `${SANDBOXED_WEB} launched`, 'load request until the web process ' +
           'is launched (through bwrap)', 'engine']];
}

function webProcessStart(marks) {
  if (Number.isFinite(marks[`${SANDBOXED_WEB} launched`])) {
    return [
      ...sandboxedLaunch(marks),
      [`${SANDBOXED_WEB} launched`, `${SANDBOXED_WEB} main`, 'web process: exec and libraries ' +
       'of bwrap', 'sandbox (bubblewrap)'],
      [`${SANDBOXED_WEB} main`, 'WebKitWebProcess main', 'web process: the sandbox set up by ' +
       'bwrap, then exec and libraries of the web process', 'sandbox and engine'],
    ];
  }
  return [
    ['load_uri begin', 'WebKitWebProcess launched', 'load request until the web process is ' +
     'launched', 'engine'],
    ['WebKitWebProcess launched', 'WebKitWebProcess main', 'web process: exec and libraries',
     'engine'],
  ];
}

// The critical path from exec to the load event end, one segment per step, each with whose
// code runs in it. `shellMain` is the milestone name of the shell's entry to main.
function segments(marks, shellMain) {
  const steps = [
    ['exec', shellMain, 'process start and libraries (dynamic loading of the engine, the ' +
     'toolkit and the libraries they use)', 'engine and toolkit'],
    [shellMain, 'gtk_init_check begin', 'the shell: configuration on its 8 MiB thread, its claim ' +
     'as the running copy on the session bus, the engine\'s folders made owner-only', 'shell'],
    ['gtk_init_check begin', 'gtk_init_check end', 'toolkit and display (gtk_init_check)',
     'toolkit'],
    ['gtk_init_check end', 'web_context begin', 'the shell: the end of the walk below an ' +
     'engine folder left open, when there was one', 'shell'],
    ['web_context begin', 'web_context end', 'default web context (its display and renderer ' +
     'set-up)', 'engine'],
    ['web_context end', 'content_manager begin', 'the shell: the sandbox check\'s answer, ' +
     'application object, the context\'s settings and schemes (the network process is launched ' +
     'here), event loop start, setup hook', 'shell'],
    ['content_manager begin', 'load_uri begin', 'window and web view',
     'toolkit and engine, a few shell calls'],
    ...webProcessStart(marks),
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

// The milestone name of a shell's own entry to main among the probe's marks: the first process
// to reach main, since every other one is started by it.
function shellMainOf(marks) {
  return Object.entries(marks).filter(([name]) => name.endsWith(' main'))
    .sort(([, a], [, b]) => a - b)[0]?.[0];
}

// The step of `steps` that goes from and to the same milestones as `step`.
function stepOf(steps, step) {
  return steps.find((s) => s.from === step.from && s.to === step.to);
}

// Each start's segments, then per segment the median over the starts: steps that overlap in
// time (the engine's processes start beside each other) never mix figures of different starts.
// The steps are those of the first start; a start without one of them counts for none of it.
function medianSegments(marksOfRuns) {
  const perRun = marksOfRuns.map((m) => segments(m, shellMainOf(m)));
  return perRun[0].map((step) => ({
    ...step,
    ms: median(perRun.map((r) => stepOf(r, step)?.ms).filter(Number.isFinite)),
    end: median(perRun.map((r) => stepOf(r, step)?.end).filter(Number.isFinite)),
  }));
}

module.exports = {subjects, segments, medianSegments, stepOf, shellMainOf, probedSubject,
                  sandboxState, LARGE_CACHE};
