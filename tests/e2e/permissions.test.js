'use strict';
// Which pages reach the shell's commands: the panel and the service's other https hosts in the
// main window, and the local page of the stub build. Every other page, frame or request is
// refused before anything of the shell runs: no file, no process, no event.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {describe, it} = require('node:test');
const {useGroup, startShell, waitFor} = require('./harness');
const {freshTraces, pageScript, earlyPageScript, servePort, closeCleanly} =
  require('./harness/permissions');

const group = useGroup();

const PANEL = 'https://app.velmo.test/app/wallet?standalone=1';
const NO_PROGRAMS = {'which': 0, 'spd-say': 0, 'xdg-open': 0};

// The text a refused call rejects with.
const acl = (name) => ({ok: false, error: `Command ${name} not allowed by ACL`});

// A request of a refused page's own to the channel: the engine fails it as a network error.
const BLOCKED = {ok: false, error: 'Load failed'};

// Pages of a chain report on requests of their own, which may arrive after the next page's:
// which pages reported counts, not in what order.
const sorted = (list) => [...list].sort();

// What perm.everyCall() gives on a page that the permission layer refuses.
const EVERY_CALL_REFUSED = {
  tts_available: acl('tts_available'),
  tts_speak: acl('tts_speak'),
  tts_stop: acl('tts_stop'),
  velmo_update_begin: acl('velmo_update_begin'),
  velmo_update_chunk: acl('velmo_update_chunk'),
  velmo_update_install: acl('velmo_update_install'),
  nope: acl('nope'),
  getName: acl('host.app.name'),
  getVersion: acl('host.app.version'),
  listen: acl('host.event.listen'),
};

// Starts the main variant, which opens the panel, with {host: page script} set first.
async function startOnPanel(traces, scenarios) {
  for (const [host, script] of Object.entries(scenarios)) {
    group.server.setScenario(host, script);
  }
  const started = Date.now();
  const shell = startShell('main', traces.shellOptions);
  await shell.window();
  return {shell, started};
}

describe('admitted pages', () => {
  it('the panel at its default address calls commands and the app queries, and ending one ' +
     'event subscription leaves the other', async () => {
    const traces = freshTraces();
    const {shell, started} = await startOnPanel(traces, {
      'app.velmo.test': pageScript(async () => {
        const out = {href: location.href};
        out.available = await perm.invoke('tts_available', {});
        out.speak = await perm.invoke('tts_speak', {text: 'hello panel'});
        out.name = await e2e.settle(__VELMO_HOST__.app.getName());
        out.version = await e2e.settle(__VELMO_HOST__.app.getVersion());
        out.unknown = await perm.invoke('nope', {});
        out.missingKey = await perm.invoke('tts_speak', {});
        // An array has no keys: a command finds its first required one missing, and a command
        // without arguments runs. Bytes are a bytes payload to the command.
        out.arrayArgs = await perm.invoke('tts_speak', ['hi']);
        out.availableFromArray = await perm.invoke('tts_available', ['hi']);
        out.installFromArray = await perm.invoke('velmo_update_install', [1, {}]);
        // Two subscriptions to the event; ending one leaves the other.
        const first = [];
        const second = [];
        const unlisten = await __VELMO_HOST__.listen('velmo://update-progress',
                                                     (event) => first.push(event));
        await __VELMO_HOST__.listen('velmo://update-progress', (event) => second.push(event));
        const delivered = async (events, count) => {
          for (let i = 0; i < 1000 && events.length < count; ++i) {
            await e2e.sleep(20);
          }
        };
        out.begin = await perm.invoke('velmo_update_begin', {filename: 'x.deb', total: 6});
        out.chunk1 = await perm.invoke('velmo_update_chunk', {data: 'YWJj'});
        await delivered(first, 1);
        await delivered(second, 1);
        out.unlisten = await e2e.settle(unlisten());
        out.chunk2 = await perm.invoke('velmo_update_chunk', {data: 'ZGVm'});
        out.bytesChunk = await perm.invoke('velmo_update_chunk', new Uint8Array([97, 98, 99]));
        await delivered(second, 2);
        await e2e.sleep(200);  // an event still delivered to the first would have arrived by now
        out.first = first;
        out.second = second.map((event) => event.payload);
        e2e.report('panel', out);
      }),
    });
    const {data, time} = await group.server.waitForReport({kind: 'panel'});
    const installer = path.join(traces.folder, 'x.deb');
    assert.deepEqual(data, {
      href: PANEL,
      available: {ok: true, value: true},
      speak: {ok: true, value: null},
      name: {ok: true, value: 'Velmo-wallet'},
      version: {ok: true, value: '1.0.0'},
      unknown: {ok: false, error: 'Command nope not found'},
      missingKey: {ok: false, error: 'invalid args `text` for command `tts_speak`: ' +
                                     'command tts_speak missing required key text'},
      arrayArgs: {ok: false, error: 'invalid args `text` for command `tts_speak`: ' +
                                    'command tts_speak missing required key text'},
      availableFromArray: {ok: true, value: true},
      installFromArray: {ok: false, error: 'no download in progress'},
      begin: {ok: true, value: installer},
      chunk1: {ok: true, value: 3},
      first: [{event: 'velmo://update-progress', id: data.first[0]?.id,
               payload: {received: 3, total: 6, percent: 50}}],
      // Ending a subscription answers with the id that its events carried.
      unlisten: {ok: true, value: data.first[0]?.id},
      chunk2: {ok: true, value: 6},
      bytesChunk: {ok: false, error: 'invalid args `data` for command `velmo_update_chunk`: ' +
                                     'command velmo_update_chunk expected a value for key data ' +
                                     'but the IPC call used a bytes payload'},
      second: [{received: 3, total: 6, percent: 50}, {received: 6, total: 6, percent: 100}],
    });
    assert.equal(typeof data.first[0].id, 'number');
    assert.equal(fs.readFileSync(installer, 'utf8'), 'abcdef');
    // The admitted calls did start the stand-ins: which for the lookups, spd-say to cancel and
    // to speak.
    const which = traces.standIns.calls('which').map((c) => c.argv);
    assert.deepEqual(which, [['spd-say'], ['spd-say']]);
    const speech = await traces.standIns.waitForCalls('spd-say', 2);
    assert.deepEqual(speech.map((c) => c.argv), [['-C'], ['-r', '0', '--', 'hello panel']]);
    console.log(`panel scenario reported ${time - started} ms after the start`);
    await closeCleanly(shell);
  });

  it('pages on other hosts of the service, one or more levels deep, reach every command',
     async () => {
    const traces = freshTraces();
    // The panel sends the window on; each admitted page runs every call, then goes on.
    const chain = ['https://deep.sub.velmo.test/probe.html?step=deep',
                   'https://www.velmo.test/probe.html?step=www',
                   'https://DEEP.Sub.VELMO.test/probe.html?step=upper-case'];
    const script = pageScript(async (chain) => {
      const step = (address) => new URL(address).searchParams.get('step');
      if (step(location.href)) {
        e2e.report('admitted', await perm.everyCall(step(location.href)));
      }
      const next = chain[chain.findIndex((address) => step(address) === step(location.href)) + 1];
      if (next) {
        location.href = next;
      }
    }, chain);
    const {shell} = await startOnPanel(traces, {'*': script});
    const reports = await group.server.waitForReports({kind: 'admitted'}, chain.length);
    assert.deepEqual(sorted(reports.map((r) => r.href)),
                     sorted([chain[0], chain[1],
                             'https://deep.sub.velmo.test/probe.html?step=upper-case']));
    for (const {href, data} of reports) {
      const tag = new URL(href).searchParams.get('step');
      assert.deepEqual({...data, listen: {ok: data.listen.ok}}, {
        tts_available: {ok: true, value: true},
        tts_speak: {ok: true, value: null},
        tts_stop: {ok: true, value: null},
        velmo_update_begin: {ok: true, value: path.join(traces.folder, `${tag}.deb`)},
        velmo_update_chunk: {ok: true, value: 3},
        velmo_update_install: {ok: false, error: 'installer failed verification: no signature'},
        nope: {ok: false, error: 'Command nope not found'},
        getName: {ok: true, value: 'Velmo-wallet'},
        getVersion: {ok: true, value: '1.0.0'},
        listen: {ok: true},
      }, href);
    }
    await closeCleanly(shell);
    assert.deepEqual(traces.updateFiles(), {'deep.deb': 3, 'upper-case.deb': 3, 'www.deb': 3});
    assert.equal(traces.standIns.calls('xdg-open').length, 0);
  });
});

describe('refused pages', () => {
  // The panel's own page on other origins; each of them in turn runs every call.
  const REFUSED = [
    'http://app.velmo.test/app/wallet?standalone=1',
    'https://velmo.test/app/wallet?standalone=1',
    'https://other.example.test/app/wallet?standalone=1',
    'https://evil-velmo.test/app/wallet?standalone=1',
    'https://app.velmo.test.evil.example.test/app/wallet?standalone=1',
    'https://app.velmo.test:8443/app/wallet?standalone=1',
  ];

  it('the panel over http, on the bare domain, other and look-alike domains and another port ' +
     'gets "not allowed by ACL" for every call, and nothing runs', async () => {
    const traces = freshTraces();
    const port = await servePort(group.server, 8443);
    try {
      const script = pageScript(async (chain) => {
        if (location.origin === new URL(chain[0]).origin) {
          // The panel itself starts a download that a refused chunk would add to.
          e2e.report('panel', await perm.invoke('velmo_update_begin', {filename: 'panel.deb'}));
        } else {
          const results = await perm.everyCall(location.host.replaceAll(/[.:]/g, '-'));
          results.direct = await perm.direct('velmo_update_begin', {filename: 'direct.deb'});
          e2e.report('refused', {early: e2e.early, results});
        }
        const next = chain[chain.findIndex((a) => new URL(a).origin === location.origin) + 1];
        if (next) {
          location.href = next;
        }
      }, [PANEL, ...REFUSED]);
      const {shell} = await startOnPanel(traces, {'*': script});
      const panel = await group.server.waitForReport({kind: 'panel'});
      assert.deepEqual(panel.data, {ok: true, value: path.join(traces.folder, 'panel.deb')});
      const reports = await group.server.waitForReports({kind: 'refused'}, REFUSED.length);
      assert.deepEqual(sorted(reports.map((r) => r.href)), sorted(REFUSED));
      for (const {href, data} of reports) {
        // The page API is there (it is in every top-level document); the calls are refused.
        assert.equal(data.early.invoke, 'function', href);
        // A request of the page's own never leaves the page: the engine blocks it.
        assert.deepEqual(data.results, {...EVERY_CALL_REFUSED, direct: BLOCKED}, href);
      }
      await closeCleanly(shell);
      assert.deepEqual(traces.updateFiles(), {'panel.deb': 0});
      assert.deepEqual(traces.programCalls(), NO_PROGRAMS);
    } finally {
      await port.close();
    }
  });

  it('a frame of another domain or a sandboxed frame inside the panel is refused, a frame of ' +
     'the panel\'s own origin is admitted', async () => {
    const traces = freshTraces();
    // Frames have no page API: they hand calls to the shell's script world of their own frame,
    // as an attacker's page would, and try the velmo-ipc scheme straight.
    const frameScript = pageScript(async () => {
      if (window === top) {
        return;
      }
      const out = {api: typeof window.__VELMO_HOST__, origin: self.origin};
      out.direct = await perm.direct('velmo_update_begin', {filename: 'direct.deb'});
      out.begin = await perm.frameCall('velmo_update_begin', {filename: 'frame.deb'});
      out.chunk = await perm.frameCall('velmo_update_chunk', {data: 'YWJj'});
      out.name = await perm.frameCall('nope', {});
      if (self.origin === 'https://app.velmo.test') {
        parent.postMessage(out, '*');  // admitted: it would start the speech stand-ins
        return;
      }
      out.speak = await perm.frameCall('tts_speak', {text: 'speak from a frame'});
      // A text/plain form post whose body is JSON, into a frame of its own.
      const sink = document.createElement('iframe');
      sink.name = 'sink';
      document.body.appendChild(sink);
      const form = document.createElement('form');
      Object.assign(form, {method: 'POST', enctype: 'text/plain', target: 'sink',
                           action: 'velmo-ipc://localhost/velmo_update_begin'});
      const input = document.createElement('input');
      Object.assign(input, {name: '{"filename":"form.deb","pad":"', value: '"}'});
      form.appendChild(input);
      document.body.appendChild(form);
      const posted = new Promise((resolve) => { sink.onload = () => resolve('loaded'); });
      form.submit();
      out.form = await Promise.race([posted, e2e.sleep(15000).then(() => 'no load event')]);
      parent.postMessage(out, '*');
    });
    const panelScript = pageScript(async () => {
      if (window !== top) {
        return;
      }
      const out = {};
      out.begin = await perm.invoke('velmo_update_begin', {filename: 'panel.deb', total: 3});
      const events = [];
      await __VELMO_HOST__.listen('velmo://update-progress', (event) => events.push(event.payload));
      out.cross = await perm.frame('https://other.example.test/probe.html?frame=cross-origin');
      out.sandboxed = await perm.frame('/probe.html?frame=sandboxed',
                                       {sandbox: 'allow-scripts allow-forms'});
      await e2e.sleep(300);  // a progress event from a frame's chunk would have arrived by now
      out.eventsFromFrames = events.slice();
      // The panel's own chunk shows that the subscription works.
      out.chunk = await perm.invoke('velmo_update_chunk', {data: 'YWJj'});
      for (let i = 0; i < 1000 && events.length === 0; ++i) {
        await e2e.sleep(20);
      }
      out.eventsFromPanel = events.slice();
      out.same = await perm.frame('/probe.html?frame=same-origin');
      e2e.report('frames', out);
    });
    const {shell} = await startOnPanel(traces, {'app.velmo.test': `${panelScript}\n${frameScript}`,
                                                '*': frameScript});
    // Three frames one after the other, each allowed 30 s before it counts as silent (a foreign
    // frame waits 15 s of it for a load event that must not come): the bound only catches a
    // page that never reports.
    const {data} = await group.server.waitForReport({kind: 'frames'}, 150000);
    // Each frame's calls carry its own origin: a foreign frame's are refused by the permission
    // layer, a sandboxed frame's "null" origin is refused before anything runs (with the same
    // text), and the engine blocks every request straight to the velmo-ipc scheme.
    const refused = {
      api: 'undefined', direct: BLOCKED, begin: acl('velmo_update_begin'),
      chunk: acl('velmo_update_chunk'), speak: acl('tts_speak'), name: acl('nope'),
      form: 'no load event',
    };
    assert.deepEqual(data, {
      begin: {ok: true, value: path.join(traces.folder, 'panel.deb')},
      cross: {origin: 'https://other.example.test',
              data: {...refused, origin: 'https://other.example.test'}},
      sandboxed: {origin: 'null', data: {...refused, origin: 'null'}},
      eventsFromFrames: [],
      chunk: {ok: true, value: 3},
      eventsFromPanel: [{received: 3, total: 3, percent: 100}],
      same: {origin: 'https://app.velmo.test', data: {
        api: 'undefined', origin: 'https://app.velmo.test', direct: BLOCKED,
        begin: {ok: true, value: path.join(traces.folder, 'frame.deb')},
        // The download moved to the frame's new file, which the chunk then filled.
        chunk: {ok: true, value: 3},
        name: {ok: false, error: 'Command nope not found'},
      }},
    });
    await closeCleanly(shell);
    assert.deepEqual(traces.updateFiles(), {'frame.deb': 3, 'panel.deb': 3});
    assert.deepEqual(traces.programCalls(), NO_PROGRAMS);
  });

  it('requests from the panel that carry no origin or are not POSTs are refused before ' +
     'anything runs', async () => {
    const traces = freshTraces();
    const {shell} = await startOnPanel(traces, {
      'app.velmo.test': pageScript(async () => {
        const CHANNEL = 'velmo-ipc://localhost/';
        const loaded = (element, ms) => Promise.race([
          new Promise((resolve) => {
            element.onload = () => resolve('load');
            element.onerror = () => resolve('error');
          }),
          e2e.sleep(ms).then(() => 'neither'),
        ]);
        const out = {};
        // The engine sends no Origin for no-cors. A GET has no body, so it goes to tts_stop,
        // which needs no arguments and would start `which` and `spd-say -C`.
        out.noCorsSpeak = await perm.direct('tts_speak', {text: 'no-cors'}, {mode: 'no-cors'});
        out.noCorsBegin = await perm.direct('velmo_update_begin', {filename: 'no-cors.deb'},
                                            {mode: 'no-cors'});
        out.noCorsStop = await perm.direct('tts_stop', {}, {mode: 'no-cors'});
        out.get = await e2e.settle(fetch(CHANNEL + 'tts_stop').then((r) => r.text()));
        const image = new Image();
        image.src = CHANNEL + 'tts_stop';
        out.image = await loaded(image, 15000);
        const frame = document.createElement('iframe');
        frame.src = CHANNEL + 'tts_stop';
        document.body.appendChild(frame);
        // A blocked frame fires neither event: the wait only ends the check.
        out.frame = await loaded(frame, 2000);
        // Last, through the page API: the lookup runs now, for the first time.
        out.available = await perm.invoke('tts_available', {});
        e2e.report('channel', out);
      }),
    });
    const {data: {frame, ...data}} = await group.server.waitForReport({kind: 'channel'}, 60000);
    // The velmo-ipc scheme is closed to every page: no request straight to it leaves the page.
    assert.deepEqual(data, {
      noCorsSpeak: BLOCKED, noCorsBegin: BLOCKED, noCorsStop: BLOCKED,
      get: {ok: false, error: 'Load failed'}, image: 'error',
      available: {ok: true, value: true},
    });
    // The engine blocks a frame's navigation to the channel: no channel answer loads in it.
    assert.ok(['error', 'neither'].includes(frame), frame);
    await closeCleanly(shell);
    assert.equal(traces.updateFiles(), null);
    assert.deepEqual(traces.programCalls(), {...NO_PROGRAMS, which: 1});
  });

  it('a navigation from the panel to another domain loses access with the new document\'s ' +
     'first script', async () => {
    const traces = freshTraces();
    const OTHER = 'https://other.example.test/probe.html?step=after';
    const {shell} = await startOnPanel(traces, {
      'app.velmo.test': pageScript(async (other) => {
        if (location.search.includes('step=back')) {
          // Back on the panel: the download is where the panel left it.
          e2e.report('back', await perm.invoke('velmo_update_chunk', {data: 'YWJj'}));
          return;
        }
        const out = {};
        out.available = await perm.invoke('tts_available', {});
        out.begin = await perm.invoke('velmo_update_begin', {filename: 'nav.deb', total: 3});
        out.listen = (await e2e.settle(__VELMO_HOST__.listen('velmo://update-progress', () => {})))
          .ok;
        e2e.report('before', out);
        location.href = other;
      }, OTHER),
      // Runs while the new document's head is parsed.
      'other.example.test': earlyPageScript(async (panel) => {
        const out = {state: e2e.state()};
        const pending = {
          chunk: perm.invoke('velmo_update_chunk', {data: 'YWJj'}),
          direct: perm.direct('velmo_update_begin', {filename: 'after.deb'}),
          available: perm.invoke('tts_available', {}),
        };
        for (const [key, promise] of Object.entries(pending)) {
          out[key] = await promise;
        }
        e2e.report('after', out);
        location.href = `${panel}&step=back`;
      }, PANEL),
    });
    const before = await group.server.waitForReport({kind: 'before'});
    assert.deepEqual(before.data, {
      available: {ok: true, value: true},
      begin: {ok: true, value: path.join(traces.folder, 'nav.deb')},
      listen: true,
    });
    const after = await group.server.waitForReport({kind: 'after'});
    assert.equal(after.href, OTHER);
    const {state: {host, invoke}, ...calls} = after.data;
    // The page API is injected into every top-level document; the permission layer refuses.
    assert.deepEqual({host, invoke}, {host: 'object', invoke: 'function'});
    assert.deepEqual(calls, {
      chunk: acl('velmo_update_chunk'),
      direct: BLOCKED,
      available: acl('tts_available'),
    });
    const back = await group.server.waitForReport({kind: 'back'});
    assert.deepEqual(back.data, {ok: true, value: 3});
    await closeCleanly(shell);
    assert.deepEqual(traces.updateFiles(), {'nav.deb': 3});
    assert.deepEqual(traces.programCalls(), {...NO_PROGRAMS, which: 1});
  });
});

describe('the local page', () => {
  it('of the stub build calls commands and the app queries', async () => {
    const traces = freshTraces();
    const shell = startShell('stub', {...traces.shellOptions, inspector: true});
    await shell.window();
    const href = await waitFor(async () => {
      const value = await shell.evaluate('location.href');
      return value === 'about:blank' ? null : value;
    }, {what: 'the stub page in the inspector'});
    assert.equal(href, 'velmo://localhost/index.html');
    // The inspector returns plain values: the page keeps the outcome, the test polls for it.
    await shell.evaluate(`(async () => {
      const host = window.__VELMO_HOST__;
      const settle = (p) => p.then((value) => ({ok: true, value}),
                                   (error) => ({ok: false, error: String(error)}));
      const out = {origin: location.origin};
      out.available = await settle(host.invoke('tts_available', {}));
      out.speak = await settle(host.invoke('tts_speak', {text: 'stub page'}));
      out.begin = await settle(host.invoke('velmo_update_begin', {filename: 'stub.deb'}));
      out.chunk = await settle(host.invoke('velmo_update_chunk', {data: 'YWJj'}));
      out.name = await settle(host.app.getName());
      out.version = await settle(host.app.getVersion());
      out.unknown = await settle(host.invoke('nope', {}));
      window.__permissions = JSON.stringify(out);
    })(), 'started'`);
    const text = await waitFor(() => shell.evaluate('window.__permissions || null'),
                               {what: 'the stub page\'s calls'});
    assert.deepEqual(JSON.parse(text), {
      origin: 'velmo://localhost',
      available: {ok: true, value: true},
      speak: {ok: true, value: null},
      begin: {ok: true, value: path.join(traces.folder, 'stub.deb')},
      chunk: {ok: true, value: 3},
      name: {ok: true, value: 'Velmo-wallet'},
      version: {ok: true, value: '1.0.0'},
      unknown: {ok: false, error: 'Command nope not found'},
    });
    const speech = await traces.standIns.waitForCalls('spd-say', 2);
    assert.deepEqual(speech.map((c) => c.argv), [['-C'], ['-r', '0', '--', 'stub page']]);
    await closeCleanly(shell);
    assert.deepEqual(traces.updateFiles(), {'stub.deb': 3});
  });
});
