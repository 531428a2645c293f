'use strict';
// The harness of the installer tests: a Wine prefix of the file's own, made afresh for the run
// (and removed after it), the installers and programs that CMake built, running installers and
// Wine tools in that prefix, and reading back what an install left: files, the Start-menu
// shortcut, the uninstall entry, the installer's log and the programs' version resources.

const {spawn} = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const {after, afterEach, before} = require('node:test');
const {waitFor, withTimeout} = require('../../e2e/harness/wait');

const setting = (name) => {
  const value = process.env[name];
  if (!value) {
    throw new Error(`${name} is not set: run the Windows installer tests through ctest`);
  }
  return value;
};

// The prefix of this test file: the program tests' harness reads it from the environment.
function usePrefix(name) {
  const prefix = path.join(setting('VELMO_SETUP_PREFIXES'), name);
  process.env.VELMO_WIN_PREFIX = prefix;
  before(async () => {
    killOnExit(prefix);
    await removePrefix(prefix);
    fs.mkdirSync(`${prefix}.home`, {recursive: true});
    const made = await runWine(['wineboot', '--init'], {timeout: 120000});
    if (made.code !== 0) {
      throw new Error(`wineboot failed (${made.code}): ${made.stderr}`);
    }
    await wineserver(['--wait']);
  });
  // Whatever a test left running in the prefix (a program that an installer started, a
  // holder) ends with it; registered before the program harness's hooks, so it runs first.
  afterEach(async () => {
    await wineserver(['-k']).catch(() => {});
  });
  // Nothing of the prefix outlives the file: what does fails it, listed.
  after(async () => {
    try {
      await endPrefix({prefix});
    } finally {
      await removePrefix(prefix);
    }
  });
  return prefix;
}

async function removePrefix(prefix) {
  if (fs.existsSync(prefix)) {
    await wineserver(['-k']).catch(() => {});
  }
  fs.rmSync(prefix, {recursive: true, force: true});
  fs.rmSync(`${prefix}.home`, {recursive: true, force: true});
}

const wine = require('../program/harness/wine');
const {endPrefix, killOnExit, prefixProcesses} = require('../program/harness/prefix_end');

// The environment of a Wine process in the file's prefix; without a display unless given one.
function environment(display, extra = {}) {
  const env = wine.environment(display ?? '', extra);
  if (!display) {
    delete env.DISPLAY;
  }
  return env;
}

// Runs `args` under Wine in the prefix and resolves with {code, signal, stdout, stderr}.
function runWine(args, {display, env = {}, timeout = 60000} = {}) {
  return run(wine.wine(), args, {env: environment(display, env), timeout});
}

function wineserver(args) {
  return run(wine.wineserver(), args, {env: environment(), timeout: 60000});
}

function run(file, args, {env, timeout}) {
  return new Promise((resolve, reject) => {
    const child = spawn(file, args, {env, stdio: ['ignore', 'pipe', 'pipe']});
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (data) => { stdout += data; });
    child.stderr.on('data', (data) => { stderr += data; });
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${path.basename(file)} ${args.join(' ')} took longer than ${timeout} ms`));
    }, timeout);
    child.once('error', (error) => {
      clearTimeout(timer);
      reject(error);
    });
    child.once('close', (code, signal) => {
      clearTimeout(timer);
      resolve({code, signal, stdout, stderr});
    });
  });
}

// The two releases that CMake built: installer, version and the program packed into it.
function release(which) {
  const name = which.toUpperCase();
  return {
    installer: setting(`VELMO_SETUP_${name}`),
    version: setting(`VELMO_SETUP_${name}_VERSION`),
    program: setting(`VELMO_SETUP_${name}_PROGRAM`),
    config: setting(`VELMO_SETUP_${name}_CONFIG`),
  };
}

// Where an install puts things, in the prefix's user profile.
const PRODUCT = 'Velmo-wallet';
const IDENTIFIER = 'io.velmo.desktop.wallet';
const UNINSTALL_KEY = `HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\${IDENTIFIER}`;
const PAYLOAD = ['velmo_wallet.exe', 'WebView2Loader.dll', 'LICENSE.txt', 'uninstall.exe'];
const installFolder = () => wine.userFolder('AppData', 'Local', 'Programs', PRODUCT);
const installedProgram = () => wine.userFolder('AppData', 'Local', 'Programs', PRODUCT,
                                               'velmo_wallet.exe');
const shortcut = () => wine.userFolder('AppData', 'Roaming', 'Microsoft', 'Windows', 'Start Menu',
                                       'Programs', `${PRODUCT}.lnk`);
const engineData = () => wine.userFolder('AppData', 'Local', IDENTIFIER, 'WebView2');
const setupLog = () => wine.userFolder('Temp', 'velmo-wallet-setup.log');

// The installer's log as text (UTF-16 with a byte-order mark), '' before the first line.
function readSetupLog() {
  const file = setupLog().unix;
  if (!fs.existsSync(file)) {
    return '';
  }
  return fs.readFileSync(file).toString('utf16le').replace(/^\uFEFF/, '');
}

// Runs an installer with `args` and waits for it; resolves with its result and log lines.
async function install(installer, args = ['/S'], options = {}) {
  const before = readSetupLog().length;
  const result = await runWine([installer, ...args], {timeout: 120000, ...options});
  return {...result, log: readSetupLog().slice(before)};
}

// The uninstaller copies itself to %TEMP% and returns at once; the copy ends its work with the
// "removed" line in the log. `options` as runWine's (env: added variables).
async function uninstall(options = {}) {
  const before = readSetupLog().length;
  const started = await runWine([`${installFolder().windows}\\uninstall.exe`, '/S'], options);
  if (started.code !== 0) {
    throw new Error(`the uninstaller failed (${started.code}): ${started.stderr}`);
  }
  await waitFor(() => /^.* removed Velmo-wallet; .*$/m.test(readSetupLog().slice(before)),
                {timeout: 30000, what: 'the uninstaller to finish', detail: readSetupLog});
  return readSetupLog().slice(before);
}

// The values of a registry key, by name ({} when the key is missing).
async function registryValues(key) {
  const result = await runWine(['reg', 'query', key]);
  if (result.code !== 0) {
    return null;
  }
  const values = {};
  for (const line of result.stdout.split(/\r?\n/)) {
    const match = /^\s{4}(\S.*?)\s{4}(REG_\w+)\s{4}(.*)$/.exec(line);
    if (match) {
      const [, name, type, text] = match;
      values[name] = type === 'REG_DWORD' ? Number.parseInt(text, 16) : text;
    }
  }
  return values;
}

// What the version resource of a program (a Windows path) says: {fixed, ProductVersion, ...}.
async function versionResource(windowsPath) {
  const result = await runWine([setting('VELMO_SETUP_FILE_VERSION'), windowsPath]);
  if (result.code !== 0) {
    throw new Error(`file_version ${windowsPath} failed (${result.code}): ${result.stderr}`);
  }
  return Object.fromEntries(result.stdout.split(/\r?\n/).filter(Boolean)
    .map((line) => [line.slice(0, line.indexOf('=')), line.slice(line.indexOf('=') + 1)]));
}

const sha256 = (file) => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');

// Live Wine processes of the prefix that run the program `windowsPath` (any case), as pids.
function processesOf(windowsPath) {
  const wanted = windowsPath.toLowerCase();
  return prefixProcesses().filter(({args}) => args[0].toLowerCase() === wanted)
    .map(({pid}) => pid);
}

// The exit status of a program that the harness started, as soon as its process has ended: a
// program that started an installer shares its output pipes with the installer and with what
// the installer starts, so the pipes may stay open long after.
function exitOf(program, timeout = 20000) {
  const {child} = program;
  const ended = child.exitCode !== null || child.signalCode !== null ?
    Promise.resolve({code: child.exitCode, signal: child.signalCode}) :
    new Promise((resolve) => child.once('exit', (code, signal) => resolve({code, signal})));
  return withTimeout(ended, timeout, `program ${program.pid} to end`);
}

// Files below a folder, as paths relative to it.
function filesBelow(folder) {
  if (!fs.existsSync(folder)) {
    return [];
  }
  return fs.readdirSync(folder, {recursive: true})
    .filter((name) => fs.statSync(path.join(folder, name)).isFile()).sort();
}

module.exports = {
  setting, usePrefix, runWine, wineserver, release, install, uninstall, registryValues,
  versionResource, sha256, processesOf, exitOf, filesBelow, readSetupLog, installFolder, installedProgram,
  shortcut, engineData, setupLog, PRODUCT, IDENTIFIER, UNINSTALL_KEY, PAYLOAD, wine,
};
