'use strict';
// The harness for the Windows program's test files: one X display per file, programs started
// per test under Wine and always stopped after it, and at the file's end nothing of the prefix
// left running (a file whose programs leave something behind fails, naming it).

const {after, afterEach, before} = require('node:test');
const {registerRecordingOpener} = require('./default_programs');
const {startDisplay} = require('./display');
const {endPrefix, killOnExit} = require('./prefix_end');
const program = require('./program');
const wine = require('./wine');
const wait = require('../../../e2e/harness/wait');
const x11 = require('../../../e2e/harness/x11');

// Registers the file's hooks; `group.start(options)` starts the program on the file's display.
function useGroup() {
  const group = {display: undefined};
  before(async () => {
    killOnExit();
    group.display = await startDisplay();
    await registerRecordingOpener(group.display.display);
  });
  afterEach(async () => {
    await program.stopAll();
  });
  after(async () => {
    await program.stopAll();
    try {
      await endPrefix();
    } finally {
      await group.display?.stop();
    }
  });
  group.start = (options = {}) =>
    program.startProgram({display: group.display.display, ...options});
  return group;
}

module.exports = {useGroup, program, wine, x11, ...wait};
