'use strict';
// The desktop's default programs of the test prefix: the recording opener
// (tests/support/windows/recording_opener.cpp) as the "open" command of https:, http: and
// mailto:, so that the program's ShellExecuteExW goes through the shell's real association and
// a test reads the addresses it handed over. Wine 8 reads those associations from
// HKEY_LOCAL_MACHINE\Software\Classes only (a per-user HKCU\Software\Classes entry is not
// seen; tried), so the prefix's machine-wide entry, Wine's own winebrowser before, is replaced.
// The opener records nothing without VELMO_OPENED_FILE, so no hand-over of any test reaches a
// browser of the machine.

const {execFile} = require('node:child_process');
const {promisify} = require('node:util');
const wine = require('./wine');

const SCHEMES = ['https', 'http', 'mailto'];

// Files whose ctest entry names no opener (the installer's, whose prefixes are their own and
// whose programs hand nothing over) keep their prefix as it is.
async function registerRecordingOpener(display) {
  if (!process.env.VELMO_WIN_RECORDING_OPENER) {
    return;
  }
  const opener = wine.windowsPath(wine.setting('VELMO_WIN_RECORDING_OPENER'));
  const env = wine.environment(display);
  for (const scheme of SCHEMES) {
    await promisify(execFile)(
      wine.wine(),
      ['reg', 'add', `HKLM\\Software\\Classes\\${scheme}\\shell\\open\\command`, '/ve', '/d',
       `"${opener}" "%1"`, '/f'],
      {env, timeout: 60000});
  }
}

module.exports = {registerRecordingOpener};
