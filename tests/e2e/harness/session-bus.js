'use strict';
// A private D-Bus session bus for one test: a dbus-daemon of the test's own that starts no
// services, so only the processes of the test meet on it.

const {spawn} = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const {waitFor} = require('./wait');

// Starts the bus; resolves with {address, stop()}. stop() ends the daemon and waits for it.
async function startSessionBus() {
  const dir = fs.mkdtempSync(path.join(process.env.VELMO_E2E_TMP, 'bus-'));
  const socket = path.join(dir, 'socket');
  const config = path.join(dir, 'session.conf');
  // The session bus's own rules, without service folders: nothing is activated on demand.
  fs.writeFileSync(config, `<busconfig>
  <type>session</type>
  <listen>unix:path=${socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`);
  const daemon = spawn('dbus-daemon', ['--config-file', config, '--nofork', '--print-address'],
                       {stdio: ['ignore', 'pipe', 'pipe']});
  let stdout = '';
  let stderr = '';
  daemon.stdout.on('data', (d) => { stdout += d; });
  daemon.stderr.on('data', (d) => { stderr += d; });
  const ended = new Promise((resolve) => daemon.once('close', resolve));
  const address = await waitFor(() => {
    if (daemon.exitCode !== null) {
      throw Object.assign(new Error(`dbus-daemon ended: ${stderr}`), {fatal: true});
    }
    return stdout.includes('\n') ? stdout.split('\n')[0].trim() : null;
  }, {timeout: 10000, what: 'the session bus to listen', detail: () => stderr});
  return {
    address,
    async stop() {
      daemon.kill('SIGTERM');
      await ended;
    },
  };
}

module.exports = {startSessionBus};
