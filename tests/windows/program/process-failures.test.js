'use strict';
// The engine's processes failing while the wallet runs (ProcessFailed, as the test runtime
// raises it): a renderer of the panel that exits or hangs, or a frame's renderer that exits, is
// recovered by loading the panel again, and the channel answers again; a browser process that
// exits ends the program with one message and status 1.

const assert = require('node:assert/strict');
const {it} = require('node:test');
const {useGroup, waitFor} = require('./harness');
const {PANEL_URL, call, callMessage, postFrom} = require('./harness/channel');
const {indexesOf} = require('./harness/records');
const {dismissMessageBox} = require('./harness/outcomes');

const group = useGroup();

const RENDERER_FAILURES = [
  {kind: 'render_process_exited', pageGone: true},
  {kind: 'render_process_unresponsive', pageGone: true},
  {kind: 'frame_render_process_exited', pageGone: false},
];

for (const {kind, pageGone} of RENDERER_FAILURES) {
  it(`loads the panel again after ${kind}, and the channel answers again`, async () => {
    const program = group.start();
    await program.ready();
    assert.deepEqual(indexesOf(await program.calls(), 'Reload'), []);

    await program.send({op: 'process_failed', kind});
    let last;
    await waitFor(async () => {
      last = (await program.state()).views[0];
      return indexesOf(await program.calls(), 'Reload').length === 1 && last.page_alive;
    }, {timeout: 10000, what: 'the panel to be loaded again', detail: () => JSON.stringify(last)});
    assert.equal(last.source, PANEL_URL);
    if (pageGone) {
      assert.ok(indexesOf(await program.calls(), 'Reload').length === 1, 'one reload');
    }
    const {status, value} = await call(program, 'host.app.name', {});
    assert.equal(status, 200);
    assert.equal(typeof value, 'string');
    assert.ok(program.alive);
    assert.equal((await program.windows()).length, 1);
  });
}

it('a panel whose renderer keeps exiting is loaded again at most three times a minute', async () => {
  const program = group.start();
  await program.ready();
  for (let failure = 1; failure <= 5; ++failure) {
    await program.send({op: 'process_failed', kind: 'render_process_exited'});
    if (failure <= 3) {
      await waitFor(async () => (await program.state()).views[0].page_alive,
                    {timeout: 10000, what: `the panel loaded again after failure ${failure}`});
    }
  }
  // The two failures past the bound leave the engine's error page: nothing of the page answers.
  const reply = await postFrom(program, callMessage('host.app.name', {}).message);
  assert.deepEqual([reply.delivered, reply.page_gone], [false, true], JSON.stringify(reply));
  assert.equal(indexesOf(await program.calls(), 'Reload').length, 3);
  assert.ok(program.alive);
});

it('tells the user once and ends with 1 when the browser process exits', async () => {
  const program = group.start();
  await program.ready();
  await program.send({op: 'process_failed', kind: 'browser_process_exited'});
  await dismissMessageBox(program);
  assert.deepEqual(await program.waitForExit(20000), {code: 1, signal: null}, program.stderr);
  const told = program.stderr.match(/stopped unexpectedly/g) ?? [];
  assert.equal(told.length, 1, program.stderr);
  assert.match(program.stderr, /browser process exited/);
});

it('a helper process that exits leaves the panel as it is', async () => {
  const program = group.start();
  await program.ready();
  await program.send({op: 'process_failed', kind: 'gpu_process_exited'});
  const {status} = await call(program, 'host.app.name', {});
  assert.equal(status, 200);
  assert.deepEqual(indexesOf(await program.calls(), 'Reload'), []);
});
