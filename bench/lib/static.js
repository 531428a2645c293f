'use strict';
// What can be measured without running the engine: the stripped executable's size, and the
// instructions that building the configuration takes (callgrind, that function alone).

const {execFileSync} = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

function strippedSize(binary, strip) {
  const copy = path.join(process.env.VELMO_E2E_TMP, 'stripped');
  execFileSync(strip || 'strip', ['-o', copy, binary]);
  const size = fs.statSync(copy).size;
  fs.rmSync(copy);
  return {stripped: size, unstripped: fs.statSync(binary).size};
}

function configInstructions(valgrind, probe) {
  if (!valgrind) {
    return NaN;
  }
  const out = path.join(process.env.VELMO_E2E_TMP, 'callgrind.out');
  execFileSync(valgrind, ['--tool=callgrind', `--callgrind-out-file=${out}`,
                          '--collect-atstart=no',
                          '--toggle-collect=velmo::config::build_shell_config*', probe],
               {stdio: ['ignore', 'ignore', 'pipe']});
  const text = fs.readFileSync(out, 'utf8');
  const match = text.match(/^(?:totals|summary): (\d+)/m);
  fs.rmSync(out);
  return match ? Number(match[1]) : NaN;
}

module.exports = {strippedSize, configInstructions};
