'use strict';
// Recording stand-ins for outside programs (spd-say, xdg-open, ...): small executables in a
// fresh folder that a test puts first on the shell's PATH. Each call appends one JSON line
// {argv, cwd, stdin?} to <folder>/<name>.calls, then exits with the configured status.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {waitFor} = require('./wait');

// programs: {name: {status = 0, stdout = '', sleepMs = 0, readStdin = false, then}}; with
// `then` (a program's path) the stand-in records the call, then runs that program with the
// same arguments and exits with its status instead.
// Returns {dir, path (dir + the current PATH), calls(name), waitForCalls(name, count)}.
function createStandIns(programs) {
  const dir = fs.mkdtempSync(path.join(process.env.VELMO_E2E_TMP || os.tmpdir(), 'stand-ins-'));
  for (const [name, options] of Object.entries(programs)) {
    const {status = 0, stdout = '', sleepMs = 0, readStdin = false, then} = options || {};
    const log = path.join(dir, `${name}.calls`);
    const script = `#!${process.execPath}
'use strict';
const fs = require('fs');
const call = {argv: process.argv.slice(2), cwd: process.cwd()};
${readStdin ? "call.stdin = fs.readFileSync(0, 'utf8');" : ''}
fs.appendFileSync(${JSON.stringify(log)}, JSON.stringify(call) + '\\n');
${then ? `process.exit(require('child_process').spawnSync(${JSON.stringify(then)}, call.argv,
  {stdio: 'inherit'}).status ?? 1);` : ''}
process.stdout.write(${JSON.stringify(stdout)});
setTimeout(() => process.exit(${Number(status)}), ${Number(sleepMs)});
`;
    fs.writeFileSync(path.join(dir, name), script, {mode: 0o755});
  }
  const calls = (name) => {
    const file = path.join(dir, `${name}.calls`);
    if (!fs.existsSync(file)) {
      return [];
    }
    const lines = fs.readFileSync(file, 'utf8').split('\n').filter(Boolean);
    return lines.map((line) => JSON.parse(line));
  };
  return {
    dir,
    path: `${dir}:${process.env.PATH}`,
    calls,
    async waitForCalls(name, count = 1, timeout = 10000) {
      return waitFor(() => {
        const found = calls(name);
        return found.length >= count ? found : null;
      }, {timeout, what: `${count} call(s) of the ${name} stand-in`});
    },
  };
}

module.exports = {createStandIns};
