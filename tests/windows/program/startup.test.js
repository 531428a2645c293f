'use strict';
// Start-up as the test runtime records it: the environment's user data folder and scheme
// registrations, the channel's filter, the injected scripts, all before the first Navigate to
// the panel; and start-up that fails because the engine is missing or fails.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const {it} = require('node:test');
const {useGroup, wine, x11, waitFor} = require('./harness');
const {PANEL_URL} = require('./harness/channel');
const {indexesOf, kindNames, wildcardMatches} = require('./harness/records');
const {builtScripts, runInDocument} = require('./harness/scripts');

const group = useGroup();
const IDENTIFIER = 'io.velmo.desktop.wallet';

it('keeps the engine\'s data in the user\'s local app data, not beside the program', async () => {
  const program = group.start();
  const {environment} = await program.ready();
  const expected = `${wine.localAppData().windows}\\${IDENTIFIER}\\WebView2`;
  assert.equal(environment.user_data_folder.toLowerCase(), expected.toLowerCase());
  assert.ok(fs.statSync(wine.unixPath(environment.user_data_folder)).isDirectory());
});

it('registers velmo as a secure scheme with an authority, and no scheme for the channel',
   async () => {
  const program = group.start();
  const {environment} = await program.ready();
  const schemes = environment.options.schemes;
  assert.deepEqual(schemes.map((scheme) => scheme.scheme), ['velmo'], JSON.stringify(schemes));
  assert.equal(schemes[0].treat_as_secure, true);
  assert.equal(schemes[0].has_authority, true);
});

it('takes web messages from the view and its frames, filters no channel scheme, and sets ' +
   'everything up before it navigates to the panel', async () => {
  const program = group.start();
  const state = await program.ready();
  const view = state.views[0];
  const calls = await program.calls();

  assert.deepEqual(view.filters.filter((filter) =>
    wildcardMatches(filter.uri, 'velmo-ipc://localhost/tts_speak')), [], 'no channel scheme');
  // Web messages on, host objects and developer tools off.
  assert.deepEqual([view.settings.IsWebMessageEnabled, view.settings.AreHostObjectsAllowed,
                    view.settings.AreDevToolsEnabled], [true, false, false]);

  const navigations = indexesOf(calls, 'Navigate');
  assert.equal(navigations.length, 1, 'one Navigate');
  assert.equal(calls[navigations[0]].args.uri, PANEL_URL);
  assert.equal(view.source, PANEL_URL);
  const first = navigations[0];
  for (const method of ['AddScriptToExecuteOnDocumentCreated',
                        'AddWebResourceRequestedFilterWithRequestSourceKinds',
                        'add_WebResourceRequested', 'add_NavigationStarting',
                        'add_WebMessageReceived', 'add_FrameCreated', 'put_IsWebMessageEnabled']) {
    const at = indexesOf(calls, method);
    assert.ok(at.length > 0, `${method} was called`);
    assert.ok(at.every((index) => index < first), `every ${method} before the first Navigate`);
  }
});

it('injects the page API and the bridge into top-level documents only, then the channel\'s ' +
   'event half into every document', async () => {
  const program = group.start();
  const {views: [view]} = await program.ready();
  const {pageApi, bridge, frameChannel} = builtScripts();
  assert.equal(view.scripts.length, 3, 'the page API, the bridge and the frame channel');
  assert.ok(view.scripts[0].includes(pageApi), 'the page API comes first, whole');
  assert.ok(view.scripts[1].includes(bridge), 'then the bridge, with the service domain');
  assert.ok(view.scripts[2].includes(frameChannel), 'then the frame channel');

  assert.deepEqual(runInDocument(view.scripts[0], {top: true}),
                   {globals: ['__VELMO_HOST__'], listeners: []});
  assert.deepEqual(runInDocument(view.scripts[1], {top: true}),
                   {globals: ['__VELMO_DESKTOP_BRIDGE_INSTALLED__', '__VELMO_DESKTOP__'],
                    listeners: ['message']});
  for (const script of view.scripts.slice(0, 2)) {
    assert.deepEqual(runInDocument(script, {top: false}), {globals: [], listeners: []},
                     'nothing is installed in a frame');
  }
  // The channel's event half: a listener and no global, in frames and top-level documents.
  for (const top of [true, false]) {
    assert.deepEqual(runInDocument(view.scripts[2], {top}),
                     {globals: [], listeners: ['velmo-host-call']}, `top: ${top}`);
  }
});

it('takes nothing from its command line', async () => {
  const program = group.start({args: ['--user-data-dir=C:\\elsewhere', 'https://other.example/',
                                      '/S']});
  const state = await program.ready();
  const calls = await program.calls();
  assert.deepEqual(indexesOf(calls, 'Navigate').map((index) => calls[index].args.uri), [PANEL_URL]);
  assert.equal(state.environment.user_data_folder.toLowerCase(),
               `${wine.localAppData().windows}\\${IDENTIFIER}\\WebView2`.toLowerCase());
});

// The program's message box, titled with the product's name, dismissed with Return as a user
// would. A start that fails after its main window appeared destroys that window first, so a
// window seen a moment ago may be gone when its title is read: it is looked for again.
async function dismissMessageBox(program) {
  const seen = new Map();
  const box = await waitFor(async () => {
    for (const id of await program.windows()) {
      const title = await x11.propertyBytes(id, '_NET_WM_NAME')
        .then((bytes) => bytes.toString('utf8'), () => null);
      seen.set(id, title);
      if (title === 'Velmo-wallet') {
        return id;
      }
    }
    return null;
  }, {timeout: 20000, what: 'the program\'s message box',
      detail: () => `windows seen: ${JSON.stringify([...seen])}\nstderr:\n${program.stderr}`});
  await x11.run('xdotool', ['windowactivate', '--sync', String(box)]).catch(() => {});
  await x11.run('xdotool', ['key', 'Return']);
  return box;
}

const FAILED_STARTS = [
  {name: 'no runtime to be found', options: {runtime: false},
   stderr: /WebView2/i},
  {name: 'the environment failing', options: {env: {VELMO_TEST_RUNTIME_FAIL: 'environment'}},
   stderr: /WebView2|environment/i},
  {name: 'the controller failing', options: {env: {VELMO_TEST_RUNTIME_FAIL: 'controller'}},
   stderr: /WebView2|controller|web view/i},
];

for (const start of FAILED_STARTS) {
  it(`shows a message and ends with status 1 on ${start.name}`, async () => {
    const program = group.start(start.options);
    const box = await dismissMessageBox(program);
    const status = await program.waitForExit(20000).catch(async (error) => {
      // Return did not reach the box: close it through the window manager, and fail.
      await x11.closeWindow(box).catch(() => {});
      throw error;
    });
    assert.deepEqual(status, {code: 1, signal: null}, program.stderr);
    assert.match(program.stderr, start.stderr);
    assert.equal(program.stdout, '', 'nothing on standard output');
  });
}

it('names the missing runtime also when its message is closed by the window manager', async () => {
  const program = group.start({runtime: false});
  await x11.closeWindow(await program.window());
  assert.deepEqual(await program.waitForExit(20000), {code: 1, signal: null}, program.stderr);
  assert.match(program.stderr, /WebView2/i);
});
