'use strict';
// Speech latency to sound: the panel page posts "velmo.tts.speak" to its own window; the bridge,
// tts_speak, the real spd-say and a speech-dispatcher server with espeak-ng
// (tests/e2e/harness/speech-server.js) turn it into audio on a PulseAudio null sink. The time
// runs from the page's clock just before it posts to the wall-clock time at which the first
// sample with sound came out of the sink's monitor (so the recorder's ~10 ms is included).
// Each message is spoken alone: the next one is posted once the sink has been quiet again.

const {Shell} = require('../../tests/e2e/harness/shell');
const {startSpeechServer, missingSpeechChain} = require('../../tests/e2e/harness/speech-server');
const {quantile} = require('./stats');

const MESSAGES = Number(process.env.VELMO_BENCH_AUDIO_MESSAGES || 40);
const WARM_UP = 2;  // the first also runs the bridge's one-time availability probe

function pageScript() {
  window.bench = {
    speak(text) {
      const at = performance.timeOrigin + performance.now();
      window.postMessage({type: 'velmo.tts.speak', text, lang: 'en-US'}, location.origin);
      return at;
    },
    stop() {
      window.postMessage({type: 'velmo.tts.stop'}, location.origin);
      return true;
    },
  };
  fetch('/report', {method: 'POST', headers: {'Content-Type': 'application/json'},
                    body: JSON.stringify({kind: 'audio-ready', data: null})});
}

// Returns {p50, p99, messages} in ms, or {missing} when the chain is not installed.
async function measure({server, shellBinary}) {
  const missing = missingSpeechChain();
  if (missing) {
    return {missing};
  }
  const speech = await startSpeechServer();
  const recorder = speech.record();
  server.reset();
  server.route('app.velmo.test', '/app/wallet',
               `<!DOCTYPE html><meta charset="utf-8"><title>speech audio</title>
<script>(${pageScript.toString()})();</script>`);
  const shell = new Shell(shellBinary, {env: speech.env, inspector: true});
  try {
    await server.waitForReport({kind: 'audio-ready'}, 30000);
    const latencies = [];
    for (let i = 0; i < WARM_UP + MESSAGES; i++) {
      const from = recorder.seconds;
      const postedAt = await shell.evaluate(`bench.speak(${JSON.stringify(`number ${i}`)})`);
      const start = await recorder.waitForSound({from, timeout: 10000});
      if (i >= WARM_UP) {
        latencies.push(recorder.wallClockOf(start) - postedAt);
      }
      await shell.evaluate('bench.stop()');
      await recorder.waitForEnd({from, quiet: 0.25, timeout: 10000});
    }
    return {p50: quantile(latencies, 0.5), p99: quantile(latencies, 0.99), messages: MESSAGES};
  } finally {
    shell.kill();
    await shell.exited.catch(() => {});
    await recorder.stop();
    await speech.close();
  }
}

module.exports = {measure};
