// The channel's event half on WebView2, run at the start of every document, frames included:
// a frame's page, which has no page API, hands its calls over as on WebKitGTK, as a
// "velmo-host-call" event on its window whose detail is the JSON array [id, command] (or
// [id, command, "bytes", byteLength] for bytes, with nothing after the line break), a line
// break, then the arguments as JSON, and gets a "velmo-host-answer" event whose detail is the
// JSON text {"id", "ok", "value"}. The calls go out through the page API's web-message
// transport (its own instance: the function this script is applied to), with the document's
// start origin; the shell takes the origin from the engine and answers this document alone.
// Bytes travel as none, as on WebKitGTK: the call reaches the shell as a bytes payload.
(function (send) {
  'use strict';
  // The page API's own instance hands the host's events to it.
  send.events = false;
  var CALL = 'velmo-host-call';
  var ANSWER = 'velmo-host-answer';

  function answer(id, ok, value) {
    window.dispatchEvent(new CustomEvent(ANSWER, {
      detail: JSON.stringify({id: id, ok: ok, value: value})
    }));
  }

  window.addEventListener(CALL, function (event) {
    var detail = event.detail;
    if (typeof detail !== 'string') {
      return;
    }
    var cut = detail.indexOf('\n');
    if (cut < 0 || cut > 4096) {
      return;
    }
    var head;
    try {
      head = JSON.parse(detail.slice(0, cut));
    } catch (e) {
      return;
    }
    if (!Array.isArray(head) || (typeof head[0] !== 'number' && typeof head[0] !== 'string') ||
        typeof head[1] !== 'string') {
      return;
    }
    var id = head[0];
    var bytes = head[2] === 'bytes';
    send.text(head[1], bytes ? '' : detail.slice(cut + 1), bytes).then(function (value) {
      answer(id, true, value);
    }, function (error) {
      answer(id, false, error);
    });
  });
})(
