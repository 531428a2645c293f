'use strict';
// Stand-ins for the desktop's notification server and file manager on a test's own session
// bus (tools/desktop_services.cpp): each call they get is recorded, and Notify answers with
// an id as the real server does.

const {spawn} = require('node:child_process');
const {waitFor, withTimeout} = require('./wait');

// Resolves with {calls(method), waitForCalls(method, count), stop()} once both names are owned
// on the bus at `address`.
async function startDesktopServices(address) {
  const program = process.env.VELMO_E2E_DESKTOP_SERVICES;
  if (!program) {
    throw new Error('VELMO_E2E_DESKTOP_SERVICES is not set: run the end-to-end tests through ctest');
  }
  const child = spawn(program, [], {env: {...process.env, DBUS_SESSION_BUS_ADDRESS: address},
                                    stdio: ['ignore', 'pipe', 'pipe']});
  const records = [];
  let ready = false;
  let partial = '';
  let stderr = '';
  child.stdout.on('data', (data) => {
    partial += data;
    const lines = partial.split('\n');
    partial = lines.pop();
    for (const line of lines.filter(Boolean)) {
      const record = JSON.parse(line);
      if (record.ready) {
        ready = true;
      } else {
        records.push(record);
      }
    }
  });
  child.stderr.on('data', (data) => { stderr += data; });
  const ended = new Promise((resolve) => child.once('close', resolve));
  await waitFor(() => {
    if (child.exitCode !== null) {
      throw Object.assign(new Error(`desktop services ended: ${stderr}`), {fatal: true});
    }
    return ready;
  }, {what: 'the desktop services to own their names', detail: () => stderr});
  const calls = (method) => records.filter((record) => record.method === method);
  return {
    calls,
    waitForCalls(method, count = 1, timeout = 10000) {
      return waitFor(() => calls(method).length >= count && calls(method), {
        timeout, what: `${count} ${method} call(s) on the session bus`,
        detail: () => JSON.stringify(records),
      });
    },
    async stop() {
      child.kill('SIGTERM');
      await withTimeout(ended, 5000, 'the desktop services to end');
    },
  };
}

module.exports = {startDesktopServices};
