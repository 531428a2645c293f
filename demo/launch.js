'use strict';
// Runs the demo inside the private namespace (demo/run-demo.sh starts it there): signs the demo
// update, serves the demo panel at https://app.velmo.test/, starts a speech-dispatcher server
// with espeak-ng for the shell's spd-say (playing on the user's sound server, or on a null sink
// that it records), starts the demo shell and reports the page's steps. Also used by
// tests/demo, which checks what runDemo() returns.
//
//   node demo/launch.js --shell <velmo_demo> --key <demo secret key> --version <its version>
//                       [--auto] [--screenshot F]

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {startShell, stopAll} = require('../tests/e2e/harness/shell');
const x11 = require('../tests/e2e/harness/x11');
const {waitFor} = require('../tests/e2e/harness/wait');
const {prepareUpdate} = require('./update');
const {startDemoServer} = require('./server');
const {startSpeechServer, missingSpeechChain} = require('../tests/e2e/harness/speech-server');

const SCREENSHOT_SIZE = {width: 1280, height: 800};

// How long the engine may take to draw the page at a new size, or an installer to leave its
// marker: bounds that only end a wait that would otherwise hang.
const DRAW_BOUND_MS = 30000;
const MARKER_BOUND_MS = 15000;

// The window at its default size, drawn, as a PNG: once the page has drawn a frame at the new
// size, the window shows more than one colour, and the same pixels twice in a row.
async function takeScreenshot(shell, server, file) {
  const window = await shell.window();
  await x11.unmaximize(window);
  await x11.waitForSize(window, SCREENSHOT_SIZE);
  await server.waitForReport((r) => r.kind === 'viewport' &&
    r.data.width === SCREENSHOT_SIZE.width && r.data.height === SCREENSHOT_SIZE.height,
  DRAW_BOUND_MS);
  let last = null;
  let stats = null;
  await waitFor(async () => {
    stats = await x11.imageStats(await x11.screenshot(file, window));
    const settled = last !== null && stats.colours > 1 && stats.signature === last.signature;
    last = stats;
    return settled;
  }, {timeout: DRAW_BOUND_MS, interval: 200, what: 'the demo window drawn at its default size',
      detail: () => `last screenshot ${file}: ${JSON.stringify(stats)}`});
  return file;
}

// The marker file's text, or null while there is none.
function readMarker(marker) {
  return fs.existsSync(marker) ? fs.readFileSync(marker, 'utf8') : null;
}

// The marker file's text once the started installer has written it (null if it never does).
async function waitForMarker(marker) {
  try {
    return await waitFor(() => readMarker(marker),
                         {timeout: MARKER_BOUND_MS, what: 'the demo installer\'s marker file'});
  } catch {
    return null;
  }
}

// The voices that the espeak-ng module switched to, in order, from its log.
function voicesOf(moduleLog) {
  return [...moduleLog.matchAll(/Successfully set voice to "([^"]*)"/g)].map((m) => m[1]);
}

// The texts that the espeak-ng module was asked to speak, each with the voice it set for it,
// from its log: [{text (without the server's marks), voice}].
function spokenOf(moduleLog) {
  const messages = [];
  for (const m of moduleLog.matchAll(
    /Requested data: \|<speak>(.*)<\/speak>\||Successfully set voice to "([^"]*)"/g)) {
    if (m[1] !== undefined) {
      messages.push({text: m[1].replace(/<[^>]*>/g, ''), voice: null});
    } else if (messages.length && messages.at(-1).voice === null) {
      messages.at(-1).voice = m[2];
    }
  }
  return messages;
}

// The speech server for the shell's spd-say: on `pulseServer` (a PulseAudio server address)
// when given, otherwise on a null sink that is recorded. No server when the chain is missing.
async function startSpeech(pulseServer, say) {
  const missing = missingSpeechChain();
  if (missing) {
    say(`note speech: ${missing}; the page falls back to its own web speech`);
    return {missing, server: null, recorder: null};
  }
  const server = await startSpeechServer({pulseServer});
  say(`ok   speech: speech-dispatcher with espeak-ng for spd-say, playing on ${
    pulseServer ? `your sound server (${pulseServer})` : 'a null sink that the demo records'}`);
  return {missing: '', server, recorder: pulseServer ? null : server.record()};
}

// options: shell (path), secretKey, version (the demo shell's), workDir, auto (the page runs
// every step itself), path (the shell's PATH), screenshot (a PNG file, taken before the install; auto mode only), pulseServer
// (play speech there instead of on a recorded null sink), log(report), say(line).
// Returns {exit, reports, requests, update, marker (its text or null), screenshot, stderr,
// speech: {missing, sound (what the null sink heard, or null), voices (espeak-ng's, in order),
// spoken (the texts espeak-ng was asked to speak, with their voices: see spokenOf)}}.
async function runDemo({shell: binary, secretKey, version, workDir, auto = false,
                        path: searchPath, screenshot, pulseServer, log = () => {}, say = () => {}}) {
  const update = prepareUpdate(workDir, secretKey, version);
  const speech = await startSpeech(pulseServer, say);
  let server;
  try {
    server = await startDemoServer({update, auto, pieceDelayMs: auto ? 40 : 120});
    server.on('report', log);
    const shell = startShell(binary, {path: searchPath, env: speech.server?.env ?? {}});
    let shot = null;
    if (auto) {
      await server.waitForReport({kind: 'ready-to-install'}, 30000);
      if (screenshot) {
        shot = await takeScreenshot(shell, server, screenshot);
      }
      server.release();
      // A refused install leaves the shell running: end it, so the test shows the refusal. A
      // started one ends the shell, possibly before the page's report of it has arrived.
      const install = await waitFor(() => server.find({kind: 'install'})[0] ||
                                           (!shell.alive && 'ended'),
                                    {timeout: 15000, what: 'the install step'});
      if (install !== 'ended' && !install.data.ok) {
        shell.kill();
      }
    }
    const exit = auto ? await shell.waitForExit(20000) : await shell.exited;
    // A started installer runs on its own and may still be writing its marker when the shell
    // has ended. On its own, the shell ends with status 0 only after starting it.
    const started = server.find({kind: 'install'}).some((r) => r.data?.ok) ||
                    (auto && exit.code === 0);
    const marker = started ? await waitForMarker(update.marker) : readMarker(update.marker);
    return {exit, reports: server.reports, requests: server.requests, update, marker,
            screenshot: shot, stderr: shell.stderr,
            speech: {missing: speech.missing, sound: speech.recorder?.sound() ?? null,
                     voices: voicesOf(speech.server?.moduleLog() ?? ''),
                     spoken: spokenOf(speech.server?.moduleLog() ?? '')}};
  } finally {
    await stopAll();
    await server?.close();
    await speech.recorder?.stop();
    await speech.server?.close();
  }
}

// One terminal line per step the page reports.
function describeReport({kind, data}) {
  const d = data || {};
  switch (kind) {
    case 'desktop':
      return `${d.desktop ? 'ok  ' : 'FAIL'} desktop shell: __VELMO_DESKTOP__ ${d.desktop}, ` +
             `app ${d.name ?? '?'} ${d.version ?? d.error ?? '?'}`;
    case 'speech-engine':
      return `${d.engine === 'none' ? 'note' : 'ok  '} speech: ${{
        native: 'spoken through spd-say (the desktop bridge answered)',
        web: 'the page\'s web speech (the bridge did not answer)',
        none: 'no speech available (install speech-dispatcher and espeak-ng)'}[d.engine]}`;
    case 'speak':
      return `     speaking ${d.lang} at rate ${d.rate}: ${d.text}`;
    case 'stop':
      return '     speech stopped';
    case 'downloaded':
      return `ok   update handed to the shell: ${d.total} bytes in ${d.pieces} pieces, ` +
             `${d.events.length} progress events, last ${JSON.stringify(d.events.at(-1))}`;
    case 'ready-to-install':
      return '     ready to install';
    case 'install':
      return d.ok ? `ok   the shell verified and started ${d.value}; it exits in 900 ms`
        : `FAIL install: ${d.error}`;
    case 'installer-ran':
      return d.ran ? `ok   the demo installer ran (${d.text})`
        : '     the installer has not reported yet';
    case 'error':
      return `FAIL page error: ${d.message}`;
    default:
      return null;
  }
}

function parseArguments(argv) {
  const options = {auto: false};
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === '--auto') {
      options.auto = true;
    } else if (['--shell', '--key', '--version', '--screenshot'].includes(arg)) {
      options[arg.slice(2)] = argv[++i];
    } else {
      throw new Error(`unknown argument ${arg}`);
    }
  }
  if (!options.shell || !options.key || !options.version) {
    throw new Error('usage: launch.js --shell <velmo_demo> --key <secret key> ' +
                    '--version <its version> [--auto] [--screenshot <png>]');
  }
  return options;
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const workDir = fs.mkdtempSync(path.join(process.env.VELMO_E2E_TMP || os.tmpdir(), 'demo-'));
  console.log(options.screenshot
    ? 'Velmo demo: running every step on its own on a private X display…'
    : 'Velmo demo: the window is opening on your display; close it to end the demo.');
  if (!options.screenshot && !process.env.PULSE_SERVER) {
    console.log('note no sound server of yours was found: speech plays on a silent null sink');
  }
  const result = await runDemo({
    shell: options.shell, secretKey: options.key, version: options.version, workDir,
    auto: options.auto,
    screenshot: options.screenshot,
    // On the user's display speech plays on the user's sound server, which run-demo.sh found.
    pulseServer: options.screenshot ? undefined : process.env.PULSE_SERVER || undefined,
    say: (line) => console.log(line),
    log: (report) => {
      const line = describeReport(report);
      if (line) {
        console.log(line);
      }
    },
  });
  const {code, signal} = result.exit;
  console.log(`${code === 0 ? 'ok  ' : 'FAIL'} the shell exited with status ${code ?? signal}`);
  if (result.marker) {
    console.log('ok   marker file of the demo installer:\n' +
                result.marker.trimEnd().replace(/^/gm, '       '));
  } else if (options.auto) {
    console.log('FAIL the demo installer left no marker file');
  }
  const {sound, voices} = result.speech;
  if (sound) {
    const changes = voices.filter((voice, i) => voice !== voices[i - 1]);
    console.log(`ok   heard ${sound.voiced.toFixed(1)} s of speech on the null sink ` +
                `(peak ${sound.peak.toFixed(2)}), espeak-ng voices ${changes.join(', ')}`);
  } else if (options.screenshot && !result.speech.missing) {
    console.log('note no speech was heard on the null sink');
  }
  if (result.screenshot) {
    console.log(`     screenshot before the install: ${result.screenshot}`);
  }
  if (code !== 0) {
    process.stderr.write(result.stderr);
  }
  const passed = code === 0 && (!options.auto || result.marker !== null);
  process.exitCode = passed ? 0 : 1;
}

if (require.main === module) {
  main().catch((error) => {
    console.error(`demo: ${error.message}`);
    process.exitCode = 1;
  });
}

module.exports = {runDemo, describeReport};
