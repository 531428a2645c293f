'use strict';
// Start-up outcomes decided by build settings: the stub page for a panel address that does not
// begin with "http", the stop for an unparsable one, and exit status 101 for a bad version.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {describe, it} = require('node:test');
const {useGroup, startShell, artifact, waitFor, x11, SOURCE_DIR} = require('./harness');

const TITLE = Buffer.from('\u06a9\u06cc\u0641\u200c\u067e\u0648\u0644', 'utf8');
const STUB = fs.readFileSync(path.join(SOURCE_DIR, 'src', 'dist-stub', 'index.html'), 'utf8');

const group = useGroup();

// What the top-level document is once it has finished loading, seen through the inspector.
async function documentState(shell) {
  let last;
  return waitFor(async () => {
    last = JSON.parse(await shell.evaluate(`JSON.stringify({
      href: location.href,
      ready: document.readyState,
      scripts: document.scripts.length,
      bodyElements: document.body ? document.body.children.length : -1,
      bodyText: document.body ? document.body.textContent.trim() : null,
      host: typeof window.__VELMO_HOST__,
      desktop: window.__VELMO_DESKTOP__ === true
    })`));
    return last.ready === 'complete' && last.href !== 'about:blank' ? last : null;
  }, {timeout: 40000, what: 'the top-level document to finish loading',
      detail: () => `last state: ${JSON.stringify(last)}`});
}

// The local origin's answers for several paths, read by the page itself.
async function localAnswers(shell, paths) {
  const script = `Promise.all(${JSON.stringify(paths)}.map((p) =>
      fetch(p).then((r) => r.text()).catch((e) => 'failed: ' + e.message)))
    .then((texts) => { window.__e2eAnswers = texts; })`;
  await shell.evaluate(`${script}, 0`);
  const read = 'JSON.stringify(window.__e2eAnswers || null)';
  return waitFor(async () => JSON.parse(await shell.evaluate(read)),
                 {timeout: 15000, what: 'the local origin to answer'});
}

describe('panel address settings that do not begin with "http"', () => {
  const cases = [
    {variant: 'stub', setting: 'an empty value'},
    {variant: 'stubCaps', setting: 'HTTPS:// in capitals'},
    {variant: 'stubSpace', setting: 'a leading space'},
  ];
  for (const {variant, setting} of cases) {
    it(`open the empty stub page from the local origin (${setting})`, async () => {
      const shell = startShell(variant, {inspector: true});
      const window = await shell.window();
      assert.deepEqual([...await x11.propertyBytes(window, '_NET_WM_NAME')], [...TITLE]);
      const state = await documentState(shell);
      assert.deepEqual(state, {
        href: 'velmo://localhost/index.html', ready: 'complete', scripts: 0,
        bodyElements: 0, bodyText: '', host: 'object', desktop: true,
      });
      // Every path of the local origin ends at the one embedded page.
      const answers = await localAnswers(shell, ['/index.html', '/', '/index', '/no/such/page']);
      answers.forEach((answer, i) => assert.equal(answer, STUB, `answer ${i}: ${answer}`));
      assert.deepEqual(group.server.requests, [], 'the stub page must not reach the network');

      // The web view fills the maximized window with the empty white page once it has painted.
      const file = artifact(`stub-window-${variant}.png`);
      let stats;
      await waitFor(async () => {
        stats = await x11.imageStats(await x11.screenshot(file, window));
        return stats.colours === 1 && stats.mean === 1;
      }, {timeout: 30000, interval: 200, what: 'an empty white window',
          detail: () => `last screenshot ${file}: ${JSON.stringify(stats)}`});
      assert.deepEqual(await shell.close(), {code: 0, signal: null}, shell.stderr);
    });
  }
});

describe('start-up failures', () => {
  it('a panel address "httpx" stops with "invalid VELMO_PANEL_URL: ", ending abnormally',
     async () => {
    const shell = startShell('httpx');
    const status = await shell.waitForExit();
    assert.deepEqual(status, {code: null, signal: 'SIGABRT'}, shell.stderr);
    const lines = shell.stderr.split('\n').filter((line) => line.includes('VELMO_PANEL_URL'));
    assert.equal(lines.length, 1, shell.stderr);
    assert.match(lines[0], /^invalid VELMO_PANEL_URL: \S.*$/);
    assert.doesNotMatch(shell.stderr, /Failed to setup app/);
    assert.equal(shell.stdout, '');
    assert.deepEqual(group.server.requests, []);
  });

  it('a bad version ends with status 101 and a one-line message, before any window',
     async () => {
    const shell = startShell('badVersion');
    const status = await shell.waitForExit();
    assert.deepEqual(status, {code: 101, signal: null}, shell.stderr);
    assert.match(shell.stderr, /^[^\n]*generated configuration[^\n]*\n$/);
    assert.equal(shell.stdout, '');
    assert.deepEqual(group.server.requests, []);
    // The configuration is built before the display is opened: without one the status is the same.
    const headless = startShell('badVersion', {env: {DISPLAY: undefined}});
    assert.deepEqual(await headless.waitForExit(), {code: 101, signal: null}, headless.stderr);
    assert.equal(headless.stderr, shell.stderr);
  });
});
