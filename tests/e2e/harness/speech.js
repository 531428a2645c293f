'use strict';
// Helpers for the speech tests: a program search path without the real speech program, the
// shell's children with their states, and the stand-in processes still running.

const fs = require('node:fs');
const path = require('node:path');

// `first` then every folder of the current PATH that holds no program called `program`.
function pathWithout(program, first) {
  const rest = String(process.env.PATH || '').split(':').filter(Boolean)
    .filter((dir) => !fs.existsSync(path.join(dir, program)));
  return [first, ...rest].join(':');
}

// {pid, ppid, state, comm} from /proc/<pid>/stat; null once the process is gone.
function processStat(pid) {
  let text;
  try {
    text = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  } catch {
    return null;
  }
  // The command name is in parentheses and may itself hold spaces and parentheses.
  const close = text.lastIndexOf(')');
  const [state, ppid] = text.slice(close + 2).split(' ');
  return {pid: Number(pid), ppid: Number(ppid), state, comm: text.slice(text.indexOf('(') + 1, close)};
}

function allPids() {
  return fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name)).map(Number);
}

// Every child of `pid` ({pid, ppid, state, comm}), found both through the kernel's per-thread
// children lists and through every process's parent field; state "Z" marks a defunct one.
function childrenOf(pid) {
  const children = new Set();
  let tasks = [];
  try {
    tasks = fs.readdirSync(`/proc/${pid}/task`);
  } catch {
    // the process is gone: it has no children
  }
  for (const task of tasks) {
    try {
      const listed = fs.readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8');
      listed.split(' ').filter(Boolean).forEach((child) => children.add(Number(child)));
    } catch {
      // the thread ended meanwhile
    }
  }
  for (const other of allPids()) {
    if (processStat(other)?.ppid === pid) {
      children.add(other);
    }
  }
  return [...children].map(processStat).filter(Boolean);
}

// Live processes whose command line mentions `dir` (stand-ins started from it); an ended
// process keeps no command line, so zombies do not count.
function processesFrom(dir) {
  return allPids().filter((pid) => {
    try {
      return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes(dir);
    } catch {
      return false;
    }
  });
}

module.exports = {pathWithout, processStat, childrenOf, processesFrom};
