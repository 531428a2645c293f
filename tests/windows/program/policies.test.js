'use strict';
// What pages may do besides calling the shell: navigate (never to the shell's own origin from a
// remote page), open windows (never), download (only the service's files, saved under a free
// name in Downloads, never over a file that is there); and events reaching listening pages.

const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const {afterEach, it} = require('node:test');
const {useGroup, wine} = require('./harness');
const {PANEL_URL, call, receivedBy} = require('./harness/channel');

const group = useGroup();
const tag = () => crypto.randomBytes(4).toString('hex');

// Files the tests put into the prefix's user folders, removed after each test.
const made = [];
afterEach(() => {
  for (const file of made.splice(0)) {
    fs.rmSync(file, {force: true});
  }
});

async function startReady() {
  const program = group.start();
  await program.ready();
  return program;
}

const navigate = (program, uri, options = {}) =>
  program.send({op: 'navigate', uri, frame: false, user_initiated: false, redirected: false,
                commit: false, ...options});

const TO_LOCAL_ORIGIN = [
  {uri: 'velmo://localhost/index.html'},
  {uri: 'velmo://localhost/index.html', frame: true},
  {uri: 'VELMO://LOCALHOST/', user_initiated: true},
  {uri: 'velmo://localhost:1/x', redirected: true},
  {uri: 'velmo:index.html', frame: true},
  // Local-scheme addresses that do not parse (a port out of range, a broken or spaced host),
  // with the controls, spaces and case that the URL parser lets through around the scheme.
  {uri: 'velmo://localhost:99999/'},
  {uri: ' \u0001VeLmO://[::1/ ', frame: true},
  {uri: '\tvel\nmo://local host/', redirected: true},
];

it('lets the panel navigate on the service, and no remote page to the shell\'s origin',
   async () => {
  const program = await startReady();
  for (const uri of ['https://app.velmo.test/app/other', 'https://deep.sub.velmo.test/x']) {
    for (const frame of [false, true]) {
      const {cancel} = await navigate(program, uri, {frame});
      assert.equal(cancel, false, `${uri} frame ${frame}`);
    }
  }
  for (const {uri, ...options} of TO_LOCAL_ORIGIN) {
    assert.equal((await navigate(program, uri, options)).cancel, true,
                 `from the panel to ${uri} ${JSON.stringify(options)}`);
  }

  // Another site's page in the window: still no way to the shell's origin.
  const committed = await navigate(program, 'https://other.example.test/page', {commit: true});
  assert.equal(committed.committed, true, JSON.stringify(committed));
  assert.equal((await program.state()).views[0].source, 'https://other.example.test/page');
  for (const {uri, ...options} of TO_LOCAL_ORIGIN) {
    assert.equal((await navigate(program, uri, options)).cancel, true,
                 `from a foreign page to ${uri} ${JSON.stringify(options)}`);
  }
  assert.equal((await navigate(program, PANEL_URL)).cancel, false, 'back to the panel');
  assert.ok(program.alive);
});

it('opens no new window, whoever asks', async () => {
  const program = await startReady();
  for (const uri of [PANEL_URL, 'https://other.example.test/', 'velmo://localhost/index.html']) {
    const reply = await program.send({op: 'new_window', uri, user_initiated: true});
    assert.deepEqual({handled: reply.handled, new_window_set: reply.new_window_set},
                     {handled: true, new_window_set: false}, uri);
  }
  assert.equal((await program.state()).views.length, 1, 'one view');
  assert.deepEqual(await program.windows(), [await program.window()], 'one top-level window');
});

// A download as the engine starts it, with the engine's suggested path in Downloads.
function download(program, uri, name, content, overrides = {}) {
  const downloads = wine.downloadsFolder();
  return program.send({op: 'download', uri, mime: 'application/octet-stream',
                       content_disposition: `attachment; filename="${name}"`,
                       result_path: `${downloads.windows}\\${name}`, content,
                       total_bytes: Buffer.byteLength(content), ...overrides});
}

// The Unix path of a result path that must lie in Downloads.
function savedInDownloads(resultPath) {
  const downloads = wine.downloadsFolder();
  const cut = resultPath.lastIndexOf('\\');
  assert.equal(resultPath.slice(0, cut).toLowerCase(), downloads.windows.toLowerCase(),
               `${resultPath} lies in Downloads`);
  const file = path.join(downloads.unix, resultPath.slice(cut + 1));
  made.push(file);
  return file;
}

it('saves the service\'s download under a free name, leaving a file of that name alone',
   async () => {
  const program = await startReady();
  const downloads = wine.downloadsFolder();
  const name = `report-${tag()}.pdf`;
  const existing = path.join(downloads.unix, name);
  made.push(existing);
  fs.writeFileSync(existing, 'the user\'s own file');

  const saved = [];
  for (const n of [1, 2]) {
    const content = `download ${n} of ${name}`;
    const reply = await download(program, `https://app.velmo.test/files/${name}`, name, content);
    assert.equal(reply.cancel, false, JSON.stringify(reply));
    // Not hidden: the engine's own download list tells the user where the file went.
    assert.equal(reply.handled, false, 'the engine\'s download list shows it');
    assert.equal(reply.written, true);
    const file = savedInDownloads(reply.result_path);
    assert.equal(path.basename(file), name.replace('.pdf', ` (${n}).pdf`));
    assert.equal(fs.readFileSync(file, 'utf8'), content);
    saved.push(file);
  }
  assert.equal(fs.readFileSync(existing, 'utf8'), 'the user\'s own file');
  assert.equal(new Set(saved).size, 2);
});

it('saves a service download in Downloads whatever path the engine suggests', async () => {
  const program = await startReady();
  const startup = wine.userFolder('AppData', 'Roaming', 'Microsoft', 'Windows', 'Start Menu',
                                  'Programs', 'Startup');
  const name = `start-${tag()}.bat`;
  const cases = [
    {uri: `https://app.velmo.test/${name}`, suggested: `${startup.windows}\\${name}`,
     saved: new RegExp(`^${name.replace('.', '\\.')}$`)},
    {uri: `https://www.velmo.test/dev-${name}`,
     suggested: `${wine.downloadsFolder().windows}\\CON.txt`,
     saved: /^_CON( \(\d+\))?\.txt$/},
    {uri: `blob:https://app.velmo.test/${crypto.randomUUID()}`,
     suggested: `${wine.downloadsFolder().windows}\\..\\..\\blob-${name}`,
     saved: new RegExp(`^blob-${name.replace('.', '\\.')}$`)},
  ];
  for (const {uri, suggested, saved} of cases) {
    const reply = await download(program, uri, path.win32.basename(suggested), 'echo hi\r\n',
                                 {result_path: suggested});
    assert.equal(reply.cancel, false, `${uri}: ${JSON.stringify(reply)}`);
    const file = savedInDownloads(reply.result_path);
    assert.match(path.basename(file), saved, uri);
    assert.equal(fs.readFileSync(file, 'utf8'), 'echo hi\r\n');
  }
  assert.equal(fs.existsSync(path.join(startup.unix, name)), false, 'nothing in Startup');
});

it('cancels downloads from anywhere but the service\'s https hosts and writes nothing',
   async () => {
  const program = await startReady();
  const downloads = wine.downloadsFolder();
  const name = `foreign-${tag()}.exe`;
  const before = fs.readdirSync(downloads.unix).sort();
  for (const uri of [`https://other.example.test/${name}`, `http://app.velmo.test/${name}`,
                     `https://app.velmo.test.evil.example/${name}`, `https://velmo.test/${name}`,
                     'data:application/octet-stream;base64,TVqQAAMAAAA=',
                     `blob:https://other.example.test/${crypto.randomUUID()}`,
                     `velmo://localhost/${name}`]) {
    const reply = await download(program, uri, name, 'MZ not for you');
    assert.equal(reply.cancel, true, `${uri}: ${JSON.stringify(reply)}`);
    assert.equal(reply.written, false, uri);
  }
  assert.deepEqual(fs.readdirSync(downloads.unix).sort(), before, 'Downloads unchanged');
  assert.ok(program.alive);
});

// A download that a navigation turned into: the engine announced the navigation and each of
// its redirects under one navigation id first, then reports the download by one address, which
// its documentation does not say is the one asked for or the one that answered: each is tried.
it('decides a download that a navigation turned into on every hop, and refuses a frame\'s',
   async () => {
  const program = await startReady();
  const downloads = wine.downloadsFolder();
  const name = `chain-${tag()}.pdf`;
  const hop = async (uri, options = {}) => {
    const reply = await navigate(program, uri, options);
    assert.equal(reply.cancel, false, `${uri}: ${JSON.stringify(reply)}`);
    return reply.navigation_id;
  };
  const chain = async (first, ...redirects) => {
    const id = await hop(first);
    for (const uri of redirects) {
      assert.equal(await hop(uri, {redirected: true, navigation_id: id}), id, 'one navigation');
    }
  };

  const before = fs.readdirSync(downloads.unix).sort();
  const refused = [];
  // A service file that redirects elsewhere, reported by either address.
  const leaving = `https://app.velmo.test/files/leaving-${name}`;
  const elsewhere = `https://other.example.test/${name}`;
  await chain(leaving, elsewhere);
  refused.push(leaving, elsewhere);
  // A foreign address that redirects to a service file.
  const arriving = `https://app.velmo.test/files/arriving-${name}`;
  await chain(`https://other.example.test/go-${name}`, arriving);
  refused.push(arriving);
  // A frame's navigation to a service file: the frame's document is not told.
  const framed = `https://app.velmo.test/files/framed-${name}`;
  await hop(framed, {frame: true});
  refused.push(framed);
  for (const uri of refused) {
    const reply = await download(program, uri, name, 'not to be kept');
    assert.equal(reply.cancel, true, `${uri}: ${JSON.stringify(reply)}`);
    assert.equal(reply.written, false, uri);
  }
  assert.deepEqual(fs.readdirSync(downloads.unix).sort(), before, 'Downloads unchanged');

  // Within the service, reported by the address asked for or the one that answered.
  const asked = `https://app.velmo.test/files/${name}`;
  const answered = `https://cdn.velmo.test/dl/${name}`;
  await chain(asked, answered);
  for (const uri of [asked, answered]) {
    const reply = await download(program, uri, name, `from ${uri}`);
    assert.equal(reply.cancel, false, `${uri}: ${JSON.stringify(reply)}`);
    const file = savedInDownloads(reply.result_path);
    assert.equal(fs.readFileSync(file, 'utf8'), `from ${uri}`);
  }
  assert.ok(program.alive);
});

it('sends events to the listening document only, until it is replaced', async () => {
  const program = await startReady();
  // The events the top-level document received as web messages.
  const progressEvents = async () => (await receivedBy(program)).received
    .filter((m) => m['velmo-host'] === 'event' && m.event === 'velmo://update-progress');
  const filename = `events-${tag()}.exe`;
  made.push(path.join(wine.tempFolder().unix, 'velmo-update', filename));

  const begun = await call(program, 'velmo_update_begin', {filename, total: 6});
  assert.equal(begun.status, 200, JSON.stringify(begun.value));
  const foreign = await call(program, 'host.event.listen',
                             {event: 'velmo://update-progress', handler: 1},
                             {origin: 'https://other.example.test'});
  assert.equal(foreign.status, 400);
  assert.deepEqual([(await call(program, 'velmo_update_chunk', {data: 'QUJD'})).value], [3]);
  assert.deepEqual(await progressEvents(), [], 'no event without a listener');

  const listening = await call(program, 'host.event.listen',
                               {event: 'velmo://update-progress', handler: 7});
  assert.deepEqual([listening.status, listening.value], [200, 7]);
  assert.deepEqual([(await call(program, 'velmo_update_chunk', {data: 'QUJD'})).value], [6]);
  const events = await progressEvents();
  assert.deepEqual(events.map((m) => m.payload), [{received: 6, total: 6, percent: 100}]);

  // A new document forgets the old one's listeners.
  assert.equal((await navigate(program, PANEL_URL, {commit: true})).committed, true);
  assert.deepEqual([(await call(program, 'velmo_update_chunk', {data: ''})).value], [6]);
  assert.deepEqual(await progressEvents(), [], 'no event for the new document');
});
