'use strict';
// The end-to-end harness for test files: one server and one X display per file (the file runs
// inside harness/in-namespace.sh), shells started per test and always stopped after it.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {after, afterEach, before} = require('node:test');
const {startServer} = require('./server');
const {createStandIns} = require('./stand-ins');
const shell = require('./shell');
const wait = require('./wait');
const x11 = require('./x11');

const SOURCE_DIR = path.join(__dirname, '..', '..', '..');

// Where screenshots and other files for people to look at go (in the build tree under ctest).
const ARTIFACTS = process.env.VELMO_E2E_ARTIFACTS || path.join(os.tmpdir(), 'velmo-e2e-artifacts');

function artifact(name) {
  fs.mkdirSync(ARTIFACTS, {recursive: true});
  return path.join(ARTIFACTS, name);
}

// Registers the group's hooks and returns its context; `context.server` exists from `before`.
// Between tests every shell is stopped and the server forgets reports, scenarios and routes.
function useGroup() {
  const context = {server: undefined};
  before(async () => {
    context.server = await startServer();
  });
  afterEach(async () => {
    await shell.stopAll();
    await context.server?.resume();
    context.server?.reset();
  });
  after(async () => {
    await shell.stopAll();
    await context.server?.close();
  });
  return context;
}

module.exports = {
  useGroup, artifact, createStandIns, ARTIFACTS, SOURCE_DIR,
  startShell: shell.startShell, stopAll: shell.stopAll, variant: shell.variant,
  ...wait, x11,
};
