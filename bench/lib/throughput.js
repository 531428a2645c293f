'use strict';
// Update throughput through the real engine: the panel page sends the same base64 pieces to
// velmo_update_chunk and to the bare-channel command bench_sink, in alternating rounds, and
// times each round from the first invoke to the last answer. Rates count decoded (installer)
// bytes for every kind, so that they compare directly. The peer, a browser's app window on the
// same page, has no shell: it uploads the same pieces with fetch to a local https endpoint
// that does what velmo_update_chunk does (decode, append to a file, answer the bytes so far),
// and, as its bare channel, to one that only reads the body and answers its length.

const fs = require('node:fs');
const path = require('node:path');
const {Shell} = require('../../tests/e2e/harness/shell');
const {median} = require('./stats');

const SIZES = [64 << 10, 256 << 10, 1 << 20, 4 << 20];
const ROUND_TEXT = 8 << 20;  // base64 characters per round and command
const ROUNDS = 7;
// What each round sends: the update command, the bare channel with the same JSON body, and the
// bare channel with the text as the whole argument (a JSON string, no object: on WebKitGTK,
// whose channel carries no bytes, the nearest to the engine's bare transfer).
const KINDS = ['velmo_update_chunk', 'bench_sink', 'bench_sink bytes'];
const UPLOAD = '/bench/upload';

// Page code; `config` is built in by the server route.
function pageScript(config) {
  const host = window.__VELMO_HOST__;
  const report = (kind, data) => fetch('/report', {
    method: 'POST', headers: {'Content-Type': 'application/json'},
    body: JSON.stringify({kind, data}),
  });
  (async () => {
    const largest = Math.max(...config.sizes);
    const bytes = new Uint8Array(largest / 4 * 3);
    for (let at = 0; at < bytes.length; at += 65536) {
      crypto.getRandomValues(bytes.subarray(at, Math.min(bytes.length, at + 65536)));
    }
    let binary = '';
    for (let at = 0; at < bytes.length; at += 8192) {
      binary += String.fromCharCode.apply(null, bytes.subarray(at, at + 8192));
    }
    const text = btoa(binary);
    // A panel that shows progress listens to the event, so its delivery is part of the cost.
    let events = 0;
    if (host) {
      await host.listen('velmo://update-progress', () => { events++; });
    }
    const upload = async (address, body) => {
      const response = await fetch(address, {
        method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify(body),
      });
      return response.json();
    };
    const rounds = [];
    for (const size of config.sizes) {
      const piece = text.slice(0, size);
      const count = Math.max(2, Math.round(config.roundText / size));
      const decoded = size / 4 * 3;
      const round = async (kind) => {
        const fetched = kind.startsWith('fetch');
        if (fetched) {
          await fetch(`${config.upload}/begin`, {method: 'POST'});
        } else {
          await host.invoke('velmo_update_begin', {filename: 'velmo-bench.deb'});
        }
        const [command, body] = kind === 'bench_sink bytes' ? ['bench_sink', piece] :
          [kind, {data: piece}];
        const address = kind === 'fetch bare' ? `${config.upload}/bare` : config.upload;
        const send = fetched ? () => upload(address, body) : () => host.invoke(command, body);
        let answer;
        const start = performance.now();
        for (let i = 0; i < count; i++) {
          answer = await send();
        }
        const ms = performance.now() - start;
        const expected = {bench_sink: size, 'fetch bare': JSON.stringify(body).length}[command] ??
          decoded * count;
        if (answer !== expected) {
          throw new Error(`${kind} answered ${answer}, expected ${expected}`);
        }
        return {size, kind, count, bytes: decoded * count, ms};
      };
      for (const kind of config.kinds) {
        await round(kind);  // warm-up
      }
      for (let r = 0; r < config.rounds; r++) {
        // Rotate the order so that no kind always runs first or last.
        const order = config.kinds.map((_, i) => config.kinds[(i + r) % config.kinds.length]);
        for (const kind of order) {
          rounds.push(await round(kind));
        }
      }
    }
    await report('throughput', {rounds, events});
  })().catch((error) => report('error', String(error && error.stack || error)));
}

function routePage(server, kinds) {
  const config = {sizes: SIZES, roundText: ROUND_TEXT, rounds: ROUNDS, kinds, upload: UPLOAD};
  server.route('app.velmo.test', '/app/wallet',
               `<!DOCTYPE html><meta charset="utf-8"><title>throughput</title>
<script>(${pageScript.toString()})(${JSON.stringify(config)});</script>`);
}

// The upload endpoint: each piece opens the file, appends its decoded bytes and closes it, as
// velmo_update_chunk does; the answer is the bytes received so far.
function routeUpload(server) {
  const file = path.join(fs.mkdtempSync(path.join(process.env.VELMO_E2E_TMP, 'upload-')),
                         'velmo-bench.deb');
  let received = 0;
  const readBody = (req, done) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => done(Buffer.concat(chunks)));
  };
  server.route('app.velmo.test', `${UPLOAD}/begin`, (req, res) => readBody(req, () => {
    fs.writeFileSync(file, '');
    received = 0;
    res.writeHead(204).end();
  }));
  server.route('app.velmo.test', `${UPLOAD}/bare`, (req, res) => readBody(req, (body) => {
    res.writeHead(200, {'Content-Type': 'application/json'}).end(String(body.length));
  }));
  server.route('app.velmo.test', UPLOAD, (req, res) => readBody(req, (body) => {
    const bytes = Buffer.from(JSON.parse(body.toString('latin1')).data, 'base64');
    fs.appendFileSync(file, bytes);
    received += bytes.length;
    res.writeHead(200, {'Content-Type': 'application/json'}).end(String(received));
  }));
}

const rateOf = (rounds, size, kind) => median(rounds
  .filter((r) => r.size === size && r.kind === kind)
  .map((r) => r.bytes / (r.ms / 1000)));

// The peer's fetch upload: `launch(url)` starts it on the panel page; `stop(program)` ends it.
async function measurePeer({server, launch, stop}) {
  server.reset();
  routePage(server, ['fetch', 'fetch bare']);
  routeUpload(server);
  const program = launch('https://app.velmo.test/app/wallet?standalone=1');
  try {
    const report = await server.waitForReport({kind: 'throughput'}, 200000);
    return {bySize: SIZES.map((size) => ({size, fetch: rateOf(report.data.rounds, size, 'fetch'),
                                          bare: rateOf(report.data.rounds, size, 'fetch bare')}))};
  } finally {
    await stop(program);
  }
}

async function measure({server, shellBinary}) {
  server.reset();
  routePage(server, KINDS);
  const shell = new Shell(shellBinary);
  try {
    const report = await server.waitForReport({kind: 'throughput'}, 200000);
    const bySize = SIZES.map((size) => {
      const rate = (kind) => rateOf(report.data.rounds, size, kind);
      return {size, chunk: rate('velmo_update_chunk'), sink: rate('bench_sink'),
              bytes: rate('bench_sink bytes')};
    });
    return {bySize, events: report.data.events};
  } finally {
    shell.kill();
    await shell.exited.catch(() => {});
  }
}

module.exports = {measure, measurePeer, SIZES};
