'use strict';
// Speech latency: the panel page posts "velmo.tts.speak" messages to its own window, as the
// panel does; the desktop bridge turns each into tts_speak, which runs the lookup ("which"),
// waits for the cancel request and starts the speaker. A compiled stand-in spd-say records the
// wall-clock time at which each speaker starts; the page records when it posted each message.

const fs = require('node:fs');
const path = require('node:path');
const {Shell} = require('../../tests/e2e/harness/shell');
const {waitFor} = require('../../tests/e2e/harness/wait');
const {quantile, median} = require('./stats');

const MESSAGES = Number(process.env.VELMO_BENCH_SPEECH_MESSAGES || 300);
const WARM_UP = 5;  // the first also runs the bridge's one-time availability probe
const GAP_MS = Number(process.env.VELMO_BENCH_SPEECH_GAP_MS || 45);  // longer than one tts_speak (about 35 ms here): no message queues

function pageScript(config) {
  const report = (kind, data) => fetch('/report', {
    method: 'POST', headers: {'Content-Type': 'application/json'},
    body: JSON.stringify({kind, data}),
  });
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  (async () => {
    // The clock's step, so that the report can say how fine the page's times are.
    let step = Infinity;
    for (let i = 0, last = performance.now(); i < 100000 && step === Infinity; i++) {
      const t = performance.now();
      if (t > last) {
        step = t - last;
      }
      last = t;
    }
    const sent = [];
    for (let i = 0; i < config.warmUp + config.messages; i++) {
      const text = i < config.warmUp ? `warm ${i}` : `bench ${i - config.warmUp}`;
      const at = performance.timeOrigin + performance.now();
      window.postMessage({type: 'velmo.tts.speak', text, lang: 'en-US'}, location.origin);
      if (i >= config.warmUp) {
        sent.push(at);
      }
      await sleep(config.gapMs);
    }
    await sleep(200);
    await report('speech', {sent, step});
  })().catch((error) => report('error', String(error && error.stack || error)));
}

async function measure({server, shellBinary, standIn}) {
  const dir = fs.mkdtempSync(path.join(process.env.VELMO_E2E_TMP, 'speech-'));
  fs.copyFileSync(standIn, path.join(dir, 'spd-say'));
  fs.chmodSync(path.join(dir, 'spd-say'), 0o755);
  const log = path.join(dir, 'spd-say.log');
  const config = {messages: MESSAGES, warmUp: WARM_UP, gapMs: GAP_MS};
  server.reset();
  server.route('app.velmo.test', '/app/wallet',
               `<!DOCTYPE html><meta charset="utf-8"><title>speech</title>
<script>(${pageScript.toString()})(${JSON.stringify(config)});</script>`);
  const shell = new Shell(shellBinary, {path: `${dir}:${process.env.PATH}`,
                                        env: {VELMO_BENCH_SPEECH_LOG: log}});
  try {
    const report = await server.waitForReport({kind: 'speech'}, 60000);
    // Messages that queued behind a slow tts_speak may still be starting their speakers.
    const expected = 2 * (MESSAGES + WARM_UP);
    const readLog = () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8') : '')
      .split('\n').filter(Boolean);
    await waitFor(() => readLog().length >= expected, {timeout: 30000,
      what: `${expected} stand-in starts`, detail: () => `${readLog().length} so far`})
      .catch(() => {});
    const lines = readLog();
    const started = new Map();
    for (const line of lines) {
      const space = line.indexOf(' ');
      started.set(line.slice(space + 1), Number(BigInt(line.slice(0, space)) / 1000n) / 1000);
    }
    const latencies = report.data.sent.map((at, i) => started.get(`bench ${i}`) - at);
    if (latencies.some((l) => !Number.isFinite(l))) {
      throw new Error(`not every message started a speaker: ${lines.length} stand-in starts`);
    }
    return {
      p50: quantile(latencies, 0.5),
      p99: quantile(latencies, 0.99),
      median: median(latencies),
      messages: MESSAGES,
      clockStepMs: report.data.step,
      // Cancel requests and speakers per message (the lookup is the real `which`).
      standInStarts: lines.length / (MESSAGES + WARM_UP),
    };
  } finally {
    shell.kill();
    await shell.exited.catch(() => {});
  }
}

module.exports = {measure};
