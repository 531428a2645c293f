'use strict';
// Test web server: https on 127.0.0.1:443 and http on 127.0.0.1:80 inside the namespace.
// Serves tests/e2e/pages/<host>/ first, then tests/e2e/pages/common/, per Host header;
// GET /_e2e/scenario.js answers the script that the test set for that host; POST /report
// collects what pages send.

const fs = require('node:fs');
const http = require('node:http');
const https = require('node:https');
const path = require('node:path');
const {EventEmitter} = require('node:events');
const {waitFor} = require('./wait');

const PAGES = path.join(__dirname, '..', 'pages');
const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.json': 'application/json',
  '.css': 'text/css',
  '.png': 'image/png',
  '.txt': 'text/plain; charset=utf-8',
};

// A scenario is page code: a function (serialised) or source text, run by the page harness.
function scenarioSource(scenario) {
  if (typeof scenario === 'function') {
    return `e2e.run(${scenario.toString()});\n`;
  }
  return String(scenario);
}

class TestServer extends EventEmitter {
  constructor() {
    super();
    this.reports = [];
    this.requests = [];
    this.scenarios = new Map();
    this.routes = new Map();
  }

  // Sets the scenario for pages on `host` ('*' for every host without its own).
  setScenario(host, scenario) {
    this.scenarios.set(host, scenarioSource(scenario));
  }

  // Answers `host` + `pathname` ('*' for any host) with a fixed body or a handler(req, res).
  route(host, pathname, answer) {
    this.routes.set(`${host} ${pathname}`, answer);
  }

  // Forgets reports, requests, scenarios and routes between tests.
  reset() {
    this.reports = [];
    this.requests = [];
    this.scenarios.clear();
    this.routes.clear();
  }

  // Reports matching `filter` (an object of fields to compare, or a predicate).
  find(filter) {
    const match = typeof filter === 'function' ? filter : (r) =>
      Object.entries(filter).every(([k, v]) => r[k] === v);
    return this.reports.filter(match);
  }

  // Waits until `count` reports match `filter`; returns them. A page's "error" report (a
  // scenario that threw) ends the wait at once unless errors are what is waited for.
  async waitForReports(filter, count = 1, timeout = 15000) {
    return waitFor(() => {
      const error = filter.kind !== 'error' && this.reports.find((r) => r.kind === 'error');
      if (error) {
        throw Object.assign(new Error(`page error at ${error.href}: ${JSON.stringify(error.data)}`),
                            {fatal: true});
      }
      const found = this.find(filter);
      return found.length >= count ? found : null;
    }, {timeout, what: `${count} report(s) matching ${describe(filter)}`,
        detail: () => `reports so far: ${JSON.stringify(this.reports, null, 1)}`});
  }

  async waitForReport(filter, timeout = 15000) {
    return (await this.waitForReports(filter, 1, timeout))[0];
  }

  async listen() {
    const certs = process.env.VELMO_E2E_CERT_DIR;
    if (!certs) {
      throw new Error('VELMO_E2E_CERT_DIR is not set: run tests through harness/in-namespace.sh');
    }
    const handler = (scheme) => (req, res) => this.handle(scheme, req, res);
    this.handler = handler;
    this.httpsOptions = {
      key: fs.readFileSync(path.join(certs, 'server-key.pem')),
      cert: fs.readFileSync(path.join(certs, 'server.pem')),
    };
    this.https = https.createServer(this.httpsOptions, handler('https'));
    this.http = http.createServer(handler('http'));
    await Promise.all([
      new Promise((ok, fail) => this.https.once('error', fail).listen(443, '127.0.0.1', ok)),
      new Promise((ok, fail) => this.http.once('error', fail).listen(80, '127.0.0.1', ok)),
    ]);
    return this;
  }

  // Stops answering on https (connections are refused, as from a service that is down) until
  // resume(); the http side goes on.
  async pause() {
    if (!this.https?.listening) {
      return;
    }
    this.https.closeAllConnections?.();
    await new Promise((ok) => this.https.close(ok));
  }

  async resume() {
    if (this.https?.listening) {
      return;
    }
    this.https = https.createServer(this.httpsOptions, this.handler('https'));
    await new Promise((ok, fail) => this.https.once('error', fail).listen(443, '127.0.0.1', ok));
  }

  async close() {
    for (const server of [this.https, this.http]) {
      if (server) {
        server.closeAllConnections?.();
        await new Promise((ok) => server.close(ok));
      }
    }
  }

  handle(scheme, req, res) {
    const host = String(req.headers.host || '').replace(/:\d+$/, '').toLowerCase();
    const url = new URL(req.url, `${scheme}://${host || 'unknown'}`);
    const entry = {scheme, host, method: req.method, path: url.pathname, search: url.search,
                   origin: req.headers.origin, referer: req.headers.referer,
                   mode: req.headers['sec-fetch-mode'], time: Date.now()};
    this.requests.push(entry);
    this.emit('request', entry);
    res.setHeader('Cache-Control', 'no-store');

    if (req.method === 'POST' && url.pathname === '/report') {
      this.receiveReport(entry, req, res);
      return;
    }
    const routed = this.routes.get(`${host} ${url.pathname}`) ??
                   this.routes.get(`* ${url.pathname}`);
    if (typeof routed === 'function') {
      routed(req, res, entry);
      return;
    }
    if (routed !== undefined) {
      const body = typeof routed === 'string' ? {body: routed} : routed;
      res.writeHead(body.status || 200, {'Content-Type': body.type || TYPES['.html']});
      res.end(body.body);
      return;
    }
    if (url.pathname === '/_e2e/scenario.js') {
      res.writeHead(200, {'Content-Type': TYPES['.js']});
      res.end(this.scenarios.get(host) ?? this.scenarios.get('*') ?? '');
      return;
    }
    const file = this.lookup(host, url.pathname);
    if (!file) {
      res.writeHead(404, {'Content-Type': TYPES['.txt']});
      res.end(`no page for ${host}${url.pathname}\n`);
      return;
    }
    res.writeHead(200, {'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream'});
    res.end(fs.readFileSync(file));
  }

  // The page file for host + pathname: the host's own folder first, then the common one;
  // the path as given, then with ".html", then "/index.html".
  lookup(host, pathname) {
    const clean = path.posix.normalize(decodeURIComponent(pathname));
    if (clean.includes('\0') || clean.split('/').includes('..')) {
      return null;
    }
    for (const base of [path.join(PAGES, 'hosts', host), path.join(PAGES, 'common')]) {
      for (const candidate of [clean, `${clean}.html`, path.posix.join(clean, 'index.html')]) {
        const file = path.join(base, candidate);
        const isFile = fs.statSync(file, {throwIfNoEntry: false})?.isFile();
        if (file.startsWith(base + path.sep) && isFile) {
          return file;
        }
      }
    }
    return null;
  }

  receiveReport(entry, req, res) {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      let body;
      try {
        body = JSON.parse(Buffer.concat(chunks).toString('utf8'));
      } catch (error) {
        res.writeHead(400).end();
        return;
      }
      const report = {...body, scheme: entry.scheme, host: entry.host, time: entry.time};
      this.reports.push(report);
      this.emit('report', report);
      res.writeHead(204).end();
    });
  }
}

function describe(filter) {
  return typeof filter === 'function' ? filter.toString() : JSON.stringify(filter);
}

async function startServer() {
  return new TestServer().listen();
}

module.exports = {startServer, TestServer};
