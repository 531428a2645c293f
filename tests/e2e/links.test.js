'use strict';
// Links and new windows in the real engine: the window shows only the service's pages; what
// the user clicks elsewhere goes to the desktop's default program (a stand-in registered in
// the test's own XDG folders, resolved by GIO), once per click; nothing a page does on its own
// starts anything or opens a second window.

const assert = require('node:assert/strict');
const {describe, it} = require('node:test');
const {useGroup, startShell, x11, waitFor} = require('./harness');
const {createDefaultHandler} = require('./harness/desktop-handler');

const group = useGroup();
const PANEL = {host: 'app.velmo.test', path: '/app/wallet'};
const ROW = 70;  // each board item is a box 400x60 at (10, 10 + i * ROW)

// A panel scenario that lays out `items` as big click targets and reports "ready":
//   {link: href, target?}       an <a>
//   {open: href, times?}        a button whose click calls window.open(href) `times` times
//   {go: href}                  a button whose click sets location.href
//   {barrier: href}             a link with target=_blank to the default handler: a marker
// A page of the board reports each window.open result ("opened") and, on "pagehide", "left".
function board(items, extra = '') {
  return `e2e.run(async () => {
    const items = ${JSON.stringify(items)};
    items.forEach((item, i) => {
      const box = document.createElement(item.link || item.barrier ? 'a' : 'button');
      box.style.cssText = 'position:fixed;left:10px;width:400px;height:60px;display:block;' +
                          'margin:0;padding:0;border:0;background:#ddd;top:' + (10 + i * ${ROW}) + 'px';
      box.textContent = JSON.stringify(item);
      if (item.link || item.barrier) {
        box.href = item.link || item.barrier;
        if (item.target || item.barrier) box.target = item.target || '_blank';
      } else if (item.open) {
        box.addEventListener('click', () => {
          const results = [];
          for (let n = 0; n < (item.times || 1); n++) results.push(window.open(item.open) === null);
          e2e.report('opened', {href: item.open, nulls: results});
        });
      } else if (item.go) {
        box.addEventListener('click', () => { location.href = item.go; });
      }
      document.body.appendChild(box);
    });
    addEventListener('pagehide', () => e2e.report('left'));
    ${extra}
    e2e.report('ready', {run: ${JSON.stringify(String(Math.random()))}});
  });`;
}

async function startBoard(items, extra, variant = 'main') {
  const handler = createDefaultHandler();
  group.server.setScenario(PANEL.host, board(items, extra));
  const shell = startShell(variant, {env: handler.env});
  const window = await shell.window();
  await group.server.waitForReport({...PANEL, kind: 'ready'});
  return {shell, window, handler};
}

// A real click (button 1 unless told) on board item `i`, through the X server.
async function click(window, i, button = 1) {
  await x11.run('xdotool', ['mousemove', '--window', String(window), '200', String(40 + i * ROW),
                            'click', String(button)]);
}

// Clicks the barrier item and waits for the handler to get its address: whatever the actions
// before it handed over has arrived too, then.
async function pastBarrier(window, handler, i, address) {
  await click(window, i);
  const calls = await handler.waitForCall(address);
  return calls.filter((call) => call !== address);
}

const panelLoads = () => group.server.find({...PANEL, kind: 'loaded', top: true}).length;
const requestsTo = (host) => group.server.requests.filter((r) => r.host === host);

describe('links the user clicks', () => {
  it('a link with target=_blank goes to the default program once; no window opens', async () => {
    const address = 'https://other.example.test/blank?q=1#top';
    const {shell, window, handler} = await startBoard([{link: address, target: '_blank'}]);
    await click(window, 0);
    assert.deepEqual(await handler.waitForCall(address), [address]);
    assert.deepEqual(await x11.windowsOfPid(shell.pid), [window]);
    assert.equal(panelLoads(), 1);
    assert.deepEqual(requestsTo('other.example.test'), []);
  });

  it('window.open from a click hands over once, however often it is called, and returns null',
     async () => {
       const address = 'https://other.example.test/opened';
       const barrier = 'https://other.example.test/barrier-open';
       const {shell, window, handler} = await startBoard(
         [{open: address, times: 200}, {barrier}]);
       await click(window, 0);
       const opened = await group.server.waitForReport({kind: 'opened'});
       assert.deepEqual(opened.data, {href: address, nulls: Array(200).fill(true)});
       assert.deepEqual(await pastBarrier(window, handler, 1, barrier), [address]);
       assert.deepEqual(await x11.windowsOfPid(shell.pid), [window]);
     });

  it('a middle click on a link hands it over; the panel stays', async () => {
    const address = 'https://other.example.test/middle';
    const {window, handler} = await startBoard([{link: address}]);
    await click(window, 0, 2);
    assert.deepEqual(await handler.waitForCall(address), [address]);
    assert.equal(group.server.find({kind: 'left'}).length, 0);
    assert.equal(panelLoads(), 1);
  });

  it('the context menu\'s "Open Link in New Window" hands the link over', async () => {
    const address = 'https://other.example.test/menu';
    const {shell, window, handler} = await startBoard([{link: address}]);
    await click(window, 0, 3);
    // The link's menu: Open Link, Open Link in New Window, ...
    await x11.run('xdotool', ['key', '--delay', '150', 'Down', 'Down', 'Return']);
    assert.deepEqual(await handler.waitForCall(address), [address]);
    assert.deepEqual(await x11.windowsOfPid(shell.pid), [window]);
    assert.equal(panelLoads(), 1);
  });

  it('the context menu\'s "Open Link" on a foreign link hands it over; the panel stays',
     async () => {
       const address = 'https://other.example.test/menu-open';
       const {window, handler} = await startBoard([{link: address}]);
       await click(window, 0, 3);
       await x11.run('xdotool', ['key', '--delay', '150', 'Down', 'Return']);
       assert.deepEqual(await handler.waitForCall(address), [address]);
       assert.deepEqual(requestsTo('other.example.test'), []);
       assert.equal(panelLoads(), 1);
     });

  it('the context menu\'s "Open Link" on a service link opens it in the window', async () => {
    const {window, handler} = await startBoard([{link: 'https://deep.sub.velmo.test/app/wallet?menu'}]);
    await click(window, 0, 3);
    await x11.run('xdotool', ['key', '--delay', '150', 'Down', 'Return']);
    await group.server.waitForReport({host: 'deep.sub.velmo.test', kind: 'loaded', top: true});
    assert.deepEqual(handler.calls(), []);
  });

  it('a foreign link in the top document is handed over once and the panel stays', async () => {
    const address = 'https://other.example.test/phish';
    const barrier = 'https://other.example.test/barrier-foreign';
    const {window, handler} = await startBoard([{link: address}, {barrier}]);
    await click(window, 0);
    assert.deepEqual(await pastBarrier(window, handler, 1, barrier), [address]);
    assert.deepEqual(requestsTo('other.example.test'), []);
    assert.equal(group.server.find({kind: 'left'}).length, 0);
    assert.equal(panelLoads(), 1);
  });

  it('a foreign link inside a frame loads in its frame; nothing is handed over', async () => {
    const frameLink = 'https://other.example.test/probe.html?next';
    const barrier = 'https://other.example.test/barrier-frame';
    group.server.setScenario('other.example.test', `e2e.run(async () => {
      if (location.search === '?next') { e2e.report('frame-moved'); return; }
      const a = document.createElement('a');
      a.href = ${JSON.stringify(frameLink)};
      a.style.cssText = 'position:fixed;left:0;top:0;width:100%;height:100%;display:block';
      a.textContent = 'frame link';
      document.body.appendChild(a);
      e2e.report('frame-ready');
    });`);
    const {window, handler} = await startBoard([{barrier}], `
      const frame = document.createElement('iframe');
      frame.src = 'https://other.example.test/probe.html';
      frame.style.cssText = 'position:fixed;left:10px;top:${10 + ROW}px;width:400px;height:60px;border:0';
      document.body.appendChild(frame);`);
    await group.server.waitForReport({kind: 'frame-ready'});
    await click(window, 1);
    await group.server.waitForReport({kind: 'frame-moved', top: false});
    assert.deepEqual(await pastBarrier(window, handler, 0, barrier), []);
    assert.equal(panelLoads(), 1);
  });

  it('a service link opens in the window, and so does a redirect through a foreign host',
     async () => {
       group.server.route('app.velmo.test', '/go', (req, res) => {
         res.writeHead(302, {Location: 'https://other.example.test/sign-in'}).end();
       });
       group.server.route('other.example.test', '/sign-in', (req, res) => {
         res.writeHead(302, {Location: 'https://app.velmo.test/app/wallet?back'}).end();
       });
       const {window, handler} = await startBoard([
         {link: 'https://deep.sub.velmo.test/app/wallet?next'}]);
       await click(window, 0);
       await group.server.waitForReport({host: 'deep.sub.velmo.test', kind: 'loaded', top: true});
       // On the next page, a click on a service link that passes through a foreign host.
       group.server.setScenario('deep.sub.velmo.test', board([{link: 'https://app.velmo.test/go'}]));
       await x11.run('xdotool', ['key', 'F5']);
       await group.server.waitForReport({host: 'deep.sub.velmo.test', kind: 'ready'});
       await click(window, 0);
       await group.server.waitForReport((r) => r.kind === 'loaded' && r.top &&
                                         r.href === 'https://app.velmo.test/app/wallet?back');
       assert.deepEqual(requestsTo('other.example.test').map((r) => r.path), ['/sign-in']);
       assert.deepEqual(handler.calls(), []);
     });

  it('a build\'s sign-in host opens in the window; other foreign hosts still go out', async () => {
    const barrier = 'https://evil-velmo.test/barrier-sign-in';
    const {window, handler} = await startBoard(
      [{link: 'https://evil-velmo.test/x'}, {barrier}, {link: 'https://other.example.test/probe.html'}],
      '', 'signIn');
    await click(window, 0);
    assert.deepEqual(await pastBarrier(window, handler, 1, barrier), ['https://evil-velmo.test/x']);
    await click(window, 2);
    await group.server.waitForReport({host: 'other.example.test', kind: 'loaded', top: true});
    assert.deepEqual(handler.calls(), ['https://evil-velmo.test/x', barrier]);
  });

  it('a page\'s own navigation to a foreign host stays in the window', async () => {
    const {window, handler} = await startBoard([{go: 'https://other.example.test/probe.html'}]);
    await click(window, 0);
    await group.server.waitForReport({host: 'other.example.test', kind: 'loaded', top: true});
    assert.deepEqual(handler.calls(), []);
  });

  it('a mailto: link goes to the mail program and the panel stays', async () => {
    const address = 'mailto:support@velmo.test?subject=Hello%20there';
    const barrier = 'https://other.example.test/barrier-mail';
    const {window, handler} = await startBoard([{link: address}, {barrier}]);
    await click(window, 0);
    assert.deepEqual(await pastBarrier(window, handler, 1, barrier), [address]);
    assert.equal(group.server.find({kind: 'left'}).length, 0);
    assert.equal(panelLoads(), 1);
  });

  it('a clicked link to a file or an unknown scheme does nothing', async () => {
    const barrier = 'https://other.example.test/barrier-schemes';
    const {window, handler} = await startBoard([
      {link: 'file:///etc/hostname'}, {link: 'tel:+4912345'}, {link: 'steam://run/1'},
      {link: 'file:///etc/hostname', target: '_blank'}, {barrier}]);
    for (let i = 0; i < 4; i++) {
      await click(window, i);
    }
    assert.deepEqual(await pastBarrier(window, handler, 4, barrier), []);
    assert.equal(group.server.find({kind: 'left'}).length, 0);
    assert.equal(panelLoads(), 1);
  });
});

describe('what pages do on their own', () => {
  it('starts nothing and opens no window: script clicks, timers, window.open', async () => {
    const barrier = 'https://other.example.test/barrier-unasked';
    const {shell, window, handler} = await startBoard([{barrier}], `
      const a = document.createElement('a');
      a.href = 'https://other.example.test/scripted'; a.target = '_blank';
      document.body.appendChild(a);
      a.click();
      const m = document.createElement('a');
      m.href = 'mailto:scripted@velmo.test';
      document.body.appendChild(m);
      m.click();
      const results = [window.open('https://other.example.test/unasked') === null,
                       window.open('mailto:unasked@velmo.test') === null];
      await new Promise((ok) => setTimeout(ok, 50));
      results.push(window.open('https://other.example.test/timer') === null);
      e2e.report('unasked', results);`);
    assert.deepEqual((await group.server.waitForReport({kind: 'unasked'})).data, [true, true, true]);
    assert.deepEqual(await pastBarrier(window, handler, 0, barrier), []);
    assert.deepEqual(await x11.windowsOfPid(shell.pid), [window]);
    assert.equal(panelLoads(), 1);
  });

  it('cannot replace the panel with a file, data:, about:, another origin\'s blob: or an unknown scheme',
     async () => {
       group.server.setScenario('other.example.test', `e2e.run(async () => {
         const blob = URL.createObjectURL(new Blob(['<p>foreign</p>'], {type: 'text/html'}));
         parent.postMessage({blob}, 'https://app.velmo.test');
       });`);
       const {shell} = await startBoard([], `(async () => {
         const targets = ['file:///etc/hostname', 'data:text/html,<p>data</p>', 'about:blank',
                          'tel:+4912345', 'foo:bar', 'velmo-ipc://localhost/x'];
         const frame = document.createElement('iframe');
         frame.src = 'https://other.example.test/probe.html';
         document.body.appendChild(frame);
         targets.push(await new Promise((ok) => addEventListener('message', (e) => ok(e.data.blob))));
         for (const target of targets) {
           location.href = target;
           await new Promise((ok) => setTimeout(ok, 400));
           e2e.report('stayed', target);
         }
         // The page's own blob: is its own origin's, and may be shown.
         location.href = URL.createObjectURL(new Blob(['<p>own</p>'], {type: 'text/html'}));
       })();`);
       const stayed = await group.server.waitForReports({kind: 'stayed'}, 7, 20000);
       assert.equal(stayed.length, 7);
       assert.ok(stayed.every((r) => r.path === PANEL.path && r.top));
       await group.server.waitForReport({kind: 'left'});
       assert.ok(shell.alive);
     });

  it('window.close() leaves the window open', async () => {
    const {shell, window} = await startBoard([], `
      window.close();
      await new Promise((ok) => setTimeout(ok, 500));
      e2e.report('after-close', history.length);`);
    assert.equal((await group.server.waitForReport({kind: 'after-close'})).data, 1);
    assert.ok(shell.alive);
    assert.deepEqual(await x11.windowsOfPid(shell.pid), [window]);
    assert.deepEqual(await shell.close(), {code: 0, signal: null}, shell.stderr);
  });
});
