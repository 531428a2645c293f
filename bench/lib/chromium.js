'use strict';
// Debian's Chromium as the peer a user would pick instead of the shell: its app window
// (`--app=<address>`) on the same page, in the same namespace. One profile folder per bench
// run, made here, so that after the warm-up start Chromium's profile is as warm as the shell's
// engine data folder (both live under the namespace's fresh HOME). Chromium trusts the test CA
// through the NSS database in that HOME, the store it reads on Linux.

const {execFileSync} = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const {Shell} = require('../../tests/e2e/harness/shell');
const {tree} = require('./processes');

const BINARY = process.env.VELMO_BENCH_CHROMIUM || '/usr/bin/chromium';
// The program itself and its helpers (some of which leave its process tree).
const PROGRAM_DIR = '/usr/lib/chromium/';

const onPath = (program) => (process.env.PATH || '').split(':')
  .some((dir) => dir && fs.existsSync(path.join(dir, program)));

// Chromium, and certutil for its trust store.
function available() {
  return fs.existsSync(BINARY) && fs.existsSync(PROGRAM_DIR) && onPath('certutil');
}

let profile;

// Once per namespace: the test CA in HOME's NSS database, and an empty profile folder.
function prepare() {
  if (profile) {
    return profile;
  }
  const nssdb = path.join(process.env.HOME, '.pki', 'nssdb');
  fs.mkdirSync(nssdb, {recursive: true});
  execFileSync('certutil', ['-N', '-d', `sql:${nssdb}`, '--empty-password']);
  execFileSync('certutil', ['-A', '-d', `sql:${nssdb}`, '-n', 'velmo-e2e-ca', '-t', 'C,,',
                            '-i', path.join(process.env.VELMO_E2E_CERT_DIR, 'ca.pem')]);
  profile = fs.mkdtempSync(path.join(process.env.VELMO_E2E_TMP, 'chromium-profile-'));
  return profile;
}

// The command line of an app window on `url`. As root Chromium refuses to start without
// --no-sandbox, so it is passed then only. The window is maximized, as the shell's is.
function args(url) {
  return [
    ...(process.getuid() === 0 ? ['--no-sandbox'] : []),
    `--user-data-dir=${prepare()}`,
    '--no-first-run', '--no-default-browser-check', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--password-store=basic',
    '--start-maximized', `--app=${url}`,
  ];
}

function launch(url) {
  return new Shell(BINARY, {args: args(url)});
}

function exeOf(pid) {
  try {
    return fs.readlinkSync(`/proc/${pid}/exe`);
  } catch {
    return '';
  }
}

// Chromium's processes: its tree and its crash handlers, which the namespace's first process
// inherits. The benchmarks run in a pid namespace of their own, so every Chromium process seen
// here is this run's.
function processes(rootPid) {
  const members = new Set(tree(rootPid));
  for (const entry of fs.readdirSync('/proc')) {
    if (/^\d+$/.test(entry) && exeOf(entry).startsWith(PROGRAM_DIR)) {
      members.add(Number(entry));
    }
  }
  return [...members];
}

// Ends every Chromium process, so that none runs on into the next measurement.
function killAll(rootPid) {
  for (const pid of processes(rootPid)) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
}

module.exports = {available, launch, args, processes, killAll, BINARY};
