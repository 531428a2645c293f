'use strict';
// The notice for a saved download: a bar in the window naming the file and its folder, whose
// buttons open the file with the desktop's default application and show it in its folder
// (the file manager on the session bus, else the folder's default application).

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {describe, it} = require('node:test');
const {useGroup, startShell, createStandIns, waitFor, x11, artifact} = require('./harness');
const {pageScript} = require('./harness/permissions');
const {freshUser} = require('./harness/user');
const {startSessionBus} = require('./harness/session-bus');
const {startDesktopServices} = require('./harness/desktop-services');

const group = useGroup();

// Makes `program` the user's default application for each of `types`, as a desktop file and
// mimeapps.list entry of the user's own (where GIO looks first).
function defaultApplication(user, id, program, types) {
  const applications = path.join(user.env.XDG_DATA_HOME, 'applications');
  fs.mkdirSync(applications, {recursive: true});
  fs.writeFileSync(path.join(applications, `${id}.desktop`), `[Desktop Entry]
Type=Application
Name=${id}
Exec=${program} %f
MimeType=${types.join(';')};
`);
  fs.mkdirSync(user.env.XDG_CONFIG_HOME, {recursive: true});
  const list = path.join(user.env.XDG_CONFIG_HOME, 'mimeapps.list');
  const old = fs.existsSync(list) ? fs.readFileSync(list, 'utf8') : '[Default Applications]\n';
  fs.writeFileSync(list, old + types.map((type) => `${type}=${id}.desktop\n`).join(''));
}

// The panel offers a receipt: each click on the page saves it once more.
function offerReceipt() {
  group.server.route('app.velmo.test', '/dl/receipt.pdf', (req, res) => {
    res.writeHead(200, {'Content-Type': 'application/pdf',
                        'Content-Disposition': 'attachment; filename="receipt.pdf"'});
    res.end('%PDF-1.4 receipt\n');
  });
  group.server.setScenario('app.velmo.test', pageScript(async () => {
    addEventListener('click', () => {
      const link = document.createElement('a');
      link.href = '/dl/receipt.pdf';
      link.download = 'receipt.pdf';
      document.body.appendChild(link);
      link.click();
      link.remove();
    });
    e2e.report('offering', null);
  }));
}

async function startPanel(env) {
  offerReceipt();
  const shell = startShell('main', {env});
  const window = await shell.window();
  await group.server.waitForReport({kind: 'offering'});
  return {shell, window};
}

// Clicks into the page and waits for `name` to be saved in the download folder.
async function save(user, {shell, window}, name) {
  await x11.run('xdotool', ['mousemove', '--window', String(window), '300', '400', 'click', '1']);
  const file = path.join(user.home, 'Downloads', name);
  await waitFor(() => fs.existsSync(file), {timeout: 15000, what: file,
                                           detail: () => shell.stderr});
  return file;
}

// Presses a key in the window, as a user does: the window focused first.
async function press(window, key) {
  await x11.run('xdotool', ['windowactivate', '--sync', String(window)]);
  await x11.run('xdotool', ['key', '--clearmodifiers', key]);
}

async function closes(shell) {
  assert.deepEqual(await shell.close(), {code: 0, signal: null}, shell.stderr);
}

const uri = (file) => `file://${file.split('/').map(encodeURIComponent).join('/')}`
  .replace(/%28/g, '(').replace(/%29/g, ')');

// Runs `test({user, env, standIns, services})` with a user whose session bus has the stand-in
// file manager (or, with `fileManager` false, nothing) and whose default applications for a
// PDF and for a folder are recording stand-ins.
async function withDesktop({fileManager}, test) {
  const user = freshUser();
  const bus = await startSessionBus();
  const services = fileManager ? await startDesktopServices(bus.address) : null;
  try {
    const standIns = createStandIns({viewer: {}, folders: {}});
    defaultApplication(user, 'velmo-test-viewer', path.join(standIns.dir, 'viewer'),
                       ['application/pdf']);
    defaultApplication(user, 'velmo-test-folders', path.join(standIns.dir, 'folders'),
                       ['inode/directory']);
    await test({user, env: {...user.env, DBUS_SESSION_BUS_ADDRESS: bus.address}, standIns,
                services});
  } finally {
    await services?.stop();
    await bus.stop();
  }
}

describe('download notice', () => {
  it('each saved receipt gets a bar naming it; Open starts the default application on it, ' +
     'Show in Folder has the file manager show it', () =>
    withDesktop({fileManager: true}, async ({user, env, standIns, services}) => {
      const panel = await startPanel(env);
      const before = await x11.screenshot(artifact('download-notice-none.png'), panel.window);
      const receipt = await save(user, panel, 'receipt.pdf');
      const shown = await waitFor(async () => {
        const shot = await x11.screenshot(artifact('download-notice.png'), panel.window);
        const stats = await x11.imageStats(shot);
        return stats.signature !== (await x11.imageStats(before)).signature && stats;
      }, {what: 'the notice bar to be drawn'});
      assert.ok(shown);
      await press(panel.window, 'alt+o');
      const [opened] = await standIns.waitForCalls('viewer');
      assert.deepEqual(opened.argv, [receipt]);

      const again = await save(user, panel, 'receipt (1).pdf');
      await press(panel.window, 'alt+f');
      const [shownItems] = await services.waitForCalls('ShowItems');
      assert.deepEqual(shownItems.uris, [uri(again)]);
      assert.deepEqual(standIns.calls('folders'), []);
      assert.equal(standIns.calls('viewer').length, 1);
      await closes(panel.shell);
    }));

  it('without a file manager on the bus, Show in Folder opens the download folder', () =>
    withDesktop({fileManager: false}, async ({user, env, standIns}) => {
      const panel = await startPanel(env);
      await save(user, panel, 'receipt.pdf');
      await press(panel.window, 'alt+f');
      const [opened] = await standIns.waitForCalls('folders');
      assert.deepEqual(opened.argv, [path.join(user.home, 'Downloads')]);
      await closes(panel.shell);
    }));
});
