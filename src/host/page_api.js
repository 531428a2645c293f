// The host's page-side API: window.__VELMO_HOST__ with invoke, listen and app.
// Calls travel as POSTs to the velmo-ipc scheme; the engine adds the frame's Origin header.
// The engine does not let a page that may not call the shell reach the scheme at all: its
// request fails before it leaves the page, and invoke rejects as the shell would have.
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__VELMO_HOST__')) {
    return;
  }
  var endpoint = 'velmo-ipc://localhost/';
  var nextHandlerId = 1;
  var handlers = {};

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

  function invoke(command, args) {
    var init = {method: 'POST', cache: 'no-store', credentials: 'omit'};
    if (isBytes(args)) {
      init.body = args;
      init.headers = {'Content-Type': 'application/octet-stream'};
    } else {
      init.body = JSON.stringify(args === undefined ? {} : args);
      init.headers = {'Content-Type': 'text/plain;charset=UTF-8'};
    }
    var name = String(command);
    return fetch(endpoint + encodeURIComponent(name), init).then(readAnswer, function () {
      throw 'Command ' + name + ' not allowed by ACL';
    });
  }

  function listen(event, handler) {
    var id = nextHandlerId++;
    handlers[id] = {event: String(event), handler: handler};
    return invoke('host.event.listen', {event: String(event), handler: id}).then(
      function () {
        return function unlisten() {
          delete handlers[id];
          return invoke('host.event.unlisten', {event: String(event), handler: id});
        };
      },
      function (error) {
        delete handlers[id];
        throw error;
      });
  }

  function emit(event, payload) {
    Object.keys(handlers).forEach(function (id) {
      var entry = handlers[id];
      if (entry && entry.event === event) {
        try {
          entry.handler({event: event, id: Number(id), payload: payload});
        } catch (e) {
          setTimeout(function () { throw e; });
        }
      }
    });
  }

  var host = {
    invoke: invoke,
    listen: listen,
    app: {
      getName: function () { return invoke('host.app.name', {}); },
      getVersion: function () { return invoke('host.app.version', {}); }
    }
  };
  Object.defineProperty(host, '__emit', {value: emit});
  Object.freeze(host.app);
  Object.freeze(host);
  Object.defineProperty(window, '__VELMO_HOST__', {value: host, enumerable: false});
})();
