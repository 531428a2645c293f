'use strict';
// Files dragged from another program (a GTK drag source of the test's, offering text/uri-list
// as a file manager does) and dropped with the mouse through the X server: outside a drop zone
// the panel stays; onto a page's drop zone the page gets the file, through a second drop event
// the shell dispatches to the same target. A page's own drag, whose uri-list the page wrote,
// gets no file.

const assert = require('node:assert/strict');
const {spawn} = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const {describe, it, after} = require('node:test');
const {useGroup, startShell, x11, sleep, waitFor} = require('./harness');

const group = useGroup();
const PANEL = {host: 'app.velmo.test', path: '/app/wallet'};
const ZONE = {x: 600, y: 400};  // inside the page's drop zone (screen coordinates, maximised)
const OUTSIDE = {x: 1500, y: 900};

const sources = new Set();
after(() => sources.forEach((source) => source.kill('SIGKILL')));

// The drag source's window at the top left of the screen, offering `files`. `seen(word, n)`
// waits until it has said `word` ("begin", "sent", "end") n times.
async function startDragSource(files) {
  const source = spawn(process.env.VELMO_E2E_DRAG_SOURCE, files,
                       {stdio: ['pipe', 'pipe', 'inherit']});
  sources.add(source);
  source.once('exit', () => sources.delete(source));
  let out = '';
  source.stdout.on('data', (d) => { out += d; });
  const said = (word) => out.split('\n').filter((line) => line === word).length;
  await waitFor(() => said('ready') > 0, {what: 'the drag source window'});
  return {
    stop: () => source.stdin.end(),
    said,
    seen: (word, count) => waitFor(() => said(word) >= count,
                                   {timeout: 30000, what: `the drag source to say ${word}`,
                                    detail: () => out}),
  };
}

// Presses the mouse at `from`, moves it in steps to `to` and lets go there, as a hand would.
// With the drag source, each step waits for the drag's own events: it has begun before the
// mouse travels, and it is over before the next drag.
async function drag(from, to, source) {
  const dragsBefore = source ? source.said('begin') : 0;
  await x11.run('xdotool', ['mousemove', String(from.x), String(from.y), 'mousedown', '1']);
  const steps = 8;
  for (let i = 1; i <= steps; i++) {
    const x = Math.round(from.x + (to.x - from.x) * i / steps);
    const y = Math.round(from.y + (to.y - from.y) * i / steps);
    await x11.run('xdotool', ['mousemove', String(x), String(y)]);
    if (i === 1 && source) {
      await source.seen('begin', dragsBefore + 1);
    }
    await sleep(60);  // the drag protocol's round trips between the moves
  }
  await sleep(200);
  await x11.run('xdotool', ['mouseup', '1']);
  if (source) {
    await source.seen('end', dragsBefore + 1);
  }
}

// The panel with a drop zone (left 400..1000, top 250..650) that reports every drop it takes,
// with the files' names and contents, and a draggable box of its own at the top right.
function dropZoneScenario() {
  group.server.setScenario(PANEL.host, () => {
    const zone = document.createElement('div');
    zone.style.cssText = 'position:fixed;left:400px;top:250px;width:600px;height:400px;' +
                         'background:#cfc';
    zone.addEventListener('dragover', (e) => e.preventDefault());
    zone.addEventListener('drop', async (e) => {
      e.preventDefault();
      const files = [...e.dataTransfer.files];
      e2e.report('drop', {trusted: e.isTrusted, target: e.target === zone,
                          files: await Promise.all(files.map(async (f) => ({
                            name: f.name, type: f.type, text: await f.text()})))});
    });
    const own = document.createElement('div');
    own.draggable = true;
    own.textContent = 'drag me';
    own.style.cssText = 'position:fixed;left:1300px;top:100px;width:300px;height:100px;' +
                        'background:#fcc';
    own.addEventListener('dragstart', (e) => {
      e.dataTransfer.setData('text/uri-list', 'file:///etc/hostname');
      e.dataTransfer.setData('text/plain', 'file:///etc/hostname');
    });
    document.body.appendChild(zone);
    document.body.appendChild(own);
    addEventListener('pagehide', () => e2e.report('left'));
    e2e.report('ready');
  });
}

async function startPanel() {
  dropZoneScenario();
  const shell = startShell('main');
  const window = await shell.window();
  await group.server.waitForReport({...PANEL, kind: 'ready'});
  await waitFor(async () => (await x11.geometry(window)).width > 1500,
                {what: 'the window maximised'});
  return {shell, window};
}

function userFile(name, text) {
  const file = path.join(process.env.HOME, 'Documents', name);
  fs.mkdirSync(path.dirname(file), {recursive: true});
  fs.writeFileSync(file, text);
  return file;
}

const drops = (trusted) => group.server.find((r) => r.kind === 'drop' && r.data.trusted === trusted);

describe('dropped files', () => {
  it('a drop onto the page\'s drop zone gives the page the file', async () => {
    await startPanel();
    const file = userFile('receipt.txt', 'paid: 12.50\n');
    const source = await startDragSource([file]);
    await drag({x: 100, y: 75}, ZONE, source);
    const [given] = await group.server.waitForReports(
      (r) => r.kind === 'drop' && r.data.trusted === false, 1);
    assert.deepEqual(given.data, {trusted: false, target: true, files: [
      {name: 'receipt.txt', type: 'text/plain', text: 'paid: 12.50\n'}]});
    // The engine's own drop event came first, without the file.
    assert.deepEqual(drops(true).map((r) => r.data.files), [[]]);
    source.stop();
  });

  it('a drop outside a drop zone leaves the panel where it is', async () => {
    await startPanel();
    const file = userFile('photo.txt', 'not a photo\n');
    const source = await startDragSource([file]);
    await drag({x: 100, y: 75}, OUTSIDE, source);
    // The same drag onto the zone afterwards reaches the same page: it never left.
    await drag({x: 100, y: 75}, ZONE, source);
    const given = await group.server.waitForReport(
      (r) => r.kind === 'drop' && r.data.trusted === false);
    assert.equal(given.data.files[0].name, 'photo.txt');
    assert.equal(group.server.find({kind: 'left'}).length, 0);
    assert.equal(group.server.find({...PANEL, kind: 'loaded'}).length, 1);
    assert.equal(drops(false).length, 1);
    source.stop();
  });

  it('a page\'s own drag naming a file gives it no file', async () => {
    await startPanel();
    // The page's box dragged onto its own zone: the engine's drop carries the page's uri-list.
    await drag({x: 1450, y: 150}, ZONE);
    await group.server.waitForReport((r) => r.kind === 'drop' && r.data.trusted === true);
    // Then a real file from another program: the only file the page is ever given.
    const file = userFile('real.txt', 'real\n');
    const source = await startDragSource([file]);
    await drag({x: 100, y: 75}, ZONE, source);
    await group.server.waitForReport((r) => r.kind === 'drop' && r.data.trusted === false);
    assert.deepEqual(drops(false).map((r) => r.data.files.map((f) => f.name)), [['real.txt']]);
    assert.ok(drops(true).every((r) => r.data.files.length === 0));
    source.stop();
  });
});
