// Desktop bridge: answers the panel's speech messages ("velmo.tts.*") with the shell's speech
// commands. Injected into the top-level document of every page before the page's scripts.
// Plain ES5 so that it runs unchanged in any engine the shell may sit on.
(function () {
  'use strict';

  if (window.__VELMO_DESKTOP_BRIDGE_INSTALLED__) {
    return;
  }
  window.__VELMO_DESKTOP_BRIDGE_INSTALLED__ = true;
  window.__VELMO_DESKTOP__ = true;

  // Filled in at build time; validated to lower-case letters, digits, "." and "-".
  var SERVICE_DOMAIN = '@VELMO_SERVICE_DOMAIN@';
  var MAX_TEXT = 400;
  var TYPE_PREFIX = 'velmo.tts.';
  var DEFAULT_LANG = 'fa-IR';
  var DEFAULT_RATE = 1.0;

  var nativeTtsProbed = false;
  var nativeTtsAvailable = false;
  // The probe's promise and whether it is still outstanding: speak messages that arrive
  // meanwhile wait for its answer instead of taking the provisional false.
  var probe = null;
  var probeOutstanding = false;
  // Stop messages seen while the probe is outstanding; a waiting speak message that a later
  // stop followed is not spoken.
  var stopsWhileProbing = 0;

  function endsWith(text, suffix) {
    return text.length >= suffix.length &&
        text.substring(text.length - suffix.length) === suffix;
  }

  function isTrustedOrigin(origin) {
    if (origin === window.location.origin) {
      return true;
    }
    var host;
    try {
      host = new URL(origin).hostname;
    } catch (e) {
      return false;
    }
    return host === SERVICE_DOMAIN || endsWith(host, '.' + SERVICE_DOMAIN) ||
        host === 'localhost' || host === '127.0.0.1';
  }

  // Looked up at every call: the host's page API may be injected after this script.
  function invoke(cmd, args) {
    try {
      var host = window.__VELMO_HOST__;
      if (!host || typeof host.invoke !== 'function') {
        return null;
      }
      return host.invoke(cmd, args);
    } catch (e) {
      return null;
    }
  }

  function isThenable(value) {
    try {
      return !!value && typeof value.then === 'function';
    } catch (e) {
      return false;
    }
  }

  // Results of tts_speak and tts_stop are not used; a failure must not surface in the page.
  function ignore(result) {
    if (isThenable(result)) {
      try {
        result.then(null, function () {});
      } catch (e) {
        // nothing to report
      }
    }
  }

  function probeNativeTts() {
    if (nativeTtsProbed) {
      return Promise.resolve(nativeTtsAvailable);
    }
    nativeTtsProbed = true;
    var pending = invoke('tts_available', {});
    if (!isThenable(pending)) {
      nativeTtsAvailable = false;
      return Promise.resolve(false);
    }
    probeOutstanding = true;
    probe = new Promise(function (resolve) {
      var settled = false;
      function settle(available) {
        if (settled) {
          return;
        }
        settled = true;
        nativeTtsAvailable = available;
        probeOutstanding = false;
        resolve(available);
      }
      try {
        pending.then(function (answer) {
          settle(!!answer);
        }, function () {
          settle(false);
        });
      } catch (e) {
        settle(false);
      }
    });
    return probe;
  }

  // The probe's answer for a speak message: runs the probe if it has not run, and waits for
  // it while it is outstanding; false if a stop message arrives before it answers.
  function probeForSpeech() {
    var answer = probeOutstanding ? probe : probeNativeTts();
    if (!probeOutstanding) {
      return answer;
    }
    var stops = stopsWhileProbing;
    return answer.then(function (available) {
      return available && stops === stopsWhileProbing;
    });
  }

  // The first MAX_TEXT code units, without a lone high surrogate at the cut: half a character
  // cannot travel as JSON to the shell, and the whole message would be lost.
  function cut(text) {
    var head = text.substring(0, MAX_TEXT);
    var last = head.charCodeAt(head.length - 1);
    return last >= 0xD800 && last <= 0xDBFF ? head.substring(0, head.length - 1) : head;
  }

  function speak(data) {
    var text = typeof data.text === 'string' ? cut(data.text).trim() : '';
    if (!text) {
      return;
    }
    var lang = typeof data.lang === 'string' ? data.lang : DEFAULT_LANG;
    // Out-of-range rates are replaced, not clamped.
    var rate = typeof data.rate === 'number' && data.rate > 0 && data.rate <= 2 ?
        data.rate : DEFAULT_RATE;
    probeForSpeech().then(function (available) {
      if (available) {
        ignore(invoke('tts_speak', {text: text, lang: lang, rate: rate}));
      }
    });
  }

  function stop() {
    if (probeOutstanding) {
      stopsWhileProbing += 1;
    }
    if (nativeTtsAvailable) {
      ignore(invoke('tts_stop', {}));
    }
  }

  function ping(event) {
    probeNativeTts().then(function (available) {
      if (!available) {
        return;
      }
      var target = event.source || window;
      var targetOrigin = event.origin === 'null' ? '*' : event.origin;
      try {
        target.postMessage({type: 'velmo.tts.pong'}, targetOrigin);
      } catch (e) {
        // the sender is gone or cannot be reached: nobody to tell
      }
    });
  }

  window.addEventListener('message', function (event) {
    var data = event.data;
    if (!data || typeof data.type !== 'string' || data.type.indexOf(TYPE_PREFIX) !== 0) {
      return;
    }
    if (!isTrustedOrigin(event.origin)) {
      return;
    }
    if (data.type === 'velmo.tts.speak') {
      speak(data);
    } else if (data.type === 'velmo.tts.stop') {
      stop();
    } else if (data.type === 'velmo.tts.ping') {
      ping(event);
    }
  });
})();
