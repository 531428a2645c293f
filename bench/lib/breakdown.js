'use strict';
// Where the shell's start-up goes: the shell started with the start-up probe preloaded
// (bench/startup_probe.cpp) into it and its engine processes, so that each start yields the
// probe's milestones beside the page's navigation timing. A second subject turns on the
// engine's web-process sandbox through the probe, to measure what the sandbox costs. Both run
// in the start-up benchmark's rotation, beside the shell without the probe.

const fs = require('node:fs');
const path = require('node:path');
const {Shell} = require('../../tests/e2e/harness/shell');
const {tree} = require('./processes');
const phases = require('./phases');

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

function subjects(shellBinary, probe) {
  return [probedSubject('probed', shellBinary, probe),
          probedSubject('probed, sandbox on', shellBinary, probe,
                        {VELMO_BENCH_PROBE_SANDBOX: '1'})];
}

// The critical path from exec to the load event end, one segment per step, each with whose
// code runs in it. `shellMain` is the milestone name of the shell's entry to main.
function segments(marks, shellMain) {
  const steps = [
    ['exec', shellMain, 'process start and libraries (dynamic loading of the engine, toolkit ' +
     'and their 170 libraries)', 'engine and toolkit'],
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

module.exports = {subjects, segments, shellMainOf, probedSubject};
