'use strict';
// Starting the Windows program under Wine on the test display, with the test runtime standing
// in for the WebView2 engine, finding its windows and collecting its exit status and stderr.
// Every started program is killed at the latest by stopAll(), which each file calls after
// each test, and its output let go.

const {spawn} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const x11 = require('../../../e2e/harness/x11');
const {waitFor, withTimeout} = require('../../../e2e/harness/wait');
const wine = require('./wine');

const running = new Set();
const started = new Set();  // every program, for its scratch folder

// The programs and the runtime that tests/windows/program/CMakeLists.txt hands over.
const program = () => wine.setting('VELMO_WIN_PROGRAM');
const runtimeFolder = () => wine.setting('VELMO_WIN_RUNTIME');
// The same runtime built as a release older than the program needs.
const olderRuntimeFolder = () => wine.setting('VELMO_WIN_OLDER_RUNTIME');

function scratch(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `velmo-win-${prefix}-`));
}

class Program {
  // options: display (X display), runtime (false: no WEBVIEW2_BROWSER_EXECUTABLE_FOLDER;
  // 'older': the runtime of a release older than the program needs),
  // env (added variables; undefined removes one), args (command line), file (another program).
  constructor({display, runtime = true, env = {}, args = [], file = program()}) {
    this.controlFolder = scratch('control');
    // What the program hands to the desktop's default programs (harness/default_programs.js).
    this.openedFile = path.join(this.controlFolder, 'opened.txt');
    const extra = {VELMO_TEST_RUNTIME_CONTROL: wine.windowsPath(this.controlFolder),
                   VELMO_OPENED_FILE: wine.windowsPath(this.openedFile), ...env};
    if (runtime) {
      extra.WEBVIEW2_BROWSER_EXECUTABLE_FOLDER =
        wine.windowsPath(runtime === 'older' ? olderRuntimeFolder() : runtimeFolder());
    }
    this.stderr = '';
    this.stdout = '';
    this.child = spawn(wine.wine(), [file, ...args],
                       {env: wine.environment(display, extra), stdio: ['ignore', 'pipe', 'pipe']});
    this.pid = this.child.pid;
    // Decoded as a stream, so that a character split between two reads stays whole.
    this.child.stdout.setEncoding('utf8');
    this.child.stderr.setEncoding('utf8');
    this.child.stdout.on('data', (data) => { this.stdout += data; });
    this.child.stderr.on('data', (data) => { this.stderr += data; });
    this.exitStatus = undefined;
    // When the process was seen to end (never before it did).
    this.endedAt = undefined;
    this.child.once('exit', () => { this.endedAt = Date.now(); });
    this.exited = new Promise((resolve, reject) => {
      this.child.once('error', reject);
      // The exit itself, not the end of its output: an installer the shell starts inherits the
      // output pipes and may keep them open long after.
      this.child.once('exit', (code, signal) => {
        running.delete(this);
        this.exitStatus = {code, signal};
        resolve(this.exitStatus);
      });
    });
    running.add(this);
    started.add(this);
  }

  get alive() {
    return this.exitStatus === undefined;
  }

  // The program's visible top-level X windows (Wine sets _NET_WM_PID to the process's pid).
  windows() {
    return x11.windowsOfPid(this.pid);
  }

  // The program's one visible top-level window, once it is mapped.
  async window(timeout = 30000) {
    if (this.windowId) {
      return this.windowId;
    }
    const ids = await waitFor(async () => {
      if (!this.alive) {
        throw Object.assign(new Error(`program ended (${JSON.stringify(this.exitStatus)}) ` +
                                      `before its window appeared; stderr:\n${this.stderr}`),
                            {fatal: true});
      }
      const found = await this.windows();
      return found.length ? found : null;
    }, {timeout, what: `a window of program ${this.pid}`, interval: 50,
        detail: () => `stderr:\n${this.stderr}`});
    if (ids.length !== 1) {
      throw new Error(`program ${this.pid} shows ${ids.length} windows: ${ids.join(', ')}`);
    }
    this.windowId = ids[0];
    return this.windowId;
  }

  // The connection to the test runtime's control port (made once).
  async control(timeoutMs = 30000) {
    // Loaded when first used: a test of a program that never gets a runtime needs no client.
    const {connect} = require('./runtime_control');
    this.connection ??= connect(this.controlFolder, {timeoutMs});
    return this.connection;
  }

  // One request to the runtime; a reply with an error fails the test.
  async send(request) {
    const reply = await (await this.control()).send(request);
    if (reply && reply.error) {
      throw new Error(`the test runtime refused ${JSON.stringify(request).slice(0, 300)}: ` +
                      `${reply.error}`);
    }
    return reply;
  }

  // The addresses the program handed to the desktop's default programs so far, in order.
  opened() {
    if (!fs.existsSync(this.openedFile)) {
      return [];
    }
    return fs.readFileSync(this.openedFile, 'utf8').split('\n').filter(Boolean);
  }

  async state() {
    return this.send({op: 'state'});
  }

  async calls() {
    return (await this.send({op: 'calls'})).calls;
  }

  // Waits until the program has made its first Navigate and the runtime has run it: the
  // panel's document is the view's, and its load has been reported to the program.
  async ready(timeout = 30000) {
    await this.window(timeout);
    let last;
    return waitFor(async () => {
      last = await this.state();
      const view = last.views && last.views[0];
      return view && view.source ? last : null;
    }, {timeout, what: `program ${this.pid} to load its first page`,
        detail: () => `state: ${JSON.stringify(last)?.slice(0, 2000)}\nstderr:\n${this.stderr}`});
  }

  // Waits for the process to end; resolves with {code, signal}.
  async waitForExit(timeout = 20000) {
    try {
      return await withTimeout(this.exited, timeout, `program ${this.pid} to end`);
    } catch (error) {
      error.message += `\nstderr:\n${this.stderr}`;
      throw error;
    }
  }

  kill() {
    if (this.connection) {
      this.connection.then((c) => c.close(), () => {});
    }
    if (this.alive) {
      this.child.kill('SIGKILL');
    }
  }

  // Lets go of the program's output once it has ended: what it started (Wine's own processes
  // among them) may hold the pipes open, and the test has no more use for what comes.
  closeOutput() {
    this.child.stdout.destroy();
    this.child.stderr.destroy();
  }

  removeScratch() {
    fs.rmSync(this.controlFolder, {recursive: true, force: true});
  }
}

function startProgram(options) {
  return new Program(options);
}

// A test process that ends early (an uncaught error, a signal from the test runner) takes its
// programs with it.
process.once('exit', () => {
  for (const one of running) {
    one.child.kill('SIGKILL');
  }
});
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, () => process.exit(128 + (signal === 'SIGINT' ? 2 : 15)));
}

// Kills every program still running and waits for them to be gone.
async function stopAll() {
  const left = [...running];
  for (const one of left) {
    one.kill();
  }
  await Promise.all(left.map((one) => one.exited.catch(() => {})));
  for (const one of started) {
    one.connection?.then((c) => c.close(), () => {});
    one.closeOutput();
    one.removeScratch();
  }
  started.clear();
}

module.exports = {startProgram, stopAll, Program, program, runtimeFolder, scratch};
