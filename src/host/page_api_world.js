// The page API's transport through the shell's own script world in this frame, for engines
// whose channel is a script message handler. The page hands each call to that world as a
// "velmo-host-call" event on its window, whose detail is text: the JSON array [id, command],
// a line break, then the arguments as JSON. Arguments that are bytes (an ArrayBuffer or typed
// array) are sent as [id, command, "bytes", byteLength] with nothing after the line break: the
// call reaches the shell as a bytes payload, without the bytes, which no command reads. The
// world takes the call with the frame's own origin, which the page can neither see nor change
// there, and answers with a "velmo-host-answer" event whose detail is the JSON text {"id",
// "ok", "value"}. Any script of the frame may send calls this way; they are the frame's calls
// either way.
(function () {
  'use strict';
  var CALL = 'velmo-host-call';
  var ANSWER = 'velmo-host-answer';
  var nextId = 1;
  var pending = {};

  window.addEventListener(ANSWER, function (event) {
    if (typeof event.detail !== 'string') {
      return;
    }
    var answer;
    try {
      answer = JSON.parse(event.detail);
    } catch (e) {
      return;
    }
    var call = answer && pending[answer.id];
    if (!call) {
      return;
    }
    delete pending[answer.id];
    if (answer.ok) {
      call.resolve(answer.value);
    } else {
      call.reject(answer.value);
    }
  });

  return function send(command, args) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      var head = [id, command];
      var text = '';
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
        head.push('bytes', args.byteLength);
      } else {
        text = JSON.stringify(args === undefined ? {} : args);
      }
      pending[id] = {resolve: resolve, reject: reject};
      window.dispatchEvent(new CustomEvent(CALL, {
        detail: JSON.stringify(head) + '\n' + (text === undefined ? '{}' : text)
      }));
    });
  };
})()
