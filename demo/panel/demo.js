// The demo panel: shows the shell's native services one step at a time, by hand, or on its own
// when the demo server's config (or ?auto=1) asks for it. Every step is reported to the demo
// server (POST /report), which prints it on the launcher's terminal and lets the test check it.
(function () {
  'use strict';

  var SPEECH = {
    fa: {lang: 'fa-IR', rate: 0.9, name: 'Persian'},
    en: {lang: 'en-US', rate: 1, name: 'English'}
  };
  var INSTALLER = 'velmo-demo-update.AppImage';
  // Bytes per velmo_update_chunk: small pieces, so the bar visibly moves for a tiny file.
  var PIECE = 32;
  var PONG_WAIT_MS = 1000;

  var config = {auto: false, pieceDelayMs: 120};
  var host = window.__VELMO_HOST__;
  var engine = 'none';
  var download = null;

  function $(id) {
    return document.getElementById(id);
  }

  function sleep(ms) {
    return new Promise(function (resolve) { setTimeout(resolve, ms); });
  }

  function errorText(error) {
    return typeof error === 'string' ? error : String(error && error.message || error);
  }

  function step(name, state, detail) {
    var element = $('step-' + name);
    element.dataset.state = state;
    if (detail !== undefined) {
      $('detail-' + name).textContent = detail;
    }
  }

  function report(kind, data) {
    return fetch('/report', {
      method: 'POST',
      keepalive: true,
      headers: {'Content-Type': 'application/json'},
      body: JSON.stringify({kind: kind, data: data === undefined ? null : data,
                            href: location.href, path: location.pathname,
                            top: window === window.top, navigation: null})
    }).then(function () {}, function () {});
  }

  async function checkDesktop() {
    var desktop = window.__VELMO_DESKTOP__ === true;
    step('desktop', desktop ? 'ok' : 'fail',
         desktop ? '__VELMO_DESKTOP__ is true' : '__VELMO_DESKTOP__ is not set: a plain browser?');
    var badge = $('badge');
    badge.dataset.state = desktop ? 'ok' : 'fail';
    badge.textContent = desktop ? 'Running in the desktop shell' : 'Not in the desktop shell';
    var result = {desktop: desktop, bridge: window.__VELMO_DESKTOP_BRIDGE_INSTALLED__ === true};
    if (!host || !host.app) {
      step('app', 'fail', 'no __VELMO_HOST__ in this page');
      return result;
    }
    try {
      result.name = await host.app.getName();
      result.version = await host.app.getVersion();
      step('app', 'ok', result.name + ' ' + result.version);
    } catch (error) {
      result.error = errorText(error);
      step('app', 'fail', result.error);
    }
    return result;
  }

  // The bridge answers a ping only when the shell can speak; silence means no native speech.
  function pingBridge() {
    return new Promise(function (resolve) {
      function finish(found) {
        removeEventListener('message', onMessage);
        resolve(found);
      }
      function onMessage(event) {
        if (event.source === window && event.data && event.data.type === 'velmo.tts.pong') {
          finish(true);
        }
      }
      addEventListener('message', onMessage);
      window.parent.postMessage({type: 'velmo.tts.ping'}, '*');
      setTimeout(function () { finish(false); }, PONG_WAIT_MS);
    });
  }

  // The engine's voices arrive late on some engines; wait briefly for them.
  function webVoices() {
    if (!window.speechSynthesis || !window.SpeechSynthesisUtterance) {
      return Promise.resolve([]);
    }
    var voices = speechSynthesis.getVoices();
    if (voices.length) {
      return Promise.resolve(voices);
    }
    return new Promise(function (resolve) {
      speechSynthesis.addEventListener('voiceschanged', function () {
        resolve(speechSynthesis.getVoices());
      }, {once: true});
      setTimeout(function () { resolve(speechSynthesis.getVoices()); }, 500);
    });
  }

  async function detectEngine() {
    step('engine', 'busy', 'asking the desktop bridge…');
    var voices = 0;
    if (await pingBridge()) {
      engine = 'native';
      step('engine', 'ok', 'spoken through spd-say, the shell\'s own speech');
    } else if ((voices = (await webVoices()).length)) {
      engine = 'web';
      step('engine', 'ok', 'no answer from the bridge; the page\'s own web speech');
    } else {
      engine = 'none';
      step('engine', 'fail', 'no speech available (install speech-dispatcher for spd-say)');
    }
    var usable = engine !== 'none';
    $('speak-fa').disabled = $('speak-en').disabled = $('stop').disabled = !usable;
    return {engine: engine, voices: voices};
  }

  function speak(key) {
    var text = $('text-' + key).textContent;
    var voice = SPEECH[key];
    if (engine === 'native') {
      window.parent.postMessage({type: 'velmo.tts.speak', text: text, lang: voice.lang,
                                 rate: voice.rate}, '*');
    } else if (engine === 'web') {
      speechSynthesis.cancel();
      var utterance = new SpeechSynthesisUtterance(text);
      utterance.lang = voice.lang;
      utterance.rate = voice.rate;
      speechSynthesis.speak(utterance);
    } else {
      return;
    }
    $('status-speech').textContent = 'Speaking the ' + voice.name + ' sentence (' + voice.lang +
                                     ', rate ' + voice.rate + ')…';
    report('speak', {engine: engine, lang: voice.lang, rate: voice.rate, text: text});
  }

  function stop() {
    if (engine === 'native') {
      window.parent.postMessage({type: 'velmo.tts.stop'}, '*');
    } else if (engine === 'web') {
      speechSynthesis.cancel();
    }
    $('status-speech').textContent = 'Speech stopped.';
    report('stop', {engine: engine});
  }

  function showProgress(percent) {
    var shown = Math.max(0, Math.min(100, percent));
    $('fill').style.width = shown + '%';
    $('bar').setAttribute('aria-valuenow', String(shown));
    $('percent').textContent = percent < 0 ? '?' : shown + '%';
  }

  function base64(bytes) {
    var text = '';
    for (var i = 0; i < bytes.length; i++) {
      text += String.fromCharCode(bytes[i]);
    }
    return btoa(text);
  }

  async function fetchOk(url, kind) {
    var response = await fetch(url, {cache: 'no-store'});
    if (!response.ok) {
      throw new Error(url + ': HTTP ' + response.status);
    }
    return kind === 'bytes' ? new Uint8Array(await response.arrayBuffer()) : response.text();
  }

  // Fetches the signed installer and streams it to the shell; the bar follows the shell's events.
  async function downloadUpdate() {
    $('download').disabled = true;
    step('fetch', 'busy', 'downloading…');
    var bytes = await fetchOk('/demo/' + INSTALLER, 'bytes');
    var signature = await fetchOk('/demo/' + INSTALLER + '.minisig', 'text');
    var trusted = (signature.match(/^trusted comment: (.*)$/m) || [])[1] || 'no trusted comment';
    step('fetch', 'ok', bytes.length + ' bytes · “' + trusted + '”');

    var events = [];
    var unlisten = await host.listen('velmo://update-progress', function (event) {
      events.push(event.payload);
      showProgress(event.payload.percent);
      step('stream', 'busy', event.payload.received + ' of ' + event.payload.total + ' bytes');
    });
    var path;
    try {
      path = await host.invoke('velmo_update_begin', {filename: INSTALLER, total: bytes.length,
                                                      signature: signature});
      step('stream', 'busy', 'writing ' + path);
      var pieces = 0;
      for (var offset = 0; offset < bytes.length; offset += PIECE) {
        await host.invoke('velmo_update_chunk', {data: base64(bytes.subarray(offset,
                                                                            offset + PIECE))});
        pieces++;
        await sleep(config.pieceDelayMs);
      }
    } finally {
      await unlisten();
    }
    var ordered = events.every(function (event, i) {
      return i === 0 || event.received > events[i - 1].received;
    });
    var last = events[events.length - 1];
    var complete = ordered && events.length === pieces && last && last.received === bytes.length;
    step('stream', complete ? 'ok' : 'fail',
         bytes.length + ' bytes in ' + pieces + ' pieces, ' + events.length + ' progress events' +
         (complete ? ', in order' : ', not as sent'));
    download = {path: path, total: bytes.length, pieces: pieces, events: events};
    $('install').disabled = !complete;
    $('install').classList.add('primary');
    $('download').classList.remove('primary');
    report('downloaded', download);
    return download;
  }

  // The demo server tells whether the installer left its marker file.
  async function waitForInstaller() {
    var status = {ran: false};
    for (var i = 0; i < 16 && !status.ran; i++) {
      try {
        status = await (await fetch('/demo/installer-status', {cache: 'no-store'})).json();
      } catch (error) {
        status = {ran: false, error: errorText(error)};
      }
      if (!status.ran) {
        await sleep(50);
      }
    }
    step('ran', status.ran ? 'ok' : 'fail',
         status.ran ? 'its marker file says: ' + status.text
           : 'no sign of it yet; the launcher looks again once the shell has closed');
    return status;
  }

  async function installUpdate() {
    $('install').disabled = true;
    step('install', 'busy', 'verifying the signature…');
    var path;
    try {
      path = await host.invoke('velmo_update_install', {});
    } catch (error) {
      step('install', 'fail', errorText(error));
      report('install', {ok: false, error: errorText(error)});
      return;
    }
    step('install', 'ok', 'started ' + path + '; the shell closes in a moment');
    report('install', {ok: true, value: path});
    report('installer-ran', await waitForInstaller());
  }

  function guard(action) {
    return function () {
      action().catch(function (error) {
        report('error', {message: errorText(error)});
        $('status-speech').textContent = errorText(error);
      });
    };
  }

  async function runAutomatically() {
    if (engine !== 'none') {
      speak('fa');
      await sleep(900);
      speak('en');
      await sleep(900);
      stop();
    }
    await downloadUpdate();
    // The demo server answers once whoever drives the demo (the test) has seen this state.
    report('ready-to-install', null);
    await fetch('/demo/continue', {cache: 'no-store'});
    await installUpdate();
  }

  async function start() {
    try {
      config = Object.assign(config, await (await fetch('/demo/config.json')).json());
    } catch (error) {
      // Served without the demo server: keep the defaults.
    }
    if (/[?&]auto=1(&|$)/.test(location.search)) {
      config.auto = true;
    }
    $('origin').textContent = location.origin + location.pathname;
    report('desktop', await checkDesktop());
    report('speech-engine', await detectEngine());
    $('speak-fa').onclick = function () { speak('fa'); };
    $('speak-en').onclick = function () { speak('en'); };
    $('stop').onclick = stop;
    $('download').onclick = guard(downloadUpdate);
    $('install').onclick = guard(installUpdate);
    if (!host) {
      step('fetch', 'fail', 'needs the desktop shell');
      return;
    }
    $('download').disabled = false;
    if (config.auto) {
      await runAutomatically();
    }
  }

  // The page's size once a frame at that size has been drawn: the launcher waits for it before
  // its screenshot.
  function reportViewport() {
    requestAnimationFrame(function () {
      requestAnimationFrame(function () {
        report('viewport', {width: innerWidth, height: innerHeight});
      });
    });
  }
  addEventListener('resize', reportViewport);
  reportViewport();

  start().catch(function (error) {
    report('error', {message: errorText(error), stack: String(error && error.stack || '')});
  });
})();
