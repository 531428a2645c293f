'use strict';
// A private X display for one test file: Xvfb on a free display number, with openbox as the
// window manager, both stopped when the file ends.

const {spawn} = require('node:child_process');
const {waitFor, withTimeout} = require('../../../e2e/harness/wait');
const x11 = require('../../../e2e/harness/x11');

// Resolves with the display number that Xvfb writes to its -displayfd once it listens.
function displayNumber(server) {
  return new Promise((resolve, reject) => {
    let text = '';
    server.stdio[3].on('data', (data) => {
      text += data;
      if (text.includes('\n')) {
        resolve(text.trim());
      }
    });
    server.once('exit', (code, signal) => {
      reject(new Error(`Xvfb ended (${code ?? signal}) before it gave a display`));
    });
  });
}

async function startDisplay() {
  const server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24',
                                '-nolisten', 'tcp', '-noreset'],
                       {stdio: ['ignore', 'ignore', 'pipe', 'pipe']});
  let serverLog = '';
  server.stderr.on('data', (data) => { serverLog += data; });
  let number;
  try {
    number = await withTimeout(displayNumber(server), 30000, 'Xvfb to give its display');
  } catch (error) {
    server.kill('SIGKILL');
    error.message += `\n${serverLog}`;
    throw error;
  }
  const display = `:${number}`;
  const manager = spawn('openbox', ['--sm-disable'],
                        {env: {...process.env, DISPLAY: display}, stdio: 'ignore'});
  // Killed with the test process too, however it ends, so that no server outlives the file.
  const killNow = () => {
    manager.kill('SIGKILL');
    server.kill('SIGKILL');
  };
  process.once('exit', killNow);
  // Asked to end, then killed when it does not within a few seconds; its pipes let go.
  const stop = async () => {
    process.removeListener('exit', killNow);
    for (const child of [manager, server]) {
      if (child.exitCode === null && child.signalCode === null) {
        const gone = new Promise((resolve) => child.once('exit', resolve));
        child.kill('SIGTERM');
        await withTimeout(gone, 10000, `${child.spawnfile} to end`).catch(() => {
          child.kill('SIGKILL');
          return gone;
        });
      }
    }
    for (const stream of server.stdio) {
      stream?.destroy();
    }
  };
  // The X tools of the shared harness read DISPLAY from the environment.
  process.env.DISPLAY = display;
  try {
    await waitFor(async () => /window id/.test(
      (await x11.run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'])).toString()),
    {timeout: 30000, what: 'openbox on the test display'});
  } catch (error) {
    await stop();
    throw error;
  }
  return {display, stop};
}

module.exports = {startDisplay};
