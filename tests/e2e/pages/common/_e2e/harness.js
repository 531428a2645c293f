// Page side of the end-to-end harness: reports to the test through the page's own server
// (same-origin POST /report) and runs the scenario script that the test set for this host.
(function () {
  'use strict';

  function navigationType() {
    var entry = performance.getEntriesByType('navigation')[0];
    return entry ? entry.type : null;
  }

  // What the injected scripts have left in this window right now.
  function state() {
    var host = window.__VELMO_HOST__;
    return {
      desktop: window.__VELMO_DESKTOP__ === true,
      bridgeInstalled: window.__VELMO_DESKTOP_BRIDGE_INSTALLED__ === true,
      host: typeof host,
      invoke: typeof (host && host.invoke)
    };
  }

  function report(kind, data) {
    var body = {
      kind: kind,
      data: data === undefined ? null : data,
      href: location.href,
      path: location.pathname,
      top: window === window.top,
      navigation: navigationType()
    };
    return fetch('/report', {
      method: 'POST',
      keepalive: true,
      headers: {'Content-Type': 'application/json'},
      body: JSON.stringify(body)
    }).then(function () {}, function () {});
  }

  var parsed = new Promise(function (resolve) {
    if (document.readyState === 'loading') {
      document.addEventListener('DOMContentLoaded', function () { resolve(); });
    } else {
      resolve();
    }
  });

  // Runs a scenario function once the document is parsed; a failure arrives as an "error" report.
  function run(scenario) {
    parsed.then(scenario).catch(function (error) {
      report('error', {message: String(error && error.message || error),
                       stack: String(error && error.stack || '')});
    });
  }

  // Settles a promise into a report-friendly {ok, value} / {ok: false, error}.
  function settle(promise) {
    return Promise.resolve().then(function () { return promise; }).then(
      function (value) { return {ok: true, value: value}; },
      function (error) {
        var text = typeof error === 'string' ? error : String(error && error.message || error);
        return {ok: false, error: text};
      });
  }

  function sleep(ms) {
    return new Promise(function (resolve) { setTimeout(resolve, ms); });
  }

  window.e2e = {early: window.__E2E_EARLY__ || null, state: state, report: report, run: run,
                settle: settle, sleep: sleep};
  report('early', window.__E2E_EARLY__ || null);
  addEventListener('load', function () { report('loaded', state()); });
})();
