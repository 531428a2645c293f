// The page API's transport over the engine's web messages (WebView2's chrome.webview), for
// engines that tell the shell which document sent a message. Each call is one string message:
// the JSON array [id, command, origin], a line break, then the arguments as JSON; bytes
// (ArrayBuffer, typed arrays) are marked [id, command, origin, "bytes"] and travel as base64
// after the line break. `origin` is self.origin as this script read it when the document was
// created, before any script of the page ran ("null" in a sandboxed document); the shell takes
// the document's origin from the engine and refuses a call whose two origins differ. The shell
// answers with the JSON message {"velmo-host": "answer", id, ok, value} to this document alone,
// and delivers the host's events as {"velmo-host": "event", event, payload}.
//
// Each instance of this script in a document (the page API's, the frame channel's) names its
// calls with ids of its own, a random tag and a count, since all of them see every answer the
// document receives. send.text(command, text, bytes) sends arguments already in text form; an
// instance whose send.events is false leaves the host's events to the page API's.
//
// What the shell would refuse is refused here first: text or bytes over 16 MiB (the shell's
// host::kMaxBodyBytes), and calls beyond 4 in flight and 4,096 (64 MiB of text) waiting, as in
// the Linux engine's channel script ("too many calls in flight").
(function () {
  'use strict';
  var LIMIT = 16 * 1024 * 1024;
  var IN_FLIGHT = 4;
  var WAITING = 4096;
  var WAITING_TEXT = 64 * 1024 * 1024;
  var TOO_LARGE = 'request body larger than 16 MiB';
  var BUSY = 'too many calls in flight';
  var webview = window.chrome && window.chrome.webview;
  var post = webview && typeof webview.postMessage === 'function' ?
    webview.postMessage.bind(webview) : null;
  var origin = String(self.origin);
  var tag = Math.random().toString(36).slice(2, 10);
  var nextId = 1;
  var pending = {};
  var inFlight = 0;
  var waiting = [];
  var waitingText = 0;

  function refusal(command) {
    return 'Command ' + command + ' not allowed by ACL';
  }

  function start(call) {
    inFlight++;
    pending[call.id] = call;
    try {
      post(call.message);
    } catch (e) {
      // The engine refused to send it (web messages off for this document).
      settle(call.id, false, refusal(call.command));
    }
  }

  function settle(id, ok, value) {
    var call = pending[id];
    if (!call) {
      return;
    }
    delete pending[id];
    inFlight--;
    if (ok) {
      call.resolve(value);
    } else {
      call.reject(value);
    }
    while (inFlight < IN_FLIGHT && waiting.length) {
      var next = waiting.shift();
      waitingText -= next.message.length;
      start(next);
    }
  }

  if (webview && typeof webview.addEventListener === 'function') {
    webview.addEventListener('message', function (event) {
      var data = event && event.data;
      if (!data || typeof data !== 'object') {
        return;
      }
      if (data['velmo-host'] === 'answer') {
        settle(data.id, data.ok === true, data.value);
      } else if (data['velmo-host'] === 'event' && send.events !== false &&
                 typeof data.event === 'string') {
        var host = window.__VELMO_HOST__;
        if (host && typeof host.__emit === 'function') {
          host.__emit(data.event, data.payload);
        }
      }
    });
  }

  function base64(bytes) {
    var text = '';
    for (var at = 0; at < bytes.length; at += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(at, at + 0x8000));
    }
    return btoa(text);
  }

  // Queues or starts one call whose arguments are `text` (base64 when `bytes`).
  function call(command, text, bytes, resolve, reject) {
    if (!post) {
      reject(refusal(command));
      return;
    }
    if (text.length > (bytes ? Math.ceil(LIMIT / 3) * 4 : LIMIT)) {
      reject(TOO_LARGE);
      return;
    }
    var id = tag + ':' + nextId++;
    var head = bytes ? [id, command, origin, 'bytes'] : [id, command, origin];
    var entry = {id: id, command: command, message: JSON.stringify(head) + '\n' + text,
                 resolve: resolve, reject: reject};
    if (inFlight < IN_FLIGHT) {
      start(entry);
    } else if (waiting.length < WAITING && waitingText + entry.message.length <= WAITING_TEXT) {
      waitingText += entry.message.length;
      waiting.push(entry);
    } else {
      reject(BUSY);
    }
  }

  function send(command, args) {
    return new Promise(function (resolve, reject) {
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
        var bytes = args instanceof ArrayBuffer ? new Uint8Array(args) :
          new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
        if (bytes.length > LIMIT) {
          reject(TOO_LARGE);
          return;
        }
        call(command, base64(bytes), true, resolve, reject);
        return;
      }
      var text = JSON.stringify(args === undefined ? {} : args);
      call(command, text === undefined ? '{}' : text, false, resolve, reject);
    });
  }

  send.text = function (command, text, bytes) {
    return new Promise(function (resolve, reject) {
      call(command, String(text), bytes === true, resolve, reject);
    });
  };
  return send;
})()
