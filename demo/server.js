'use strict';
// The demo panel's https server at app.velmo.test: the end-to-end test server (test CA,
// /report collection) with the demo's pages, its signed installer and two small endpoints.

const fs = require('node:fs');
const path = require('node:path');
const {startServer} = require('../tests/e2e/harness/server');
const {INSTALLER_NAME} = require('./update');

const PANEL_HOST = 'app.velmo.test';
const PANEL = path.join(__dirname, 'panel');
const TYPES = {'.html': 'text/html; charset=utf-8', '.css': 'text/css; charset=utf-8',
               '.js': 'text/javascript; charset=utf-8'};

function sendFile(file, type) {
  return (req, res) => {
    res.writeHead(200, {'Content-Type': type});
    res.end(fs.readFileSync(file));
  };
}

function sendJson(res, value) {
  res.writeHead(200, {'Content-Type': 'application/json'});
  res.end(JSON.stringify(value));
}

// update: what prepareUpdate() made. auto: the page runs its steps on its own and waits at
// /demo/continue before installing until release() is called. pieceDelayMs: pause per piece.
async function startDemoServer({update, auto = false, pieceDelayMs = 120}) {
  const server = await startServer();
  const route = (pathname, answer) => server.route(PANEL_HOST, pathname, answer);

  route('/app/wallet', sendFile(path.join(PANEL, 'index.html'), TYPES['.html']));
  for (const name of ['demo.css', 'demo.js']) {
    route(`/demo/${name}`, sendFile(path.join(PANEL, name), TYPES[path.extname(name)]));
  }
  route('/demo/config.json', (req, res) => sendJson(res, {auto, pieceDelayMs}));
  route(`/demo/${INSTALLER_NAME}`, sendFile(update.installer, 'application/octet-stream'));
  route(`/demo/${INSTALLER_NAME}.minisig`, sendFile(update.signature, 'text/plain'));
  route('/demo/installer-status', (req, res) => {
    const text = fs.existsSync(update.marker) ? fs.readFileSync(update.marker, 'utf8') : null;
    sendJson(res, {ran: text !== null, text: text && text.split('\n')[0]});
  });

  let released = false;
  const waiting = [];
  route('/demo/continue', (req, res) => {
    const answer = () => sendJson(res, {go: true});
    if (released) {
      answer();
    } else {
      waiting.push(answer);
    }
  });
  server.release = () => {
    released = true;
    waiting.splice(0).forEach((answer) => answer());
  };
  return server;
}

module.exports = {startDemoServer, PANEL_HOST};
