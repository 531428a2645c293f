'use strict';
// Process trees and their memory: the proportional set size (PSS) of a process and all its
// descendants, each shared page counted once across them (and the rest of the system).

const fs = require('node:fs');
const path = require('node:path');

function parentOf(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
  } catch {
    return -1;
  }
}

// The process and every live descendant.
function tree(root) {
  const parents = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (/^\d+$/.test(entry)) {
      parents.set(Number(entry), parentOf(Number(entry)));
    }
  }
  const members = [root];
  for (let i = 0; i < members.length; i++) {
    for (const [pid, parent] of parents) {
      if (parent === members[i]) {
        members.push(pid);
      }
    }
  }
  return members;
}

function commandName(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '?';
  }
}

// The engine's helper programs by what they are to the page.
const ENGINE_KINDS = {WebKitWebProcess: 'web', WebKitNetworkProcess: 'network',
                      WebKitGPUProcess: 'GPU'};

// What a process is, for labels: Chromium's helpers by their --type, the engine's helpers by
// their program, anything else (bwrap, a crash handler) by its program's name. Chromium
// rewrites its command line into one string, so the arguments are read as words.
function kindOf(pid) {
  let words;
  try {
    words = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0 ]/).filter(Boolean);
  } catch {
    return commandName(pid);
  }
  const type = words.find((word) => word.startsWith('--type='));
  if (type) {
    return type.slice('--type='.length);
  }
  const program = path.basename(words[0] || commandName(pid));
  return ENGINE_KINDS[program] ?? program;
}

// "5 processes (shell, network, web, 2 bwrap)": the count, then each kind in the order first
// seen, with its number when more than one.
function describe(kinds) {
  const counts = new Map();
  for (const kind of kinds) {
    counts.set(kind, (counts.get(kind) ?? 0) + 1);
  }
  const parts = [...counts].map(([kind, n]) => (n > 1 ? `${n} ${kind}` : kind));
  return `${kinds.length} process${kinds.length === 1 ? '' : 'es'} (${parts.join(', ')})`;
}

// Sum of Pss over the tree, in bytes, with each member's name and share.
function treePss(root) {
  return pssOf(tree(root));
}

// Sum of Pss over the given processes, in bytes, with each one's name and share.
function pssOf(pids) {
  let total = 0;
  const members = [];
  for (const pid of pids) {
    let text;
    try {
      text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    } catch {
      continue;
    }
    const match = text.match(/^Pss:\s+(\d+) kB/m);
    if (match) {
      const bytes = Number(match[1]) * 1024;
      total += bytes;
      members.push({pid, name: commandName(pid), bytes});
    }
  }
  return {total, members};
}

module.exports = {tree, treePss, pssOf, kindOf, describe};
