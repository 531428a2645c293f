'use strict';
// The demo's update: a harmless shell script named like an AppImage, which only records that
// the shell started it, signed at run time with the demo's throwaway minisign key for its file
// name and for a version one patch above the demo shell's, as a release is signed.

const {execFileSync} = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const INSTALLER_NAME = 'velmo-demo-update.AppImage';
const MARKER_LINE = 'velmo demo update ran';

function shellQuote(text) {
  return `'${String(text).replace(/'/g, `'\\''`)}'`;
}

function installerScript(marker) {
  return `#!/bin/sh
# Velmo wallet demo update. A real update would install a new version here; this one only
# writes a marker file, which the demo server reports to the page, and exits.
PATH=/usr/bin:/bin:$PATH
marker=${shellQuote(marker)}
{
  echo ${shellQuote(MARKER_LINE)}
  echo "started as: $0"
  echo "at: $(date '+%Y-%m-%d %H:%M:%S')"
} >"$marker.part" && mv "$marker.part" "$marker"
exit 0
`;
}

// The next patch release after `version` (a semantic version): "1.0.0" and "1.0.0-rc.1" give
// "1.0.1", which ranks above both.
function nextPatch(version) {
  const match = /^(\d+)\.(\d+)\.(\d+)(?:[-+].*)?$/.exec(String(version));
  if (!match) {
    throw new Error(`the demo shell's version ${JSON.stringify(version)} is not a semantic version`);
  }
  return `${match[1]}.${match[2]}.${BigInt(match[3]) + 1n}`;
}

// Writes the installer and its .minisig into `dir`; the marker file is `dir`/installer-ran.txt.
// Returns {installer, signature, marker, trustedComment, version}.
function prepareUpdate(dir, secretKey, shellVersion) {
  fs.mkdirSync(dir, {recursive: true});
  const installer = path.join(dir, INSTALLER_NAME);
  const marker = path.join(dir, 'installer-ran.txt');
  fs.rmSync(marker, {force: true});
  fs.writeFileSync(installer, installerScript(marker), {mode: 0o644});
  const version = nextPatch(shellVersion);
  const trustedComment = `file:${INSTALLER_NAME} version:${version}`;
  // The demo key has no password (made with -W), so minisign asks nothing.
  execFileSync('minisign', ['-S', '-s', secretKey, '-m', installer, '-t', trustedComment],
               {stdio: ['ignore', 'ignore', 'pipe']});
  return {installer, signature: `${installer}.minisig`, marker, trustedComment, version};
}

module.exports = {prepareUpdate, nextPatch, INSTALLER_NAME, MARKER_LINE};
