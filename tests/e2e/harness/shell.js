'use strict';
// Starting a shell executable as a child process, finding its window, closing it politely and
// collecting its exit status and output. Every started shell is killed at the latest by
// stopAll(), which each group calls when it ends.

const {spawn} = require('node:child_process');
const nodePath = require('node:path');
const x11 = require('./x11');
const {Inspector} = require('./inspector');
const {waitFor, withTimeout} = require('./wait');

// The shell variants that tests/e2e/CMakeLists.txt builds, by the variable that names each.
const VARIANTS = {
  main: 'VELMO_E2E_SHELL',
  stub: 'VELMO_E2E_SHELL_STUB',
  stubCaps: 'VELMO_E2E_SHELL_STUB_CAPS',
  stubSpace: 'VELMO_E2E_SHELL_STUB_SPACE',
  httpx: 'VELMO_E2E_SHELL_HTTPX',
  badVersion: 'VELMO_E2E_SHELL_BAD_VERSION',
  update: 'VELMO_E2E_SHELL_UPDATE',
  unknownHost: 'VELMO_E2E_SHELL_UNKNOWN_HOST',
  badCertificate: 'VELMO_E2E_SHELL_BAD_CERTIFICATE',
  signIn: 'VELMO_E2E_SHELL_SIGN_IN',
};

function variant(name) {
  const variable = VARIANTS[name] ?? name;
  const file = process.env[variable];
  if (!file) {
    throw new Error(`${variable} is not set: run the end-to-end tests through ctest`);
  }
  return file;
}

const LSAN_SUPPRESSIONS = nodePath.join(__dirname, 'lsan.supp');
const running = new Set();
let nextInspectorPort = 9300;

class Shell {
  // binary: a variant name ('main', 'stub', ...) or a path. options: args (command line),
  // env (added to, or with undefined removing from, the group's environment), path (PATH),
  // inspector (true: enable the engine's remote inspector for evaluate()).
  constructor(binary, {args = [], env = {}, path, inspector = false} = {}) {
    this.binary = VARIANTS[binary] ? variant(binary) : binary;
    const environment = {...process.env};
    for (const [key, value] of Object.entries(env)) {
      if (value === undefined) {
        delete environment[key];
      } else {
        environment[key] = String(value);
      }
    }
    if (path !== undefined) {
      environment.PATH = path;
    }
    // Sanitizer builds: system libraries' caches kept until exit are no leaks of the shell.
    environment.LSAN_OPTIONS = [environment.LSAN_OPTIONS, `suppressions=${LSAN_SUPPRESSIONS}`]
      .filter(Boolean).join(':');
    if (inspector) {
      this.inspector = new Inspector(nextInspectorPort++);
      environment.WEBKIT_INSPECTOR_HTTP_SERVER = this.inspector.address;
    }
    this.stdout = '';
    this.stderr = '';
    this.child = spawn(this.binary, args, {env: environment, stdio: ['ignore', 'pipe', 'pipe']});
    this.pid = this.child.pid;
    this.child.stdout.on('data', (d) => { this.stdout += d; });
    this.child.stderr.on('data', (d) => { this.stderr += d; });
    this.exitStatus = undefined;
    this.exited = new Promise((resolve, reject) => {
      this.child.once('error', reject);
      this.child.once('close', (code, signal) => {
        running.delete(this);
        this.exitStatus = {code, signal};
        resolve(this.exitStatus);
      });
    });
    running.add(this);
  }

  get alive() {
    return this.exitStatus === undefined;
  }

  // The shell's one visible top-level window (its X id), once it is mapped.
  async window(timeout = 15000) {
    if (this.windowId) {
      return this.windowId;
    }
    const ids = await waitFor(async () => {
      if (!this.alive) {
        throw new Error(`shell ended (${JSON.stringify(this.exitStatus)}) before its window ` +
                        `appeared; stderr:\n${this.stderr}`);
      }
      const found = await x11.windowsOfPid(this.pid);
      return found.length ? found : null;
    }, {timeout, what: `a window of shell ${this.pid}`, interval: 30,
        detail: () => `stderr:\n${this.stderr}`});
    if (ids.length !== 1) {
      throw new Error(`shell ${this.pid} shows ${ids.length} windows: ${ids.join(', ')}`);
    }
    this.windowId = ids[0];
    return this.windowId;
  }

  // Waits for the process to end; resolves with {code, signal}.
  async waitForExit(timeout = 10000) {
    try {
      return await withTimeout(this.exited, timeout, `shell ${this.pid} to end`);
    } catch (error) {
      error.message += `\nstderr:\n${this.stderr}`;
      throw error;
    }
  }

  // Closes the window through the window manager, as a user would, and waits for the exit.
  async close(timeout = 10000) {
    await x11.closeWindow(await this.window());
    return this.waitForExit(timeout);
  }

  // Evaluates an expression in the top-level document (needs the inspector option).
  async evaluate(expression, timeout) {
    if (!this.inspector) {
      throw new Error('start the shell with {inspector: true} to evaluate in its page');
    }
    return this.inspector.evaluate(expression, timeout);
  }

  kill() {
    this.inspector?.close();
    if (this.alive) {
      this.child.kill('SIGKILL');
    }
  }
}

function startShell(binary, options) {
  return new Shell(binary, options);
}

// Kills every shell still running and waits for them to be gone.
async function stopAll() {
  const left = [...running];
  for (const shell of left) {
    shell.kill();
  }
  await Promise.all(left.map((shell) => shell.exited.catch(() => {})));
}

module.exports = {startShell, stopAll, variant, Shell};
