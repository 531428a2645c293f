'use strict';
// Start-up as the test runtime records it: the environment's user data folder and scheme
// registrations, the channel's filter, the injected scripts, all before the first Navigate to
// the panel; and start-up that fails because the engine is missing or fails.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const {it} = require('node:test');
const {useGroup, wine, x11, waitFor} = require('./harness');
const {PANEL_URL, call} = require('./harness/channel');
const {indexesOf, kindNames, wildcardMatches} = require('./harness/records');
const {builtScripts, runInDocument} = require('./harness/scripts');
const {dismissMessageBox, endWatchingWindows} = require('./harness/outcomes');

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

// What the program left in its own control folder: the runtime writes its port there as soon as
// the program creates an environment.
const controlFiles = (program) => fs.readdirSync(program.controlFolder);

it('ends with 0 and shows nothing when its window is closed while the engine is still making ' +
   'the web view', async () => {
  // A cold first start: the web view takes a minute here, unless the window goes first.
  const program = group.start({env: {VELMO_TEST_RUNTIME_CONTROLLER_DELAY_MS: '60000'}});
  const window = await program.window();
  await waitFor(async () => indexesOf(await program.calls(), 'CreateCoreWebView2Controller').length,
                {timeout: 20000, what: 'the web view\'s creation to start'});
  assert.deepEqual((await program.state()).views, [], 'no view yet');

  const watching = endWatchingWindows(program, 20000);
  await x11.closeWindow(window);
  const {status, windows} = await watching;
  assert.deepEqual(status, {code: 0, signal: null}, program.stderr);
  assert.deepEqual(windows.filter((id) => id !== window), [], 'no message box');
  assert.equal(program.stderr, '');
});

it('names the runtime\'s version and the one it needs, and ends with 1 without an environment, ' +
   'on a runtime older than it needs', async () => {
  const program = group.start({runtime: 'older'});
  await dismissMessageBox(program);
  assert.deepEqual(await program.waitForExit(20000), {code: 1, signal: null}, program.stderr);
  assert.match(program.stderr, /121\.0\.2277\.128/, 'the installed version');
  assert.match(program.stderr, /122\.0\.2365\.46 or newer/, 'the version needed');
  assert.match(program.stderr, /Evergreen WebView2 Runtime from\s+https:\/\/developer\.microsoft\.com\/microsoft-edge\/webview2\//);
  assert.deepEqual(controlFiles(program), [], 'no environment was made');
});

it('asks again while a browser process of its data folder runs with other options, then opens ' +
   'its window and loads the panel', async () => {
  const program = group.start({env: {VELMO_TEST_RUNTIME_OTHER_OPTIONS_RUNNING: '1'}});
  const state = await program.ready();
  assert.equal(state.environment.attempt, 2, 'one refusal, then the environment');
  assert.equal(state.views[0].source, PANEL_URL);
  const {status} = await call(program, 'host.app.name', {});
  assert.equal(status, 200);
  assert.equal(program.stderr, '');
});

it('gives up with the runtime\'s message and status 1 when the data folder stays busy', async () => {
  // Busy for longer than the program waits (about 5 s, asked every 250 ms).
  const program = group.start({env: {VELMO_TEST_RUNTIME_OTHER_OPTIONS_RUNNING: '1000'}});
  // The text goes to stderr before the box shows; the runtime still answers then.
  await waitFor(() => /runs with other options/.test(program.stderr),
                {timeout: 30000, what: 'the program to give up', detail: () => program.stderr});
  const {environment} = await program.state();
  assert.ok(environment.attempt > 1 && environment.attempt < 1000,
            `asked again, a bounded number of times: ${environment.attempt}`);
  await dismissMessageBox(program);
  assert.deepEqual(await program.waitForExit(20000), {code: 1, signal: null}, program.stderr);
  assert.match(program.stderr, /WebView2 Runtime/);
});
