'use strict';
// A speech-dispatcher server of the caller's own inside the namespace: its own configuration,
// socket and log folder, with espeak-ng as its only output module. Its audio goes to a
// PulseAudio null sink of its own (the default), whose monitor a recorder reads back as raw
// samples, or to a sound server that the caller names (the demo on a desktop).
//
// A null sink needs no sound card: PulseAudio consumes the sink's samples at the sample rate
// on its own clock, so speech plays for as long as it would on speakers, and cancelling it
// really ends the audio. The shell reaches the server through `spd-say`, which reads
// SPEECHD_ADDRESS from the environment that the shell passes on to it.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {spawn, spawnSync} = require('node:child_process');
const {waitFor} = require('./wait');

const MODULE_DIR = '/usr/lib/speech-dispatcher-modules';
const SINK = 'velmo_speech';
const RATE = 22050;  // espeak-ng's own rate: the sink resamples nothing
const WINDOW = 220;  // samples: 10 ms
// A window is sound when a sample in it reaches 1 % of full scale; an idle null sink delivers
// exact zeros.
const SOUND_LEVEL = 328;

function onPath(program) {
  return String(process.env.PATH || '').split(':').filter(Boolean)
    .some((dir) => fs.existsSync(path.join(dir, program)));
}

// What the real chain lacks on this machine, as a sentence for a skip message; '' when nothing.
function missingSpeechChain() {
  const missing = ['speech-dispatcher', 'spd-say', 'pulseaudio', 'parec', 'pactl']
    .filter((program) => !onPath(program));
  if (!fs.existsSync(path.join(MODULE_DIR, 'sd_espeak-ng'))) {
    missing.push(`${MODULE_DIR}/sd_espeak-ng`);
  }
  if (!fs.existsSync('/usr/lib/x86_64-linux-gnu/espeak-ng-data/fa_dict') &&
      !fs.existsSync('/usr/share/espeak-ng-data/fa_dict')) {
    missing.push('the Persian espeak-ng voice (fa_dict)');
  }
  return missing.length ? `the real speech chain is not installed (missing: ${missing.join(', ')}; ` +
    'scripts/install-deps.sh installs it)' : '';
}

function logTail(file, lines = 30) {
  try {
    return fs.readFileSync(file, 'utf8').trimEnd().split('\n').slice(-lines).join('\n');
  } catch {
    return '';
  }
}

// A child that must stay up; its end before close() is kept for the error messages.
function daemon(command, args, env, logFile) {
  const out = fs.openSync(logFile, 'a');
  const child = spawn(command, args, {env, stdio: ['ignore', out, out]});
  fs.closeSync(out);
  child.ended = null;
  child.once('exit', (code, signal) => { child.ended = {code, signal}; });
  child.once('error', (error) => { child.ended = {error: error.message}; });
  return child;
}

async function stopChild(child) {
  if (!child || child.ended) {
    return;
  }
  const gone = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 2000);
  await gone;
  clearTimeout(timer);
}

// Raw 16-bit mono samples from the null sink's monitor, kept in memory with the wall-clock time
// at which each piece arrived. Times are in seconds from the recording's first sample.
class Recorder {
  constructor(env) {
    this.pieces = [];
    this.bytes = 0;
    this.arrivals = [];  // [sample count after the piece, Date.now() at its arrival]
    this.child = spawn('parec', ['-d', `${SINK}.monitor`, '--format=s16le', `--rate=${RATE}`,
                                 '--channels=1', '--raw', '--latency-msec=10'],
                       {env, stdio: ['ignore', 'pipe', 'pipe']});
    this.stderr = '';
    this.child.stderr.on('data', (d) => { this.stderr += d; });
    this.child.stdout.on('data', (piece) => {
      this.pieces.push(piece);
      this.bytes += piece.length;
      this.arrivals.push([Math.floor(this.bytes / 2), Date.now()]);
    });
    this.ended = null;
    this.child.once('exit', (code, signal) => { this.ended = {code, signal}; });
  }

  // Seconds of audio recorded so far.
  get seconds() {
    return Math.floor(this.bytes / 2) / RATE;
  }

  samples() {
    const all = Buffer.concat(this.pieces);
    this.pieces = [all];
    return new Int16Array(all.buffer, all.byteOffset, Math.floor(all.length / 2));
  }

  // [start, end) times of the windows that hold sound, from `from` seconds on.
  soundWindows(from = 0) {
    const samples = this.samples();
    const windows = [];
    for (let at = Math.floor(from * RATE / WINDOW) * WINDOW; at + WINDOW <= samples.length;
         at += WINDOW) {
      let peak = 0;
      for (let i = at; i < at + WINDOW; i++) {
        const value = Math.abs(samples[i]);
        if (value > peak) {
          peak = value;
        }
      }
      if (peak >= SOUND_LEVEL) {
        windows.push([at / RATE, (at + WINDOW) / RATE]);
      }
    }
    return windows;
  }

  // The sound between `from` and `to` seconds: its first and last moments, its length from
  // first to last, its voiced time (the windows that hold sound, without the pauses), its
  // sounding time (the samples at the sound level or above: what the audio holds, which gaps in
  // the playback of a busy machine neither stretch nor spread over more windows), and the RMS
  // level and peak of its windows (full scale 1), which pauses between sentences do not lower;
  // null when there is none.
  sound(from = 0, to = Infinity) {
    const windows = this.soundWindows(from).filter(([start]) => start < to);
    if (!windows.length) {
      return null;
    }
    const all = this.samples();
    let sum = 0;
    let peak = 0;
    let loud = 0;
    for (const [first] of windows) {
      const at = Math.round(first * RATE);
      for (const value of all.subarray(at, at + WINDOW)) {
        sum += value * value;
        peak = Math.max(peak, Math.abs(value));
        loud += Math.abs(value) >= SOUND_LEVEL ? 1 : 0;
      }
    }
    const start = windows[0][0];
    const end = windows.at(-1)[1];
    return {start, end, length: end - start, voiced: windows.length * WINDOW / RATE,
            sounding: loud / RATE, rms: Math.sqrt(sum / (windows.length * WINDOW)) / 32768,
            peak: peak / 32768};
  }

  // Waits for the first sound after `from` seconds and returns its start.
  async waitForSound({from = 0, timeout = 15000} = {}) {
    const found = await waitFor(() => this.sound(from), {timeout, interval: 20,
      what: 'sound on the speech sink', detail: () => this.describe()});
    return found.start;
  }

  // Waits until sound that began after `from` has been followed by `quiet` seconds without
  // any, and returns that sound.
  async waitForEnd({from = 0, quiet = 1.5, timeout = 30000} = {}) {
    await this.waitForSound({from, timeout});
    return waitFor(() => {
      const found = this.sound(from);
      return found && this.seconds - found.end >= quiet ? found : null;
    }, {timeout, interval: 50, what: `${quiet} s of quiet after the speech`,
        detail: () => this.describe()});
  }

  // The wall-clock time (Date.now() scale) at which the sample at `seconds` reached the
  // recorder: the arrival of its piece less the samples that came after it in that piece.
  wallClockOf(seconds) {
    const sample = Math.round(seconds * RATE);
    const [count, at] = this.arrivals.find(([end]) => end > sample) ?? this.arrivals.at(-1);
    return at - (count - sample) * 1000 / RATE;
  }

  describe() {
    return `recorded ${this.seconds.toFixed(2)} s` +
      (this.ended ? `; parec ended ${JSON.stringify(this.ended)}: ${this.stderr}` : '');
  }

  async stop() {
    await stopChild(this.child);
  }
}

// Starts PulseAudio with a null sink (unless `pulseServer` names a sound server to play on)
// and a speech-dispatcher server with the espeak-ng module, both private to `dir`.
// Returns {env (for the shell: SPEECHD_ADDRESS and PULSE_SERVER), dir, moduleLog(),
// serverLog(), record() (a Recorder; null sink only), close()}.
async function startSpeechServer({dir, pulseServer} = {}) {
  const base = dir ?? fs.mkdtempSync(path.join(process.env.VELMO_E2E_TMP || os.tmpdir(),
                                               'speech-'));
  const confDir = path.join(base, 'conf');
  const logDir = path.join(base, 'log');
  fs.mkdirSync(path.join(confDir, 'modules'), {recursive: true});
  fs.mkdirSync(logDir, {recursive: true});
  const socket = path.join(base, 'speechd.sock');
  const env = {...process.env};
  delete env.SPEECHD_ADDRESS;
  const children = [];
  const close = async () => {
    for (const child of children.reverse()) {
      await stopChild(child);
    }
  };

  try {
    let sink = false;
    if (pulseServer) {
      env.PULSE_SERVER = pulseServer;
    } else {
      const pulseSocket = path.join(base, 'pulse.sock');
      env.PULSE_SERVER = `unix:${pulseSocket}`;
      const pulse = daemon('pulseaudio', [
        '-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no',
        '--log-target=stderr', '-L',
        `module-null-sink sink_name=${SINK} rate=${RATE} channels=1 format=s16le`,
        '-L', `module-native-protocol-unix socket=${pulseSocket} auth-anonymous=1`,
      ], {...env, HOME: base}, path.join(base, 'pulseaudio.log'));
      children.push(pulse);
      await waitFor(() => {
        if (pulse.ended) {
          const error = new Error(`pulseaudio ended ${JSON.stringify(pulse.ended)}`);
          error.fatal = true;
          throw error;
        }
        return spawnSync('pactl', ['set-default-sink', SINK], {env}).status === 0;
      }, {timeout: 15000, interval: 50, what: 'the null sink of pulseaudio',
          detail: () => logTail(path.join(base, 'pulseaudio.log'))});
      sink = true;
    }

    // Debug 1 makes the module log the language and voice it sets for each message.
    fs.writeFileSync(path.join(confDir, 'modules', 'espeak-ng.conf'), 'Debug 1\n');
    fs.writeFileSync(path.join(confDir, 'speechd.conf'), [
      'LogLevel 3',
      `LogDir "${logDir}"`,
      'Timeout 0',
      'DefaultVolume 100',
      'AudioOutputMethod "pulse"',
      'AudioPulseDevice "default"',
      `AddModule "espeak-ng" "${MODULE_DIR}/sd_espeak-ng" "espeak-ng.conf"`,
      'DefaultModule espeak-ng',
      '',
    ].join('\n'));
    const server = daemon('speech-dispatcher', [
      '--run-single', '--timeout', '0', '--config-dir', confDir,
      '--communication-method', 'unix_socket', '--socket-path', socket,
      '--pid-file', path.join(base, 'speechd.pid'), '--log-dir', logDir,
    ], env, path.join(base, 'speech-dispatcher.out'));
    children.push(server);
    env.SPEECHD_ADDRESS = `unix_socket:${socket}`;
    const serverLog = () => logTail(path.join(logDir, 'speech-dispatcher.log')) +
      logTail(path.join(base, 'speech-dispatcher.out'));
    // Ready once a client can connect and a first message has been spoken, at volume -100 (no
    // sound): the module opens its audio output for the first message, which takes a second.
    await waitFor(() => {
      if (server.ended) {
        const error = new Error(`speech-dispatcher ended ${JSON.stringify(server.ended)}`);
        error.fatal = true;
        throw error;
      }
      return fs.existsSync(socket) &&
        spawnSync('spd-say', ['-w', '-i', '-100', '-l', 'en', '--', '.'], {env, timeout: 5000})
          .status === 0;
    }, {timeout: 20000, interval: 100, what: 'the speech-dispatcher server', detail: serverLog});

    return {
      dir: base,
      env: {SPEECHD_ADDRESS: env.SPEECHD_ADDRESS, PULSE_SERVER: env.PULSE_SERVER},
      moduleLog: () => {
        const file = path.join(logDir, 'espeak-ng.log');
        return fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '';
      },
      serverLog,
      record() {
        if (!sink) {
          throw new Error('only the null sink can be recorded');
        }
        return new Recorder(env);
      },
      close,
    };
  } catch (error) {
    await close();
    throw error;
  }
}

module.exports = {startSpeechServer, missingSpeechChain, RATE};
