'use strict';
// The scripts the program hands the engine, run in a small stand-in of a document's global
// scope: whether each installs itself in a top-level document and stays out of a frame.

const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const SOURCE_DIR = path.join(__dirname, '..', '..', '..', '..');

// The page API, the bridge (as built into the test variant, service domain velmo.test) and the
// WebView2 adaptor's frame channel.
function builtScripts() {
  const read = (file) => fs.readFileSync(path.join(SOURCE_DIR, file), 'utf8');
  return {
    pageApi: read('src/host/page_api.js'),
    bridge: read('src/bridge/desktop_bridge.js').replaceAll('@VELMO_SERVICE_DOMAIN@', 'velmo.test'),
    frameChannel: read('src/adaptor/webview2/frame_channel.js'),
  };
}

// Runs `source` as a document-start script in a global scope that is a top-level window
// (top: true) or a frame's; returns what it left: its globals and the listeners it added.
function runInDocument(source, {top}) {
  const listeners = [];
  const sandbox = {
    addEventListener: (type) => listeners.push(type),
    fetch: () => Promise.reject(new Error('no network here')),
    setTimeout, URL, Promise, Math, JSON, String,
  };
  const context = vm.createContext(sandbox);
  vm.runInContext(`
    globalThis.window = globalThis; globalThis.self = globalThis;
    globalThis.top = ${top ? 'globalThis' : '{}'};
    globalThis.parent = globalThis.top;`, context);
  vm.runInContext(source, context, {timeout: 20000});
  const globals = vm.runInContext(
    'Object.getOwnPropertyNames(globalThis).filter((n) => n.startsWith("__VELMO"))', context);
  return {globals: [...globals].sort(), listeners};
}

module.exports = {builtScripts, runInDocument};
