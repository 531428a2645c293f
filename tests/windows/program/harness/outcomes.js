'use strict';
// How a start ends, as a user sees it: the program's message box (found and dismissed as a user
// would) and the windows it showed on its way out.

const {waitFor, sleep} = require('../../../e2e/harness/wait');
const x11 = require('../../../e2e/harness/x11');

// The program's message box, titled with the product's name (`title`, the English one unless
// told), dismissed with Return as a user would. A start that fails after its main window appeared destroys that window first, so a
// window seen a moment ago may be gone when its title is read: it is looked for again.
async function dismissMessageBox(program, {title: expected = 'Velmo-wallet'} = {}) {
  const seen = new Map();
  const box = await waitFor(async () => {
    for (const id of await program.windows()) {
      const title = await x11.propertyBytes(id, '_NET_WM_NAME')
        .then((bytes) => bytes.toString('utf8'), () => null);
      seen.set(id, title);
      if (title === expected) {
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

// Waits for `program` to end, looking for windows of its own all along; resolves with its exit
// status and every window it was seen to show.
async function endWatchingWindows(program, timeout) {
  const seen = new Set();
  const ended = program.waitForExit(timeout);
  let done = false;
  ended.finally(() => { done = true; }).catch(() => {});
  while (!done) {
    for (const window of await program.windows()) {
      seen.add(window);
    }
    await sleep(50);
  }
  return {status: await ended, windows: [...seen]};
}

module.exports = {dismissMessageBox, endWatchingWindows};
