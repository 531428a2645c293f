'use strict';
// A panel that cannot be loaded: the shell's own page from the local origin, in Persian and
// English, naming the host and what happened, with a button to try again, trying again by
// itself once the service answers; never a way past a certificate error. The service's own
// error pages stay its own.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {describe, it} = require('node:test');
const {useGroup, startShell, artifact, x11, waitFor} = require('./harness');

const group = useGroup();
const PANEL = {host: 'app.velmo.test', path: '/app/wallet'};
const FAILURE_PAGE = 'velmo://localhost/load-failed.html';
// U+06A9 U+06CC U+0641 U+200C U+067E U+0648 U+0644
const TITLE = '\u06a9\u06cc\u0641\u200c\u067e\u0648\u0644';
const PERSIAN_HEADLINE = 'کیف‌پول باز نشد';
const WALLET_PAGE = fs.readFileSync(path.join(__dirname, 'pages', 'common', 'app', 'wallet.html'));

// Waits until the shell shows its failure page; returns what it shows.
async function failurePage(shell) {
  let shown;
  await waitFor(async () => {
    shown = await shell.evaluate('location.href');
    return shown.startsWith(FAILURE_PAGE) &&
           (await shell.evaluate('document.readyState')) === 'complete';
  }, {timeout: 20000, what: 'the failure page', detail: () => `shown: ${shown}`});
  return {
    href: shown,
    text: await shell.evaluate('document.body.innerText'),
    buttons: await shell.evaluate(
      'JSON.stringify([...document.querySelectorAll("button, a, input")].filter((e) => !e.hidden)' +
      '.map((e) => e.textContent))'),
    persian: await shell.evaluate('document.querySelector("[lang=fa]").innerText'),
    english: await shell.evaluate('document.querySelector("[lang=en]").innerText'),
  };
}

// A screenshot of the window once the engine has painted the failure page in it: its
// background (#f3f5f9) in the corner and its blue button somewhere.
async function screenshotOfPage(name, window) {
  const file = artifact(name);
  let seen;
  await waitFor(async () => {
    await x11.screenshot(file, window);
    const corner = (await x11.run('/usr/bin/convert', [file, '-crop', '1x1+5+5', '-depth', '8',
                                                      'txt:-'])).toString();
    const blue = (await x11.run('/usr/bin/convert', [file, '-fill', 'black', '+opaque', '#1f6feb',
                                                    '-format', '%[fx:mean]', 'info:'])).toString();
    seen = {corner, blue};
    return /\(243,245,249/.test(corner) && Number(blue) > 0;
  }, {timeout: 20000, interval: 200, what: `the failure page painted (${file})`,
      detail: () => JSON.stringify(seen)});
  return file;
}

// Clicks the failure page's button with the mouse, through the X server.
async function clickTryAgain(shell, window) {
  const box = JSON.parse(await shell.evaluate(
    'JSON.stringify(document.getElementById("retry").getBoundingClientRect())'));
  await x11.run('xdotool', ['mousemove', '--window', String(window),
                            String(Math.round(box.x + box.width / 2)),
                            String(Math.round(box.y + box.height / 2)), 'click', '1']);
}

// The panel answers only navigations; the failure page's background probe gets its connection
// closed, so only the user's "try again" can bring the panel back.
function panelForNavigationsOnly() {
  const probes = [];
  group.server.route(PANEL.host, PANEL.path, (req, res, entry) => {
    if (entry.mode !== 'navigate') {
      probes.push(entry);
      req.socket.destroy();
      return;
    }
    res.writeHead(200, {'Content-Type': 'text/html; charset=utf-8'}).end(WALLET_PAGE);
  });
  return probes;
}

const panelLoaded = () => group.server.waitForReport({...PANEL, kind: 'loaded', top: true}, 20000);

describe('a panel that cannot be loaded', () => {
  it('shows the shell\'s page in both languages while the service is down, then the panel by itself',
     async () => {
       await group.server.pause();
       const shell = startShell('main', {inspector: true});
       const window = await shell.window();
       const page = await failurePage(shell);
       assert.match(page.href, /\?reason=no-connection&address=https%3A%2F%2Fapp\.velmo\.test%2F/);
       assert.ok(page.persian.includes(PERSIAN_HEADLINE), page.persian);
       assert.ok(page.persian.includes('ارتباط با app.velmo.test برقرار نشد'), page.persian);
       assert.ok(page.english.includes('Could not connect to app.velmo.test.'), page.english);
       assert.equal(await shell.evaluate('document.documentElement.dir'), 'rtl');
       assert.equal(await shell.evaluate('document.title'), TITLE);
       assert.equal((await x11.propertyBytes(window, '_NET_WM_NAME')).toString('utf8'), TITLE);
       assert.deepEqual(JSON.parse(page.buttons), ['تلاش دوباره · Try again']);
       await screenshotOfPage('load-failed-no-connection.png', window);

       await group.server.resume();
       const loaded = await panelLoaded();
       assert.equal(loaded.href, 'https://app.velmo.test/app/wallet?standalone=1');
       assert.deepEqual(await shell.close(), {code: 0, signal: null}, shell.stderr);
     });

  it('tries again on its button', async () => {
    await group.server.pause();
    const shell = startShell('main', {inspector: true});
    const window = await shell.window();
    await failurePage(shell);
    const probes = panelForNavigationsOnly();
    await group.server.resume();
    // The page's own attempt reaches the server and is turned away: it stays.
    await waitFor(() => probes.length > 0, {timeout: 20000, what: 'the page to try by itself'});
    assert.ok((await shell.evaluate('location.href')).startsWith(FAILURE_PAGE));
    await clickTryAgain(shell, window);
    await panelLoaded();
  });

  it('tries again on F5', async () => {
    await group.server.pause();
    const shell = startShell('main', {inspector: true});
    const window = await shell.window();
    await failurePage(shell);
    panelForNavigationsOnly();
    await group.server.resume();
    await waitFor(async () => (await x11.activeWindow()) === window,
                  {timeout: 5000, what: 'the window to have the focus'});
    await x11.run('xdotool', ['key', 'F5']);
    await panelLoaded();
  });

  it('names a host that cannot be found', async () => {
    const shell = startShell('unknownHost', {inspector: true});
    const window = await shell.window();
    const page = await failurePage(shell);
    assert.match(page.href, /\?reason=name-not-found&/);
    assert.ok(page.persian.includes('نشانی missing.velmo.test پیدا نشد'), page.persian);
    assert.ok(page.english.includes('The name missing.velmo.test could not be found.'), page.english);
    await screenshotOfPage('load-failed-name-not-found.png', window);
  });

  it('stops at a certificate error and offers no way past it', async () => {
    const shell = startShell('badCertificate', {inspector: true});
    const window = await shell.window();
    const page = await failurePage(shell);
    assert.match(page.href, /\?reason=secure-connection-failed&address=https%3A%2F%2F127\.0\.0\.1%2F/);
    assert.ok(page.english.includes('A secure connection to 127.0.0.1 could not be made.'),
              page.english);
    assert.ok(page.persian.includes('ارتباط امن با 127.0.0.1 برقرار نشد'), page.persian);
    // Only "try again", which meets the same certificate again.
    assert.deepEqual(JSON.parse(page.buttons), ['تلاش دوباره · Try again']);
    assert.doesNotMatch(page.text, /continue|proceed|accept|ادامه/i);
    assert.deepEqual(group.server.requests.filter((r) => r.path === PANEL.path), []);
    await screenshotOfPage('load-failed-certificate.png', window);
    await clickTryAgain(shell, window);
    await waitFor(async () => (await shell.evaluate('location.href')).startsWith(FAILURE_PAGE) &&
                              (await shell.evaluate('performance.navigation.type')) !== undefined,
                  {timeout: 10000, what: 'the failure page again'});
    assert.deepEqual(group.server.requests.filter((r) => r.path === PANEL.path), []);
  });

  it('leaves the service\'s own error page as it is', async () => {
    group.server.route(PANEL.host, PANEL.path, (req, res) => {
      res.writeHead(503, {'Content-Type': 'text/html; charset=utf-8'}).end(WALLET_PAGE);
    });
    const shell = startShell('main', {inspector: true});
    await shell.window();
    const loaded = await panelLoaded();
    assert.equal(loaded.href, 'https://app.velmo.test/app/wallet?standalone=1');
    assert.equal(await shell.evaluate('location.href'), loaded.href);
  });
});
