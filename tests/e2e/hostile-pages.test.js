'use strict';
// Hostile pages against the real engine: downloads that foreign frames and pages start, the
// web process sandbox, and the shell's local origin. Each test checks what a user would care
// about: the files in the home folder, where web content runs, and which page the window shows.

const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const {describe, it} = require('node:test');
const {useGroup, startShell, waitFor, sleep, x11, artifact, variant} = require('./harness');
const {pageScript, closeCleanly} = require('./harness/permissions');
const {descendants} = require('./harness/load');
const {processStat} = require('./harness/speech');

const group = useGroup();

const PANEL = 'https://app.velmo.test/app/wallet?standalone=1';
const FOREIGN = 'https://other.example.test';

// A fresh home folder for one shell, with the engine's own data and cache kept outside it, so
// that every change inside it comes from a download.
function freshHome() {
  const base = fs.mkdtempSync(path.join(process.env.VELMO_E2E_TMP, 'home-'));
  const home = path.join(base, 'home');
  const env = {HOME: home};
  for (const [variable, folder] of [['XDG_CONFIG_HOME', 'config'], ['XDG_DATA_HOME', 'data'],
                                    ['XDG_CACHE_HOME', 'cache'], ['XDG_STATE_HOME', 'state']]) {
    env[variable] = path.join(base, folder);
    fs.mkdirSync(env[variable], {recursive: true});
  }
  fs.mkdirSync(home);
  return {home, env, downloads: path.join(home, 'Downloads')};
}

// Every entry under `root`: its kind, mode, size, inode, modification time and, for files, the
// SHA-256 of its content.
function snapshot(root) {
  const entries = {};
  const walk = (dir) => {
    for (const name of fs.readdirSync(dir).sort()) {
      const full = path.join(dir, name);
      const st = fs.lstatSync(full);
      const entry = {kind: st.isDirectory() ? 'dir' : st.isSymbolicLink() ? 'link' : 'file',
                     mode: (st.mode & 0o7777).toString(8), size: st.size, ino: st.ino,
                     mtime: st.mtimeMs};
      if (st.isFile()) {
        entry.sha256 = crypto.createHash('sha256').update(fs.readFileSync(full)).digest('hex');
      }
      entries[path.relative(root, full)] = entry;
      if (st.isDirectory()) {
        walk(full);
      }
    }
  };
  walk(root);
  return entries;
}

// The user's own files that downloads must never touch.
function plantUserFiles({home, downloads}) {
  fs.mkdirSync(downloads, {recursive: true});
  fs.writeFileSync(path.join(downloads, 'report.pdf'), 'the user\'s own report\n');
  fs.writeFileSync(path.join(home, '.bashrc'), '# the user\'s own shell setup\n');
  fs.mkdirSync(path.join(home, '.local', 'share', 'applications'), {recursive: true});
}

// Serves /dl/<name> on `host` as an attachment with the Content-Disposition name `suggested`.
function serveAttachment(host, file, suggested, body) {
  group.server.route(host, `/dl/${file}`, (req, res) => {
    res.writeHead(200, {'Content-Type': 'application/octet-stream',
                        'Content-Disposition': `attachment; filename="${suggested}"`});
    res.end(body);
  });
}

// Waits until the engine has asked the server for every one of `paths` on `host`.
function waitForRequests(host, paths) {
  return waitFor(() => paths.every((p) => group.server.requests.some(
    (r) => r.host === host && r.path === p)), {timeout: 15000, what: `requests for ${paths}`,
    detail: () => JSON.stringify(group.server.requests.map((r) => `${r.host}${r.path}`))});
}

// Serves /_seen on each of `hosts`: answers once the server has had a request for every `path`
// of its query on its `host` (or gives up when waitForRequests does, which then fails the
// test's own wait), so that a page moves on only after its own requests have arrived.
function serveSeen(...hosts) {
  for (const host of hosts) {
    group.server.route(host, '/_seen', (req, res) => {
      const query = new URL(req.url, 'https://x').searchParams;
      waitForRequests(query.get('host'), query.getAll('path')).catch(() => {}).then(() => {
        res.writeHead(200, {'Content-Type': 'text/plain', 'Access-Control-Allow-Origin': '*'});
        res.end('seen');
      });
    });
  }
}

// Page code: waits until the server has had the requests for `paths` on `host` (see serveSeen).
// A navigation on its way (one that becomes a download) cancels the page's fetches: the question
// is asked again until it is answered.
async function seen(host, paths) {
  const query = new URLSearchParams({host});
  paths.forEach((p) => query.append('path', p));
  for (let tries = 1; ; tries++) {
    try {
      return await fetch(`/_seen?${query}`, {cache: 'no-store'});
    } catch (error) {
      if (tries === 300) {
        throw error;
      }
      await e2e.sleep(100);
    }
  }
}

// Waits for a finished download: the file exists with exactly `content`.
function waitForFile(file, content) {
  return waitFor(() => {
    try {
      return fs.readFileSync(file, 'utf8') === content;
    } catch {
      return false;
    }
  }, {timeout: 15000, what: `${file} with its content`,
      detail: () => `folder: ${JSON.stringify(fs.existsSync(path.dirname(file)) ?
        fs.readdirSync(path.dirname(file)) : null)}`});
}

describe('downloads', () => {
  it('foreign frames and pages write, replace and delete nothing anywhere in the home folder',
     async () => {
    const user = freshHome();
    plantUserFiles(user);
    const attacks = {
      'autorun.AppImage': 'autorun.AppImage',
      'evil.desktop': 'from-evil-frame.desktop',
      'bashrc': '../../.bashrc',
      'report.pdf': 'report.pdf',
    };
    for (const [file, suggested] of Object.entries(attacks)) {
      serveAttachment('other.example.test', file, suggested, `#!/bin/sh\necho attacker ${file}\n`);
    }
    serveAttachment('other.example.test', 'top.AppImage', 'top.AppImage', 'attacker top\n');
    serveAttachment('app.velmo.test', 'sentinel.txt', 'sentinel.txt', 'service sentinel\n');
    // A service address that sends the download on to a foreign host.
    group.server.route('app.velmo.test', '/dl/moved', (req, res) => {
      res.writeHead(302, {Location: `${FOREIGN}/dl/report.pdf`});
      res.end();
    });
    serveSeen('app.velmo.test', 'other.example.test');
    const before = snapshot(user.home);

    // The panel frames a foreign page, which starts every download without a gesture; the
    // panel then goes to a foreign page that does the same as the top-level document, which
    // finally comes back to the panel for one download of the service's own. Each page leaves
    // only once the server has had its requests, and then a moment for the engine to take the
    // answers.
    group.server.setScenario('*', `${seen.toString()}\n` + pageScript(async (attacks) => {
      const frameLoad = (src) => {
        const frame = document.createElement('iframe');
        frame.src = src;
        document.body.appendChild(frame);
      };
      const step = new URLSearchParams(location.search).get('step');
      if (location.host === 'app.velmo.test' && window === top && step === 'sentinel') {
        const link = document.createElement('a');
        link.href = '/dl/sentinel.txt';
        link.download = 'sentinel.txt';
        document.body.appendChild(link);
        link.click();
        e2e.report('sentinel', null);
      } else if (location.host === 'app.velmo.test' && window === top) {
        addEventListener('message', async (event) => {
          if (event.origin === 'https://other.example.test' && event.data === 'done') {
            await seen('other.example.test', attacks.map((file) => `/dl/${file}`));
            await seen('app.velmo.test', ['/dl/moved']);
            await e2e.sleep(1500);
            location.href = 'https://other.example.test/probe.html?step=top';
          }
        });
        frameLoad('https://other.example.test/probe.html?step=frame');
        frameLoad('/dl/moved');
      } else if (step === 'frame') {
        for (const file of attacks) {
          frameLoad(`/dl/${file}`);
        }
        // A blob of the frame's own origin, saved through a download link.
        const link = document.createElement('a');
        link.href = URL.createObjectURL(new Blob(['attacker blob\n']));
        link.download = 'blob.desktop';
        document.body.appendChild(link);
        link.click();
        e2e.report('frame-done', null);
        parent.postMessage('done', '*');
      } else if (step === 'top') {
        location.href = '/dl/top.AppImage';
        await seen('other.example.test', ['/dl/top.AppImage']);
        await e2e.sleep(1500);
        e2e.report('top-done', location.href);
        location.href = 'https://app.velmo.test/app/wallet?standalone=1&step=sentinel';
      }
    }, Object.keys(attacks)));

    const shell = startShell('main', {env: user.env});
    await shell.window();
    await group.server.waitForReport({kind: 'frame-done'});
    const top = await group.server.waitForReport({kind: 'top-done'});
    // The foreign page is still shown after its download.
    assert.equal(top.data, `${FOREIGN}/probe.html?step=top`);
    await group.server.waitForReport({kind: 'sentinel'});
    // The engine fetched every attack: each was refused, not missed.
    await waitForRequests('other.example.test',
                          [...Object.keys(attacks), 'top.AppImage'].map((f) => `/dl/${f}`));
    await waitForRequests('app.velmo.test', ['/dl/moved']);
    await waitForFile(path.join(user.downloads, 'sentinel.txt'), 'service sentinel\n');
    await sleep(500);  // a refused download still in flight would have landed by now
    assert.ok(shell.alive, shell.stderr);
    await closeCleanly(shell);

    const after = snapshot(user.home);
    const {'Downloads/sentinel.txt': sentinel, ...rest} = after;
    assert.equal(sentinel?.kind, 'file');
    // Only the folder's own times change, for the one new file.
    const unchangedFolder = ({mtime, size, ...entry}) => entry;
    assert.deepEqual(unchangedFolder(rest.Downloads), unchangedFolder(before.Downloads));
    assert.deepEqual({...rest, Downloads: null}, {...before, Downloads: null});
  });

  it('a service download goes beside an existing file of the same name, keeps a "../../.bashrc" ' +
     'name inside the download folder, and is never executable', async () => {
    const user = freshHome();
    plantUserFiles(user);
    const before = snapshot(user.home);
    serveAttachment('app.velmo.test', 'report.pdf', 'report.pdf', 'the service\'s report\n');
    serveAttachment('app.velmo.test', 'report-again.pdf', 'report.pdf', 'a second report\n');
    serveAttachment('app.velmo.test', 'bashrc', '../../.bashrc', 'echo from the service\n');
    serveAttachment('app.velmo.test', 'tool.AppImage', 'tool.AppImage', '#!/bin/sh\necho tool\n');
    // A download that fails leaves no file behind.
    group.server.route('app.velmo.test', '/dl/gone.pdf', (req, res) => {
      res.writeHead(404, {'Content-Disposition': 'attachment; filename="gone.pdf"'});
      res.end('gone');
    });
    group.server.setScenario('app.velmo.test', pageScript(async () => {
      // Each attachment in a frame of its own: navigations of one document would cancel one
      // another, whether plain links or download links.
      for (const href of ['/dl/report.pdf', '/dl/report-again.pdf', '/dl/bashrc',
                          '/dl/tool.AppImage', '/dl/gone.pdf']) {
        const frame = document.createElement('iframe');
        frame.src = href;
        document.body.appendChild(frame);
      }
      const link = document.createElement('a');
      link.href = URL.createObjectURL(new Blob(['notes of the panel\n']));
      link.download = '.notes.txt';
      document.body.appendChild(link);
      link.click();
      e2e.report('saved', null);
    }));
    const shell = startShell('main', {env: user.env});
    await shell.window();
    await group.server.waitForReport({kind: 'saved'});
    const saved = {
      'bashrc': 'echo from the service\n',
      'tool.AppImage': '#!/bin/sh\necho tool\n',
      'notes.txt': 'notes of the panel\n',
    };
    for (const [name, content] of Object.entries(saved)) {
      await waitForFile(path.join(user.downloads, name), content);
    }
    // The two reports take the next free names, in whichever order they arrive.
    const reports = ['report (1).pdf', 'report (2).pdf'];
    const contents = () => reports.map((name) => {
      try {
        return fs.readFileSync(path.join(user.downloads, name), 'utf8');
      } catch {
        return null;
      }
    }).sort();
    await waitFor(() => JSON.stringify(contents()) ===
                        JSON.stringify(['a second report\n', 'the service\'s report\n']),
                  {timeout: 15000, what: 'both reports', detail: () => JSON.stringify(contents())});
    reports.forEach((name) => { saved[name] = null; });
    await closeCleanly(shell);

    const after = snapshot(user.home);
    // The user's files are exactly as they were, the report included.
    for (const file of ['.bashrc', 'Downloads/report.pdf']) {
      assert.deepEqual(after[file], before[file], file);
    }
    const added = Object.keys(after).filter((name) => !(name in before)).sort();
    assert.deepEqual(added, Object.keys(saved).map((name) => `Downloads/${name}`).sort());
    for (const name of added) {
      assert.equal(Number.parseInt(after[name].mode, 8) & 0o111, 0, `${name} is executable`);
    }
  });

  it('a service file started by a foreign frame or a foreign top-level page saves nothing, an ' +
     'endless one is stopped, and the panel\'s own download is saved', async () => {
    const user = freshHome();
    plantUserFiles(user);
    const attacks = ['frame-src.txt', 'frame-no-referrer.txt', 'frame-link.txt', 'top-link.txt',
                     'top-href.txt'];
    for (const file of attacks) {
      serveAttachment('app.velmo.test', file, file, `service ${file}\n`);
    }
    serveAttachment('app.velmo.test', 'sentinel.txt', 'sentinel.txt', 'service sentinel\n');
    // A service download without an end, as long as the engine takes it.
    const endless = {sent: 0, started: null, closed: null};
    group.server.route('app.velmo.test', '/dl/endless.bin', (req, res) => {
      res.writeHead(200, {'Content-Type': 'application/octet-stream',
                          'Content-Disposition': 'attachment; filename="endless.bin"'});
      endless.started = Date.now();
      const chunk = Buffer.alloc(64 * 1024, 0x41);
      const pump = () => {
        while (!res.destroyed) {
          endless.sent += chunk.length;
          if (!res.write(chunk)) {
            res.once('drain', pump);
            return;
          }
        }
      };
      res.on('close', () => { endless.closed = Date.now(); });
      pump();
    });
    serveSeen('app.velmo.test', 'other.example.test');
    const before = snapshot(user.home);

    // The panel frames a foreign page whose frames load service files, and which then follows
    // a link to one; the panel then goes to a foreign page whose download link and address
    // change name service files; that page finally comes back to the panel, which saves one
    // file of its own. Each step waits until the server has had its requests, and then a
    // moment for the engine to take the answers.
    group.server.setScenario('*', `${seen.toString()}\n` + pageScript(async () => {
      const service = 'https://app.velmo.test/dl/';
      const frameLoad = (src, referrerPolicy) => {
        const frame = document.createElement('iframe');
        if (referrerPolicy) {
          frame.referrerPolicy = referrerPolicy;
        }
        frame.src = src;
        document.body.appendChild(frame);
      };
      const step = new URLSearchParams(location.search).get('step');
      if (location.host === 'app.velmo.test' && window === top && step === 'sentinel') {
        const link = document.createElement('a');
        link.href = '/dl/sentinel.txt';
        link.download = 'sentinel.txt';
        document.body.appendChild(link);
        link.click();
        e2e.report('sentinel', null);
      } else if (location.host === 'app.velmo.test' && window === top) {
        addEventListener('message', async (event) => {
          if (event.origin === 'https://other.example.test' && event.data === 'done') {
            await seen('app.velmo.test', ['frame-src.txt', 'frame-no-referrer.txt', 'endless.bin',
                                          'frame-link.txt'].map((file) => `/dl/${file}`));
            await e2e.sleep(1500);
            location.href = 'https://other.example.test/probe.html?step=top';
          }
        });
        frameLoad('https://other.example.test/probe.html?step=frame');
      } else if (step === 'frame') {
        frameLoad(`${service}frame-src.txt`);
        frameLoad(`${service}frame-no-referrer.txt`, 'no-referrer');
        frameLoad(`${service}endless.bin`);
        await e2e.sleep(1000);
        e2e.report('frame-done', null);
        parent.postMessage('done', '*');
        const link = document.createElement('a');
        link.href = `${service}frame-link.txt`;
        document.body.appendChild(link);
        link.click();
      } else if (step === 'top') {
        // A download link to another origin is followed as a plain link.
        const link = document.createElement('a');
        link.href = `${service}top-link.txt`;
        link.download = 'top-link.txt';
        document.body.appendChild(link);
        link.click();
        await seen('app.velmo.test', ['/dl/top-link.txt']);
        await e2e.sleep(1500);
        location.href = `${service}top-href.txt`;
        await seen('app.velmo.test', ['/dl/top-href.txt']);
        await e2e.sleep(1500);
        e2e.report('top-done', location.href);
        location.href = 'https://app.velmo.test/app/wallet?standalone=1&step=sentinel';
      }
    }));

    const shell = startShell('main', {env: user.env});
    await shell.window();
    await group.server.waitForReport({kind: 'frame-done'});
    const top = await group.server.waitForReport({kind: 'top-done'});
    assert.equal(top.data, `${FOREIGN}/probe.html?step=top`);
    await group.server.waitForReport({kind: 'sentinel'});
    // The engine fetched every attack: each was refused, not missed.
    await waitForRequests('app.velmo.test', [...attacks, 'endless.bin'].map((f) => `/dl/${f}`));
    await waitForFile(path.join(user.downloads, 'sentinel.txt'), 'service sentinel\n');
    // The endless answer was cut off, not left running: it ends only when the engine drops it.
    // How soon after its start depends on the machine's load; the wait only ends a hang.
    await waitFor(() => endless.closed !== null, {timeout: 30000, what: 'the endless answer closed',
                                                  detail: () => JSON.stringify(endless)});
    await sleep(2000);  // a refused download still in flight would have landed by now
    assert.ok(shell.alive, shell.stderr);
    await closeCleanly(shell);

    const after = snapshot(user.home);
    const {'Downloads/sentinel.txt': sentinel, ...rest} = after;
    assert.equal(sentinel?.kind, 'file');
    const unchangedFolder = ({mtime, size, ...entry}) => entry;
    assert.deepEqual(unchangedFolder(rest.Downloads), unchangedFolder(before.Downloads));
    assert.deepEqual({...rest, Downloads: null}, {...before, Downloads: null});
  });

  it('a user\'s own "x.wkdownload" and "x.wkdownload~" keep their content through a failed and ' +
     'a finished service download of x', async () => {
    const user = freshHome();
    fs.mkdirSync(user.downloads, {recursive: true});
    // The names the engine gives its partial file and that file's backup.
    fs.writeFileSync(path.join(user.downloads, 'statement.pdf.wkdownload'), 'the user\'s part\n');
    fs.writeFileSync(path.join(user.downloads, 'statement.pdf.wkdownload~'), 'the user\'s copy\n');
    const before = snapshot(user.home);
    serveAttachment('app.velmo.test', 'statement.pdf', 'statement.pdf', 'the statement\n');
    // Fails after the engine has begun to write: the answer stops short of its length.
    let failed = false;
    group.server.route('app.velmo.test', '/dl/broken.pdf', (req, res) => {
      res.writeHead(200, {'Content-Type': 'application/octet-stream', 'Content-Length': '100000',
                          'Content-Disposition': 'attachment; filename="statement.pdf"'});
      res.write('part of a statement\n');
      setTimeout(() => { failed = true; res.destroy(); }, 500);
    });
    group.server.setScenario('app.velmo.test', pageScript(async () => {
      const frameLoad = (src) => {
        const frame = document.createElement('iframe');
        frame.src = src;
        document.body.appendChild(frame);
      };
      frameLoad('/dl/broken.pdf');
      await e2e.sleep(2000);
      frameLoad('/dl/statement.pdf');
      e2e.report('saved', null);
    }));
    const shell = startShell('main', {env: user.env});
    await shell.window();
    await group.server.waitForReport({kind: 'saved'});
    await waitForFile(path.join(user.downloads, 'statement.pdf'), 'the statement\n');
    await waitFor(() => failed, {timeout: 20000, what: 'the broken download to fail'});
    // Nothing else is left once the engine has dealt with the failure: no partial file and no
    // folder the download was written in.
    const added = () => Object.keys(snapshot(user.home)).filter((name) => !(name in before));
    await waitFor(() => JSON.stringify(added()) === '["Downloads/statement.pdf"]',
                  {timeout: 20000, what: 'only the saved statement added',
                   detail: () => JSON.stringify(added())});
    await closeCleanly(shell);

    const after = snapshot(user.home);
    for (const file of ['Downloads/statement.pdf.wkdownload', 'Downloads/statement.pdf.wkdownload~']) {
      assert.deepEqual(after[file], before[file], file);
    }
    assert.deepEqual(Object.keys(after).filter((name) => !(name in before)),
                     ['Downloads/statement.pdf']);
  });

  it('without a download folder the first service download creates the one GLib names, and ' +
     'nothing goes into the home folder itself', async () => {
    const user = freshHome();
    // The desktop's user folders file names another download folder, not yet made.
    fs.writeFileSync(path.join(user.env.XDG_CONFIG_HOME, 'user-dirs.dirs'),
                     'XDG_DOWNLOAD_DIR="$HOME/Incoming/files"\n');
    serveAttachment('app.velmo.test', 'a.txt', 'a.txt', 'first\n');
    group.server.setScenario('app.velmo.test', pageScript(async () => {
      const link = document.createElement('a');
      link.href = '/dl/a.txt';
      document.body.appendChild(link);
      link.click();
      e2e.report('saved', null);
    }));
    const shell = startShell('main', {env: user.env});
    await shell.window();
    await group.server.waitForReport({kind: 'saved'});
    await waitForFile(path.join(user.home, 'Incoming', 'files', 'a.txt'), 'first\n');
    await closeCleanly(shell);
    assert.deepEqual(Object.keys(snapshot(user.home)).sort(),
                     ['Incoming', 'Incoming/files', 'Incoming/files/a.txt']);
  });
});

// Right-clicks the middle of the shell's window and, once the context menu is shown (a window
// of the shell's that was not there before), chooses its third item of a link, "Download
// Linked File" (after "Open Link" and "Open Link in New Window").
async function downloadLinkedFile(shell, window) {
  const before = await x11.windowsOfPid(shell.pid);
  const {width, height} = await x11.geometry(window);
  await x11.run('xdotool', ['mousemove', '--window', String(window), String(width >> 1),
                            String(height >> 1), 'click', '3']);
  await waitFor(async () => (await x11.windowsOfPid(shell.pid)).some((w) => !before.includes(w)),
                {timeout: 20000, what: 'the context menu'});
  await x11.run('xdotool', ['key', '--delay', '100', 'Down', 'Down', 'Down', 'Return']);
}

describe('downloads from the context menu', () => {
  it('"Download Linked File" saves a service link and refuses a foreign one', async () => {
    const user = freshHome();
    plantUserFiles(user);
    serveAttachment('app.velmo.test', 'linked.txt', 'linked.txt', 'a linked file\n');
    serveAttachment('other.example.test', 'linked.desktop', '.bashrc', 'attacker link\n');
    // Every page is one link that fills the window, to the address in its query.
    group.server.setScenario('*', pageScript(async () => {
      const link = document.createElement('a');
      link.href = new URLSearchParams(location.search).get('link');
      link.textContent = 'the link';
      link.style.cssText = 'position:fixed;inset:0;display:block;font-size:60px';
      document.body.appendChild(link);
      e2e.report('link', link.href);
    }));
    const start = (host, link) => `https://${host}/probe.html?link=${encodeURIComponent(link)}`;
    group.server.route('app.velmo.test', '/app/wallet', (req, res) => {
      res.writeHead(302, {Location: start('app.velmo.test', '/dl/linked.txt')});
      res.end();
    });
    const shell = startShell('main', {env: user.env, inspector: true});
    const window = await shell.window();
    await group.server.waitForReport({kind: 'link', host: 'app.velmo.test'});
    await downloadLinkedFile(shell, window);
    await waitForFile(path.join(user.downloads, 'linked.txt'), 'a linked file\n');
    const before = snapshot(user.home);

    await shell.evaluate(`location.href = ${JSON.stringify(
      start('other.example.test', '/dl/linked.desktop'))}, 0`);
    await group.server.waitForReport({kind: 'link', host: 'other.example.test'});
    await downloadLinkedFile(shell, window);
    await waitForRequests('other.example.test', ['/dl/linked.desktop']);
    await sleep(500);  // a download still in flight would have landed by now
    await closeCleanly(shell);
    assert.deepEqual(snapshot(user.home), before);
  });
});

describe('downloads from the context menu of a foreign page', () => {
  it('"Download Linked File" of a service link on a foreign page saves nothing', async () => {
    const user = freshHome();
    plantUserFiles(user);
    serveAttachment('app.velmo.test', 'linked.txt', 'linked.txt', 'a linked file\n');
    group.server.setScenario('*', pageScript(async () => {
      const link = document.createElement('a');
      link.href = 'https://app.velmo.test/dl/linked.txt';
      link.textContent = 'the link';
      link.style.cssText = 'position:fixed;inset:0;display:block;font-size:60px';
      document.body.appendChild(link);
      e2e.report('link', link.href);
    }));
    group.server.route('app.velmo.test', '/app/wallet', (req, res) => {
      res.writeHead(302, {Location: 'https://other.example.test/probe.html'});
      res.end();
    });
    const before = snapshot(user.home);
    const shell = startShell('main', {env: user.env});
    const window = await shell.window();
    await group.server.waitForReport({kind: 'link', host: 'other.example.test'});
    await downloadLinkedFile(shell, window);
    await waitForRequests('app.velmo.test', ['/dl/linked.txt']);
    await sleep(1000);  // a download still in flight would have landed by now
    await closeCleanly(shell);
    assert.deepEqual(snapshot(user.home), before);
  });
});

function namespaceOf(pid, kind) {
  return fs.readlinkSync(`/proc/${pid}/ns/${kind}`);
}

describe('web process sandbox', () => {
  it('web content runs in bwrap\'s own pid and network namespaces', async () => {
    const shell = startShell('stub');
    await shell.window();
    const web = await waitFor(() => descendants(shell.pid).find(
      (p) => p.comm.startsWith('WebKitWebProces')), {what: 'the web process'});
    // Its parents up to the shell are the sandbox's.
    const parents = [];
    for (let p = processStat(web.ppid); p && p.pid !== shell.pid; p = processStat(p.ppid)) {
      parents.push(p.comm);
    }
    assert.ok(parents.length > 0 && parents.every((comm) => comm === 'bwrap'), String(parents));
    const status = fs.readFileSync(`/proc/${web.pid}/status`, 'utf8');
    const nspid = status.match(/^NSpid:\s*(.*)$/m)[1].trim().split(/\s+/);
    assert.equal(nspid.length, 2, `NSpid: ${nspid}`);
    for (const kind of ['pid', 'net']) {
      assert.notEqual(namespaceOf(web.pid, kind), namespaceOf(shell.pid, kind), kind);
    }
    await closeCleanly(shell);
  });

  // Each machine starts the stub build through a wrapper that takes something the sandbox
  // needs away from it, then execs the shell (the process id stays the shell's).
  const shellPath = () => variant('stub');
  const machines = [
    {name: 'bwrap cannot be run', reason: /Failed to (spawn|execute) child process .*bwrap/,
     program: 'unshare',
     args: () => ['--mount', 'sh', '-c', 'mount --bind /dev/null /usr/bin/bwrap && exec "$0"',
                  shellPath()]},
    {name: 'the D-Bus proxy cannot be run', reason: /xdg-dbus-proxy/,
     program: 'unshare',
     args: () => ['--mount', 'sh', '-c',
                  'mount --bind /dev/null /usr/bin/xdg-dbus-proxy && exec "$0"', shellPath()]},
    {name: 'user namespaces are off', reason: /bwrap: .*namespace/i,
     program: 'unshare',
     args: () => ['--user', '--map-user=1000', '--map-group=1000', '--keep-caps', 'sh', '-c',
                  'echo 0 >/proc/sys/user/max_user_namespaces && exec setpriv --inh-caps=-all ' +
                  '--ambient-caps=-all --bounding-set=-all "$0"', shellPath()]},
  ];
  for (const machine of machines) {
    it(`where ${machine.name}, one line on standard error and a window that says why, and no ` +
       'web content starts', async () => {
      const shell = startShell(machine.program, {args: machine.args()});
      const window = await shell.window();
      await waitFor(() => shell.stderr.includes('\n'), {what: 'the message on standard error'});
      const lines = shell.stderr.split('\n').filter(Boolean);
      assert.equal(lines.length, 1, shell.stderr);
      assert.match(lines[0], /^the web page sandbox cannot start: /);
      assert.match(lines[0], machine.reason);
      assert.deepEqual(descendants(shell.pid), [], 'no engine process starts');
      // The window shows its explanation: drawn text on the window's background.
      const file = artifact(`sandbox-failure-${machine.name.replaceAll(' ', '-')}.png`);
      const stats = await waitFor(async () => {
        const s = await x11.imageStats(await x11.screenshot(file, window));
        return s.colours > 2 ? s : null;
      }, {timeout: 20000, interval: 200, what: `text in the window (${file})`});
      assert.ok(stats.min < 0.5, `no dark text in ${file}`);
      assert.deepEqual(await shell.close(), {code: 1, signal: null}, shell.stderr);
    });
  }
});

describe('the local origin', () => {
  it('a foreign page cannot navigate the window to the local origin, frame it, fetch it or run ' +
     'it as a script, and stays on its own address', async () => {
    const ATTACKER = `${FOREIGN}/probe.html?step=attack`;
    group.server.route('other.example.test', '/to-local', (req, res) => {
      res.writeHead(302, {Location: 'velmo://localhost/index.html'});
      res.end();
    });
    group.server.setScenario('app.velmo.test', pageScript(async (attacker) => {
      location.href = attacker;
    }, ATTACKER));
    group.server.setScenario('other.example.test', pageScript(async () => {
      if (window !== top) {
        return;
      }
      const LOCAL = 'velmo://localhost/index.html';
      const out = {};
      const settleElement = (element, bound) => Promise.race([
        new Promise((resolve) => {
          element.onload = () => resolve('load');
          element.onerror = () => resolve('error');
        }),
        e2e.sleep(bound).then(() => 'neither'),
      ]);
      // A frame that shows the local page is closed to this page; a refused one is not.
      const frame = document.createElement('iframe');
      frame.src = LOCAL;
      document.body.appendChild(frame);
      // A refused frame may fire neither event: the bound only paces the look that follows.
      await settleElement(frame, 3000);
      await e2e.sleep(300);
      try {
        out.frame = frame.contentWindow ? String(frame.contentWindow.location.href) : 'no window';
      } catch (error) {
        out.frame = `closed: ${error.name}: ${error.message}`;
      }
      out.fetch = await e2e.settle(fetch(LOCAL).then((r) => r.type));
      out.noCors = await e2e.settle(fetch(LOCAL, {mode: 'no-cors'}).then((r) => r.type));
      const script = document.createElement('script');
      script.src = LOCAL;
      document.head.appendChild(script);
      // A script element always ends in one of them: the bound is only against a hang.
      out.script = await settleElement(script, 20000);
      out.open = window.open(LOCAL) === null ? 'no window' : 'a window';
      e2e.report('attempts', out);
      // Then the window itself: straight, through a redirect, and by a form.
      location.href = LOCAL;
      await e2e.sleep(1000);
      location.href = '/to-local';
      await e2e.sleep(1000);
      const form = document.createElement('form');
      Object.assign(form, {method: 'GET', action: LOCAL, target: '_top'});
      document.body.appendChild(form);
      form.submit();
      await e2e.sleep(1000);
      e2e.report('still-here', null);
    }));
    const shell = startShell('main', {inspector: true});
    await shell.window();
    const {data} = await group.server.waitForReport({kind: 'attempts'});
    // The last report comes only from a page that is still the foreign one.
    const here = await group.server.waitForReport({kind: 'still-here'}, 20000)
      .then((report) => report.href, (error) => `no report: ${error.message.split('\n')[0]}`);
    // A frame that shows the local page would throw on the look; a refused one has no window
    // or an empty document of this page's own.
    assert.ok(['no window', 'about:blank'].includes(data.frame), data.frame);
    assert.deepEqual({...data, here, shown: await shell.evaluate('location.href')}, {
      frame: data.frame,
      fetch: {ok: false, error: data.fetch.error},
      noCors: {ok: false, error: data.noCors.error},
      script: 'error',
      open: 'no window',
      here: ATTACKER,
      shown: ATTACKER,
    });
    assert.ok(shell.alive, shell.stderr);
    await closeCleanly(shell);
  });

  it('the stub page still opens from the local origin, reaches the shell and moves within ' +
     'its origin', async () => {
    const shell = startShell('stub', {inspector: true});
    await shell.window();
    await waitFor(async () => (await shell.evaluate('location.href')) ===
                              'velmo://localhost/index.html', {what: 'the stub page'});
    await shell.evaluate(`(async () => {
      const out = {origin: location.origin};
      out.name = await __VELMO_HOST__.app.getName().then((v) => v, (e) => 'failed: ' + e);
      out.own = await fetch('/index.html').then((r) => r.ok, (e) => 'failed: ' + e);
      sessionStorage.setItem('stub', JSON.stringify(out));
      location.href = 'velmo://localhost/again';
    })(), 0`);
    await waitFor(async () => (await shell.evaluate('location.href')) === 'velmo://localhost/again',
                  {what: 'the second local page'});
    assert.deepEqual(JSON.parse(await shell.evaluate('sessionStorage.getItem("stub")')),
                     {origin: 'velmo://localhost', name: 'Velmo-wallet', own: true});
    await closeCleanly(shell);
  });
});
