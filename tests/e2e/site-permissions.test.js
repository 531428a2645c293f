'use strict';
// What pages may use of the computer: a request of the service's own pages (notifications,
// camera, ...) gets a native question over the window, asked once per origin and kind and
// kept in the engine's data folder; any other origin's request is denied without one.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {describe, it} = require('node:test');
const {useGroup, startShell, waitFor, x11, artifact} = require('./harness');
const {pageScript} = require('./harness/permissions');
const {freshUser, modeOf} = require('./harness/user');
const {startSessionBus} = require('./harness/session-bus');
const {startDesktopServices} = require('./harness/desktop-services');

const group = useGroup();
const PANEL_ORIGIN = 'https://app.velmo.test';
const QUESTION_TITLE = `Permission request — ${PANEL_ORIGIN}`;

// A user with a session bus of its own and the stand-in desktop services on it.
async function desktopUser() {
  const user = freshUser();
  const bus = await startSessionBus();
  const services = await startDesktopServices(bus.address).catch(async (error) => {
    await bus.stop();
    throw error;
  });
  user.env.DBUS_SESSION_BUS_ADDRESS = bus.address;
  return {
    ...user, services,
    answers: () => JSON.parse(fs.readFileSync(path.join(user.data, 'permissions.json'), 'utf8')),
    async stop() {
      await services.stop();
      await bus.stop();
    },
  };
}

// Runs `test(user)` with a desktop user, whose bus and services end with it.
async function withDesktopUser(test) {
  const user = await desktopUser();
  try {
    await test(user);
  } finally {
    await user.stop();
  }
}

// The shell's windows other than its main window.
async function otherWindows(shell) {
  const main = await shell.window();
  return (await x11.windowsOfPid(shell.pid)).filter((id) => id !== main);
}

async function title(window) {
  return (await x11.propertyBytes(window, '_NET_WM_NAME')).toString('utf8');
}

async function transientFor(window) {
  const out = (await x11.run('xprop', ['-id', String(window), 'WM_TRANSIENT_FOR'])).toString();
  const match = out.match(/window id # (0x[0-9a-f]+)/);
  return match ? Number(match[1]) : null;
}

// The question the shell shows: its X id, title and the window it is transient for; a
// screenshot of it is kept as `<name>.png`.
async function question(shell, name) {
  const [dialog] = await waitFor(async () => {
    const found = await otherWindows(shell);
    return found.length ? found : null;
  }, {timeout: 15000, what: 'the permission question', detail: () => shell.stderr});
  assert.deepEqual(await otherWindows(shell), [dialog], 'one question at a time');
  await x11.screenshot(artifact(`${name}.png`), dialog);
  return {id: dialog, title: await title(dialog), parent: await transientFor(dialog)};
}

// Answers as a user does: the question focused, then its button's mnemonic (Alt+A Allow,
// Alt+D Deny).
async function answer(dialog, key) {
  await x11.run('xdotool', ['windowactivate', '--sync', String(dialog)]);
  await x11.run('xdotool', ['key', '--clearmodifiers', key]);
}

// A click into the window, where the page's frame waits for one: the engine takes a request
// for notifications only from a page the user has just used.
async function click(shell) {
  await x11.run('xdotool', ['mousemove', '--window', String(await shell.window()), '300', '300',
                            'click', '1']);
}

// The panel reports Notification.permission, waits for a click, then asks for notifications
// and, when granted, shows one.
const notificationPanel = async (run) => {
  const before = Notification.permission;
  e2e.report('ready', {run, before});
  await new Promise((resolve) => addEventListener('click', resolve, {once: true}));
  const answer = await Notification.requestPermission();
  if (answer === 'granted') {
    new Notification('Payment received', {body: `12 VLM (${run})`});
  }
  e2e.report('notification', {run, answer, after: Notification.permission});
};

// The report of `kind` from the run `run`.
function report(kind, run) {
  return group.server.waitForReport((r) => r.kind === kind && r.data?.run === run);
}

async function startPanel(user, run, panel = notificationPanel) {
  group.server.setScenario('app.velmo.test', pageScript(panel, run));
  const shell = startShell('main', {env: user.env});
  await shell.window();
  const {data} = await report('ready', run);
  return {shell, before: data.before};
}

async function closes(shell) {
  assert.deepEqual(await shell.close(), {code: 0, signal: null}, shell.stderr);
}

describe('permission questions', () => {
  it('the panel asks for notifications: a question over the window names its origin, Allow ' +
     'grants, the notice reaches the desktop, and after a restart it holds with no question',
     () => withDesktopUser(async (user) => {
    const first = await startPanel(user, 'allow-1');
    assert.equal(first.before, 'default');
    await click(first.shell);
    const asked = await question(first.shell, 'notification-question');
    assert.equal(asked.title, QUESTION_TITLE);
    assert.equal(asked.parent, await first.shell.window());
    await answer(asked.id, 'alt+a');
    const granted = await report('notification', 'allow-1');
    assert.deepEqual(granted.data, {run: 'allow-1', answer: 'granted', after: 'granted'});
    const [notice] = await user.services.waitForCalls('Notify');
    assert.equal(notice.summary, 'Payment received');
    assert.equal(notice.body, '12 VLM (allow-1)');
    await closes(first.shell);
    assert.deepEqual(user.answers(), {origins: {[PANEL_ORIGIN]: {notifications: 'allow'}}});
    assert.equal(modeOf(path.join(user.data, 'permissions.json')), '600');

    // The engine is told the kept answer before the page runs; asking again needs no question
    // (one would hold the answer back until it was answered).
    const second = await startPanel(user, 'allow-2');
    assert.equal(second.before, 'granted');
    await click(second.shell);
    const again = await report('notification', 'allow-2');
    assert.equal(again.data.answer, 'granted');
    assert.deepEqual(await otherWindows(second.shell), []);
    await user.services.waitForCalls('Notify', 2);
    await closes(second.shell);
  }));

  it('Deny refuses notifications, nothing reaches the desktop, and after a restart the page ' +
     'reads denied with no question', () => withDesktopUser(async (user) => {
    const first = await startPanel(user, 'deny-1');
    await click(first.shell);
    const asked = await question(first.shell, 'notification-deny-question');
    assert.equal(asked.title, QUESTION_TITLE);
    await answer(asked.id, 'alt+d');
    const denied = await report('notification', 'deny-1');
    assert.deepEqual(denied.data, {run: 'deny-1', answer: 'denied', after: 'denied'});
    await closes(first.shell);
    assert.deepEqual(user.answers(), {origins: {[PANEL_ORIGIN]: {notifications: 'deny'}}});

    // The engine reads a denial as "default" until the origin asks again in this run (its
    // measure against fingerprinting); the request is then denied at once.
    const second = await startPanel(user, 'deny-2');
    assert.equal(second.before, 'default');
    await click(second.shell);
    const again = await report('notification', 'deny-2');
    assert.deepEqual(again.data, {run: 'deny-2', answer: 'denied', after: 'denied'});
    assert.deepEqual(await otherWindows(second.shell), []);
    await closes(second.shell);
    assert.deepEqual(user.services.calls('Notify'), []);
  }));

  it('a foreign frame in the panel is refused notifications and the camera without a ' +
     'question, and the panel itself is still asked', () => withDesktopUser(async (user) => {
    // The frame covers the window, so that the click is the frame's.
    group.server.setScenario('other.example.test', pageScript(async () => {
      await new Promise((resolve) => addEventListener('click', resolve, {once: true}));
      const notification = await Notification.requestPermission();
      const camera = await navigator.mediaDevices.getUserMedia({video: true})
        .then((stream) => `stream with ${stream.getVideoTracks().length} video track(s)`,
              (error) => error.name);
      const query = (await navigator.permissions.query({name: 'camera'})).state;
      parent.postMessage({notification, camera, query}, '*');
    }));
    const panel = async (run) => {
      const frame = document.createElement('iframe');
      frame.style.cssText = 'position: fixed; inset: 0; width: 100vw; height: 100vh; border: 0';
      const message = new Promise((resolve) => addEventListener('message', (event) => {
        if (event.source === frame.contentWindow) {
          resolve({origin: event.origin, data: event.data});
        }
      }));
      frame.src = 'https://other.example.test/probe.html?frame';
      frame.onload = () => e2e.report('ready', {run, before: Notification.permission});
      document.body.appendChild(frame);
      e2e.report('frame', {run, ...(await message)});
      frame.remove();
      // Then the panel's own request, once the test has looked for questions.
      await new Promise((resolve) => addEventListener('click', resolve, {once: true}));
      e2e.report('panel-camera', {
        run,
        camera: await navigator.mediaDevices.getUserMedia({video: true})
          .then(() => 'stream', (error) => error.name),
      });
    };
    const {shell} = await startPanel(user, 'frame', panel);
    await click(shell);
    const {data} = await report('frame', 'frame');
    assert.deepEqual(data, {run: 'frame', origin: 'https://other.example.test',
                            data: {notification: 'denied', camera: 'NotAllowedError',
                                   query: 'denied'}});
    assert.deepEqual(await otherWindows(shell), []);
    // The panel's own request is the service's: asked (and here denied).
    await click(shell);
    const asked = await question(shell, 'panel-camera-question');
    assert.equal(asked.title, QUESTION_TITLE);
    await answer(asked.id, 'alt+d');
    const panelCamera = await report('panel-camera', 'frame');
    assert.equal(panelCamera.data.camera, 'NotAllowedError');
    await closes(shell);
    assert.deepEqual(user.answers(), {origins: {[PANEL_ORIGIN]: {camera: 'deny'}}});
  }));

  it('the panel asks for the camera; Allow delivers a live stream of the engine\'s test camera',
     () => withDesktopUser(async (user) => {
    const panel = async (run) => {
      const query = async (name) => (await navigator.permissions.query({name})).state;
      const queried = {before: await query('camera')};
      e2e.report('ready', {run, before: null});
      const result = await navigator.mediaDevices.getUserMedia({video: true}).then(
        async (stream) => {
          const [track] = stream.getVideoTracks();
          const video = document.createElement('video');
          video.muted = true;
          video.srcObject = stream;
          document.body.appendChild(video);
          await video.play();
          await new Promise((resolve) => video.requestVideoFrameCallback(resolve));
          const devices = await navigator.mediaDevices.enumerateDevices();
          return {tracks: stream.getTracks().map((t) => `${t.kind} ${t.readyState}`),
                  width: video.videoWidth, height: video.videoHeight,
                  labelled: devices.some((device) => device.kind === 'videoinput' && device.label),
                  track: track.label !== ''};
        },
        (error) => ({error: error.name}));
      queried.camera = await query('camera');
      queried.microphone = await query('microphone');
      e2e.report('camera', {run, ...result, queried});
    };
    const {shell} = await startPanel(user, 'camera', panel);
    const asked = await question(shell, 'camera-question');
    assert.equal(asked.title, QUESTION_TITLE);
    assert.equal(asked.parent, await shell.window());
    await answer(asked.id, 'alt+a');
    const {data} = await report('camera', 'camera');
    assert.deepEqual(data.tracks, ['video live'], JSON.stringify(data));
    assert.ok(data.width > 0 && data.height > 0, JSON.stringify(data));
    assert.equal(data.labelled, true, 'the camera, once allowed, is listed by name');
    assert.deepEqual(data.queried, {before: 'prompt', camera: 'granted', microphone: 'prompt'});
    await closes(shell);
    assert.deepEqual(user.answers(), {origins: {[PANEL_ORIGIN]: {camera: 'allow'}}});
  }));

  it('on a Persian desktop the question is Persian first; closing it denies this request ' +
     'and keeps nothing', () => withDesktopUser(async (user) => {
    const persian = {...user, env: {...user.env, LANGUAGE: 'fa', LANG: 'en_US.UTF-8'}};
    const {shell} = await startPanel(persian, 'persian');
    await click(shell);
    const asked = await question(shell, 'notification-question-persian');
    assert.equal(asked.title, 'درخواست اجازه — \u2068https://app.velmo.test\u2069');
    await answer(asked.id, 'Escape');
    const {data} = await report('notification', 'persian');
    assert.equal(data.answer, 'denied');
    await closes(shell);
    assert.equal(fs.existsSync(path.join(user.data, 'permissions.json')), false);
  }));

  it('a foreign page in the window is refused notifications and the camera without a question',
     () => withDesktopUser(async (user) => {
    group.server.setScenario('other.example.test', pageScript(async () => {
      e2e.report('foreign-ready', null);
      await new Promise((resolve) => addEventListener('click', resolve, {once: true}));
      const notification = await Notification.requestPermission();
      const camera = await navigator.mediaDevices.getUserMedia({video: true})
        .then(() => 'stream', (error) => error.name);
      e2e.report('foreign-top', {notification, camera});
    }));
    const panel = (run) => {
      e2e.report('ready', {run, before: Notification.permission});
      location.href = 'https://other.example.test/probe.html?top';
    };
    const {shell} = await startPanel(user, 'foreign-top', panel);
    await group.server.waitForReport({kind: 'foreign-ready'});
    await click(shell);
    const {data, href} = await group.server.waitForReport({kind: 'foreign-top'});
    assert.equal(href, 'https://other.example.test/probe.html?top');
    assert.deepEqual(data, {notification: 'denied', camera: 'NotAllowedError'});
    assert.deepEqual(await otherWindows(shell), []);
    await closes(shell);
    assert.equal(fs.existsSync(path.join(user.data, 'permissions.json')), false);
  }));

  it('many requests of one kind at once share one question and its answer; another kind is ' +
     'asked on its own', () => withDesktopUser(async (user) => {
    const panel = async (run) => {
      e2e.report('ready', {run, before: null});
      const cameras = await Promise.all(Array.from({length: 20}, () =>
        navigator.mediaDevices.getUserMedia({video: true})
          .then((stream) => stream.getVideoTracks()[0].readyState, (error) => error.name)));
      const microphone = await navigator.mediaDevices.getUserMedia({audio: true})
        .then(() => 'stream', (error) => error.name);
      e2e.report('many', {run, cameras, microphone});
    };
    const {shell} = await startPanel(user, 'many', panel);
    const camera = await question(shell, 'many-camera-question');
    await answer(camera.id, 'alt+a');
    await waitFor(async () => !(await otherWindows(shell)).includes(camera.id),
                  {what: 'the camera question to go'});
    const microphone = await question(shell, 'many-microphone-question');
    await answer(microphone.id, 'alt+d');
    const {data} = await report('many', 'many');
    assert.deepEqual(data.cameras, Array(20).fill('live'));
    assert.equal(data.microphone, 'NotAllowedError');
    assert.deepEqual(await otherWindows(shell), []);
    await closes(shell);
    assert.deepEqual(user.answers(),
                     {origins: {[PANEL_ORIGIN]: {camera: 'allow', microphone: 'deny'}}});
  }));
});
