// The page API's transport over fetch: calls travel as POSTs to the velmo-ipc scheme and the
// engine adds the frame's Origin header. The engine does not let a page that may not call the
// shell reach the scheme at all: its request fails before it leaves the page.
(function () {
  'use strict';
  var endpoint = 'velmo-ipc://localhost/';

  function isBytes(value) {
    return value instanceof ArrayBuffer || ArrayBuffer.isView(value);
  }

  function readAnswer(response) {
    return response.text().then(function (text) {
      var value = null;
      if (text) {
        try {
          value = JSON.parse(text);
        } catch (e) {
          value = text;
        }
      }
      if (response.ok) {
        return value;
      }
      throw value;
    });
  }

  return function send(command, args) {
    var init = {method: 'POST', cache: 'no-store', credentials: 'omit'};
    if (isBytes(args)) {
      init.body = args;
      init.headers = {'Content-Type': 'application/octet-stream'};
    } else {
      init.body = JSON.stringify(args === undefined ? {} : args);
      init.headers = {'Content-Type': 'text/plain;charset=UTF-8'};
    }
    return fetch(endpoint + encodeURIComponent(command), init).then(readAnswer, function () {
      throw 'Command ' + command + ' not allowed by ACL';
    });
  };
})()
