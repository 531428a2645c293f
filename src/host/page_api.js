// The host's page-side API: window.__VELMO_HOST__ with invoke, listen and app. This is a
// function of the engine's transport, send(command, args): a promise that resolves with the
// command's JSON value or rejects with its error, as the shell answered it. A page that may not
// call the shell is refused before anything runs, and invoke rejects as the shell would have.
(function (send) {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__VELMO_HOST__')) {
    return;
  }
  var nextHandlerId = 1;
  var handlers = {};

  function invoke(command, args) {
    return send(String(command), args);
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
})
