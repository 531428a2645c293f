'use strict';
// A silent install for the user into a fresh Wine prefix, the program started from where the
// installer put it, and the uninstaller taking away what the installer put in place and nothing
// else.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {it} = require('node:test');
const setup = require('./harness');

setup.usePrefix('install');
const {useGroup, x11, waitFor} = require('../program/harness');
const {call} = require('../program/harness/channel');

const group = useGroup();
const release = setup.release('old');
const {wine} = setup;

// The shortcut names its target as text (ANSI in the link info, UTF-16 in the string data).
function shortcutNames(file, target) {
  const bytes = fs.readFileSync(file);
  const wanted = target.toLowerCase();
  return bytes.toString('latin1').toLowerCase().includes(wanted) ||
         bytes.toString('utf16le').toLowerCase().includes(wanted) ||
         bytes.subarray(1).toString('utf16le').toLowerCase().includes(wanted);
}

it('installs silently for the user: the files, the shortcut and the uninstall entry', async () => {
  const result = await setup.install(release.installer, ['/S']);
  assert.equal(result.code, 0, result.stderr);

  const folder = setup.installFolder();
  assert.deepEqual(setup.filesBelow(folder.unix), [...setup.PAYLOAD].sort());
  assert.equal(setup.sha256(setup.installedProgram().unix), setup.sha256(release.program),
               'the installed program is the one built');
  assert.equal(setup.sha256(path.join(folder.unix, 'WebView2Loader.dll')),
               setup.sha256(path.join(path.dirname(release.program), 'WebView2Loader.dll')));
  assert.deepEqual((await setup.versionResource(setup.installedProgram().windows)).ProductVersion,
                   release.version);

  assert.ok(fs.existsSync(setup.shortcut().unix), 'the Start-menu shortcut');
  assert.ok(shortcutNames(setup.shortcut().unix, setup.installedProgram().windows),
            'the shortcut starts the installed program');

  const entry = await setup.registryValues(setup.UNINSTALL_KEY);
  assert.ok(entry, 'the uninstall entry');
  const sizes = setup.PAYLOAD.map((name) => fs.statSync(path.join(folder.unix, name)).size);
  const kilobytes = sizes.reduce((sum, size) => sum + size, 0) / 1024;
  assert.ok(Math.abs(entry.EstimatedSize - kilobytes) <= setup.PAYLOAD.length,
            `EstimatedSize ${entry.EstimatedSize} KiB for ${kilobytes} KiB`);
  assert.deepEqual({...entry, EstimatedSize: undefined}, {
    DisplayName: setup.PRODUCT,
    DisplayVersion: release.version,
    Publisher: setup.setting('VELMO_SETUP_PUBLISHER'),
    DisplayIcon: `${setup.installedProgram().windows},0`,
    InstallLocation: folder.windows,
    UninstallString: `"${folder.windows}\\uninstall.exe"`,
    QuietUninstallString: `"${folder.windows}\\uninstall.exe" /S`,
    NoModify: 1,
    NoRepair: 1,
    EstimatedSize: undefined,
  });

  // No WebView2 Runtime in the prefix: the silent install says so in its log and goes on.
  // The prefix's display language is English: so are the pages and messages.
  assert.match(result.log, /pages and messages in language 1033\r\n/);
  assert.match(result.log, /WebView2 Runtime not found: .*https:\/\/developer\.microsoft\.com\/microsoft-edge\/webview2\/ \(nothing was downloaded\)\r\n/);
  assert.match(result.log, new RegExp(`installed Velmo-wallet ${release.version.replaceAll('.', '\\.')} in ${folder.windows.replaceAll('\\', '\\\\')}\\r\\n`));
  assert.equal((await setup.versionResource(wine.windowsPath(release.installer))).ProductVersion,
               release.version, "the installer's own version resource");
});

it('starts the installed program to its window, with its data beside it', async (t) => {
  if (!process.env.VELMO_WIN_RUNTIME) {
    t.skip('no WebView2 test runtime in this build');
    return;
  }
  const program = group.start({file: setup.installedProgram().windows});
  const state = await program.ready();
  assert.equal(state.environment.user_data_folder.toLowerCase(),
               setup.engineData().windows.toLowerCase());
  const version = await call(program, 'host.app.version', {});
  assert.deepEqual([version.status, version.value], [200, release.version]);
  await x11.closeWindow(await program.window());
  assert.deepEqual(await program.waitForExit(), {code: 0, signal: null}, program.stderr);
});

it('uninstalls: the folder, the shortcut and the entry are gone', async () => {
  const log = await setup.uninstall();
  assert.equal(fs.existsSync(setup.installFolder().unix), false, 'the program folder');
  assert.equal(fs.existsSync(setup.shortcut().unix), false, 'the shortcut');
  assert.equal(await setup.registryValues(setup.UNINSTALL_KEY), null, 'the uninstall entry');
  assert.match(log, /kept the panel's data in .*\\io\.velmo\.desktop\.wallet\\WebView2\r\n/);
});

it("uninstalls only the installer's files: the user's files and the engine's data stay", async () => {
  const result = await setup.install(release.installer, ['/S']);
  assert.equal(result.code, 0, result.stderr);
  const folder = setup.installFolder().unix;
  const users = {
    [path.join(folder, 'notes.txt')]: 'the user put this here',
    [path.join(folder, 'plugins', 'extra.dll')]: 'and this',
    [path.join(setup.engineData().unix, 'EBWebView', 'Default', 'Cookies')]: 'session',
  };
  for (const [file, text] of Object.entries(users)) {
    fs.mkdirSync(path.dirname(file), {recursive: true});
    fs.writeFileSync(file, text);
  }

  await setup.uninstall();
  assert.deepEqual(setup.filesBelow(folder), [path.join('notes.txt'), path.join('plugins', 'extra.dll')]);
  for (const [file, text] of Object.entries(users)) {
    assert.equal(fs.readFileSync(file, 'utf8'), text, file);
  }
  assert.equal(fs.existsSync(setup.shortcut().unix), false, 'the shortcut');
  assert.equal(await setup.registryValues(setup.UNINSTALL_KEY), null, 'the uninstall entry');
});

it('installs and uninstalls silently as before where the display language is Persian, ' +
   'its pages and messages Persian and its log English', async () => {
  const persian = {env: wine.persianLocale()};
  // The user's files that the test before left in the program folder.
  fs.rmSync(setup.installFolder().unix, {recursive: true, force: true});
  const result = await setup.install(release.installer, ['/S'], persian);
  assert.equal(result.code, 0, result.stderr);
  // NSIS's Farsi table (LANG_FARSI), chosen from the display language.
  assert.match(result.log, /pages and messages in language 1065\r\n/);
  const folder = setup.installFolder();
  assert.deepEqual(setup.filesBelow(folder.unix), [...setup.PAYLOAD].sort());
  assert.ok(fs.existsSync(setup.shortcut().unix), 'the Start-menu shortcut, by its English name');
  const entry = await setup.registryValues(setup.UNINSTALL_KEY);
  assert.equal(entry?.DisplayName, setup.PRODUCT);
  assert.equal(entry?.InstallLocation, folder.windows);
  assert.match(result.log, /WebView2 Runtime not found: .* \(nothing was downloaded\)\r\n/);
  assert.match(result.log, new RegExp(`installed Velmo-wallet ${release.version.replaceAll('.', '\\.')} in `));
  assert.doesNotMatch(result.log, /[\u0600-\u06FF]/, 'the log stays English');

  const log = await setup.uninstall(persian);
  assert.equal(fs.existsSync(folder.unix), false, 'the program folder');
  assert.equal(await setup.registryValues(setup.UNINSTALL_KEY), null, 'the uninstall entry');
  assert.doesNotMatch(log, /[\u0600-\u06FF]/, 'the log stays English');
});

// The titles of the windows `program` shows now.
async function titles(program) {
  const seen = [];
  for (const id of await program.windows()) {
    const bytes = await x11.propertyBytes(id, '_NET_WM_NAME').catch(() => null);
    seen.push({id, title: bytes?.toString('utf8') ?? null});
  }
  return seen;
}

// The window of `program` titled `title`, once it shows.
async function windowTitled(program, title) {
  let seen = [];
  return waitFor(async () => {
    seen = await titles(program);
    // NSIS's Farsi caption ends with a space.
    return seen.find((window) => window.title?.trimEnd() === title)?.id ?? null;
  }, {timeout: 30000, what: `a window titled ${title}`, detail: () => JSON.stringify(seen)});
}

for (const {language, env, caption} of [
  {language: 'Persian', env: () => wine.persianLocale(), caption: 'نصب کیف‌پول'},
  {language: 'English', env: () => ({LANG: 'C.UTF-8', LC_ALL: undefined, LC_MESSAGES: undefined}),
   caption: 'Velmo-wallet Setup'},
]) {
  it(`shows its message and pages in ${language} where the display language is ${language}`,
     async () => {
    const installer = group.start({file: release.installer, env: env()});
    // No WebView2 Runtime in the prefix: its message comes first, under the setup's caption.
    const box = await windowTitled(installer, caption);
    await x11.run('xdotool', ['windowactivate', '--sync', String(box)]).catch(() => {});
    await x11.run('xdotool', ['key', 'Return']);
    await waitFor(async () => !(await installer.windows()).includes(box),
                  {timeout: 20000, what: 'the message to close'});
    // Then the welcome page, in the window of the same caption.
    await windowTitled(installer, caption);
    assert.ok(installer.alive);
  });
}
