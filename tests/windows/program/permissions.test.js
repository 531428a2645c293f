'use strict';
// What the engine may keep or grant for pages: no form data or passwords saved, and a
// permission request (camera, notifications, ...) from a foreign origin, a frame in the panel
// included, denied; the service's own left to the engine's prompt.

const assert = require('node:assert/strict');
const {it} = require('node:test');
const {useGroup} = require('./harness');

const group = useGroup();

async function startReady() {
  const program = group.start();
  await program.ready();
  return program;
}

it('turns the engine\'s form autofill and password saving off', async () => {
  const program = await startReady();
  const {settings} = (await program.state()).views[0];
  assert.equal(settings.IsGeneralAutofillEnabled, false);
  assert.equal(settings.IsPasswordAutosaveEnabled, false);
  const set = (await program.calls()).filter((c) => c.method === 'put_IsGeneralAutofillEnabled' ||
                                                    c.method === 'put_IsPasswordAutosaveEnabled');
  assert.deepEqual(set.map((c) => c.method).sort(),
                   ['put_IsGeneralAutofillEnabled', 'put_IsPasswordAutosaveEnabled']);
});

// Requests as the engine raises them: the URI is the requesting content's (a frame's own).
const FOREIGN = [
  {uri: 'https://other.example.test/pay/frame.html', kind: 'camera'},
  {uri: 'https://other.example.test/', kind: 'notifications'},
  {uri: 'https://evil-velmo.test/x', kind: 'microphone'},
  {uri: 'https://app.velmo.test.evil.example.test/', kind: 'geolocation'},
  {uri: 'http://app.velmo.test/app/wallet', kind: 'camera'},
  {uri: 'https://app.velmo.test:8443/', kind: 'clipboard_read'},
  {uri: 'velmo://other/', kind: 'camera'},
  {uri: 'data:text/html,x', kind: 'camera'},
  {uri: '', kind: 'notifications'},
  {uri: 'not an address', kind: 'window_management'},
];
const SERVICE = [
  {uri: 'https://app.velmo.test/app/wallet?standalone=1', kind: 'camera'},
  {uri: 'https://app.velmo.test/app/wallet', kind: 'notifications'},
  {uri: 'https://deep.sub.velmo.test/frame', kind: 'microphone'},
  {uri: 'velmo://localhost/index.html', kind: 'clipboard_read'},
];

it('denies foreign origins\' requests, frames in the panel included, and leaves the ' +
   'service\'s to the engine\'s prompt', async () => {
  const program = await startReady();
  for (const request of FOREIGN) {
    const reply = await program.send({op: 'permission', user_initiated: true, ...request});
    assert.equal(reply.state, 'deny', JSON.stringify({request, reply}));
    assert.equal(reply.completed, true);
  }
  for (const request of SERVICE) {
    const reply = await program.send({op: 'permission', user_initiated: true, ...request});
    assert.equal(reply.state, 'default', JSON.stringify({request, reply}));
    assert.equal(reply.completed, true);
  }
  // The service's requests were left exactly as the engine raised them.
  const puts = (await program.calls()).filter((c) => c.method === 'put_State');
  assert.equal(puts.length, FOREIGN.length);
  assert.ok(puts.every((c) => c.args.state === 'deny'));
  assert.ok(program.alive);
});
