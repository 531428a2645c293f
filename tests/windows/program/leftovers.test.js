'use strict';
// The end of a test file: a program that leaves something running in the prefix (a Windows
// program it started, a Unix program started through Wine) fails the file with that process
// named, rather than keeping the test process alive through the pipes that Wine's processes
// inherited; and nothing of the prefix is left running afterwards.

const assert = require('node:assert/strict');
const {it} = require('node:test');
const {useGroup, waitFor} = require('./harness');
const {endPrefix, prefixProcesses} = require('./harness/prefix_end');

const group = useGroup();

const LEFT_BEHIND = [
  // Without a window of its own, the display's end does not end it either.
  {name: 'a console program that a program started',
   args: ['/c', 'start', '/b', 'ping', '-n', '600', '127.0.0.1'],
   command: /ping\.exe.* 600 /i, failure: /kept the prefix's Wine server running/},
  {name: 'a Unix program started through Wine',
   args: ['/c', 'start', '/unix', '/bin/sleep', '600'],
   command: /\bsleep 600$/, failure: /outlived the prefix's Wine server/},
];

for (const {name, args, command, failure} of LEFT_BEHIND) {
  it(`fails the file's end naming ${name}, and leaves nothing running`, async () => {
    const starter = group.start({file: 'cmd.exe', args, runtime: false});
    assert.equal((await starter.waitForExit()).code, 0, starter.stderr);
    await waitFor(() => prefixProcesses().some((one) => command.test(one.command)),
                  {timeout: 20000, what: `${name} to run`,
                   detail: () => prefixProcesses().map((one) => one.command).join('\n')});

    await assert.rejects(endPrefix({timeout: 5000}), (error) => {
      assert.match(error.message, failure);
      assert.ok(error.message.split('\n').some((line) => command.test(line.replace(/^ +\d+ /, ''))),
                error.message);
      return true;
    });
    assert.deepEqual(prefixProcesses(), []);
  });
}
