'use strict';
// What the shell puts into the pages of its window: the injected scripts, before the page's
// own, on every load of the top-level document and never in frames; the host's app queries.

const assert = require('node:assert/strict');
const {describe, it} = require('node:test');
const {useGroup, startShell} = require('./harness');

const group = useGroup();

// Load, reload, a link on the same host, then a navigation to another host of the service.
function navigationScenario() {
  const nav = performance.getEntriesByType('navigation')[0].type;
  if (location.pathname === '/app/wallet' && nav === 'navigate') {
    setTimeout(() => location.reload(), 50);
  } else if (location.pathname === '/app/wallet' && nav === 'reload') {
    const link = document.createElement('a');
    link.href = '/probe.html?step=link';
    document.body.appendChild(link);
    setTimeout(() => link.click(), 50);
  } else if (location.pathname === '/probe.html' && location.hostname === 'app.velmo.test') {
    const next = 'https://deep.sub.velmo.test/probe.html?step=other-host';
    setTimeout(() => { location.href = next; }, 50);
  }
}

// Runs the navigation scenario once per group; both tests below read its early reports.
let navigationRun;
function runNavigation() {
  navigationRun ??= (async () => {
    group.server.setScenario('app.velmo.test', navigationScenario);
    const shell = startShell('main');
    await shell.window();
    const early = await group.server.waitForReports({kind: 'early'}, LOADS.length);
    await shell.close();
    return early;
  })();
  return navigationRun;
}

const LOADS = [
  {host: 'app.velmo.test', path: '/app/wallet', navigation: 'navigate'},
  {host: 'app.velmo.test', path: '/app/wallet', navigation: 'reload'},
  {host: 'app.velmo.test', path: '/probe.html', navigation: 'navigate'},
  {host: 'deep.sub.velmo.test', path: '/probe.html', navigation: 'navigate'},
];

describe('injected scripts', () => {
  it('give __VELMO_HOST__ to the top-level document before its first script, ' +
     'on load, reload and navigation', async () => {
    const early = await runNavigation();
    // The loads follow one another, but each report travels on a request of its own, and a
    // page's request may still be under way when the next page's arrives.
    const loads = (list) => list.map(({host, path, navigation}) =>
      JSON.stringify({host, path, navigation})).sort();
    assert.deepEqual(loads(early), loads(LOADS));
    for (const report of early) {
      assert.equal(report.top, true);
      assert.deepEqual(
        {firstScript: report.data.firstScript, host: report.data.host, invoke: report.data.invoke},
        {firstScript: true, host: 'object', invoke: 'function'}, JSON.stringify(report));
    }
  });

  it('run the desktop bridge before the page\'s first script, on load, reload and navigation',
     async () => {
       const early = await runNavigation();
       assert.equal(early.length, LOADS.length);
       for (const report of early) {
         assert.deepEqual({desktop: report.data.desktop, installed: report.data.bridgeInstalled},
                          {desktop: true, installed: true}, JSON.stringify(report));
       }
     });

  it('leave same-origin, cross-origin and blank iframes without __VELMO_HOST__ or the bridge',
     async () => {
    group.server.setScenario('app.velmo.test', async () => {
      if (window !== top) {
        return;  // the same-origin frame runs this too; it only reports through the harness
      }
      const add = (src) => new Promise((resolve) => {
        const frame = document.createElement('iframe');
        frame.onload = () => resolve(frame);
        if (src) {
          frame.src = src;
        }
        document.body.appendChild(frame);
      });
      await add('/probe.html?frame=same-origin');
      await add('https://other.example.test/probe.html?frame=cross-origin');
      const blank = await add(null);
      e2e.report('blank-frame', {host: typeof blank.contentWindow.__VELMO_HOST__,
                                 top: typeof window.__VELMO_HOST__});
    });
    const shell = startShell('main');
    await shell.window();
    const blank = await group.server.waitForReport({kind: 'blank-frame'});
    assert.deepEqual(blank.data, {host: 'undefined', top: 'object'});
    for (const host of ['app.velmo.test', 'other.example.test']) {
      for (const kind of ['early', 'loaded']) {
        const report = await group.server.waitForReport({kind, host, top: false});
        assert.deepEqual({host: report.data.host, desktop: report.data.desktop},
                         {host: 'undefined', desktop: false}, JSON.stringify(report));
      }
    }
    const top = group.server.find({kind: 'early', top: true});
    assert.deepEqual(top.map((r) => [r.host, r.data.host]), [['app.velmo.test', 'object']]);
  });
});

describe('host app queries', () => {
  it('answer the panel with the product name Velmo-wallet and the version 1.0.0', async () => {
    group.server.setScenario('app.velmo.test', async () => {
      const app = window.__VELMO_HOST__.app;
      e2e.report('app', {name: await e2e.settle(app.getName()),
                         version: await e2e.settle(app.getVersion())});
    });
    const shell = startShell('main');
    await shell.window();
    const report = await group.server.waitForReport({kind: 'app'});
    assert.deepEqual(report.data, {name: {ok: true, value: 'Velmo-wallet'},
                                   version: {ok: true, value: '1.0.0'}});
    assert.deepEqual(await shell.close(), {code: 0, signal: null}, shell.stderr);
  });
});
