'use strict';
// The end of a test file's use of a Wine prefix. Once the file's programs are stopped, the
// prefix's Wine server ends by itself: it tells Wine's own processes (services.exe, the
// desktop's explorer.exe, winedevice.exe, plugplay.exe, ...) to go and then goes itself. Those
// processes hold the output pipes of the program that started them, so while any of them runs
// the test process cannot end. Whatever still runs in the prefix after a bound is something a
// test left behind: the file fails with the list of it, after it has been killed.

const {spawn, spawnSync} = require('node:child_process');
const fs = require('node:fs');
const {waitFor} = require('../../../e2e/harness/wait');
const wine = require('./wine');

// How long the server may take to end once nothing of the file runs in the prefix: it ends
// Wine's own processes in two steps (asked, then killed two seconds later), slower under load.
const SERVER_END_MS = 30000;

// Live processes whose environment names the prefix (Wine passes WINEPREFIX to every process of
// it, and so do Unix programs that Wine starts), as {pid, args, command}: Wine shows a process's
// program path as the first of its arguments.
function prefixProcesses(prefix = wine.prefix()) {
  const wanted = `WINEPREFIX=${prefix}`;
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) {
      continue;
    }
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      if (stat.slice(stat.lastIndexOf(')') + 2)[0] === 'Z') {
        continue;
      }
      if (!fs.readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(wanted)) {
        continue;
      }
      const args = fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0');
      found.push({pid: Number(entry), args, command: args.filter(Boolean).join(' ').trim()});
    } catch {
      // the process ended meanwhile, or is not ours to read
    }
  }
  return found;
}

const listed = (processes) =>
  processes.map(({pid, command}) => `  ${pid} ${command}`).join('\n');

// Runs the prefix's wineserver with `args`; resolves with its exit code, or null when it was
// still running after `timeout` ms (it is then killed, and gone before this resolves: it names
// the prefix too).
function wineserver(args, timeout, prefix) {
  return new Promise((resolve, reject) => {
    const child = spawn(wine.wineserver(), args,
                        {env: {...process.env, WINEPREFIX: prefix}, stdio: 'ignore'});
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      child.kill('SIGKILL');
    }, timeout);
    child.once('error', (error) => {
      clearTimeout(timer);
      reject(error);
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      resolve(timedOut ? null : code);
    });
  });
}

// Waits until no process of the prefix is left; resolves with those still there at the end.
async function gone(prefix, timeout) {
  try {
    await waitFor(() => prefixProcesses(prefix).length === 0,
                  {timeout, interval: 100, what: 'the prefix\'s processes to end'});
    return [];
  } catch {
    return prefixProcesses(prefix);
  }
}

// Kills everything of the prefix: the server and its processes, then any process outside the
// server that still names the prefix.
async function killPrefix(prefix) {
  if (fs.existsSync(prefix)) {
    await wineserver(['-k'], 20000, prefix);
  }
  for (const {pid} of prefixProcesses(prefix)) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // it ended meanwhile
    }
  }
  await gone(prefix, 5000);
}

// Called once the file's programs are stopped: waits for the prefix's server to end by itself,
// and throws, listing them, when processes of the prefix outlive it or it outlives the bound.
// Nothing of the prefix runs after it returns or throws.
async function endPrefix({timeout = SERVER_END_MS, prefix = wine.prefix()} = {}) {
  const ended = !fs.existsSync(prefix) ||
    await wineserver(['-w'], timeout, prefix) !== null;
  // What the ended server killed may take a moment to be gone (seconds on a busy machine),
  // while anything a program left running stays.
  const left = ended ? await gone(prefix, 15000) : prefixProcesses(prefix);
  if (!left.length) {
    return;
  }
  await killPrefix(prefix);
  const what = ended ? 'outlived the prefix\'s Wine server' :
    `kept the prefix's Wine server running ${timeout} ms after the file's last program ended`;
  throw new Error(`processes of the test file ${what} (now killed):\n${listed(left)}`);
}

// A test process that ends before its file's end (an uncaught error, a signal from the test
// runner) kills what runs in the prefix on its way out.
let endOnExit;
function killOnExit(prefix = wine.prefix()) {
  if (endOnExit) {
    return;
  }
  endOnExit = () => {
    if (fs.existsSync(prefix) && prefixProcesses(prefix).length) {
      spawnSync(wine.wineserver(), ['-k'],
                {env: {...process.env, WINEPREFIX: prefix}, stdio: 'ignore', timeout: 10000});
    }
  };
  process.once('exit', endOnExit);
}

module.exports = {prefixProcesses, endPrefix, killPrefix, killOnExit};
