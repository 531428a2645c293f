'use strict';
// The demo's update: a harmless shell script named like an AppImage, which only records that
// the shell started it, signed at run time with the demo's throwaway minisign key.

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

// Writes the installer and its .minisig into `dir`; the marker file is `dir`/installer-ran.txt.
// Returns {installer, signature, marker, trustedComment}.
function prepareUpdate(dir, secretKey) {
  fs.mkdirSync(dir, {recursive: true});
  const installer = path.join(dir, INSTALLER_NAME);
  const marker = path.join(dir, 'installer-ran.txt');
  fs.rmSync(marker, {force: true});
  fs.writeFileSync(installer, installerScript(marker), {mode: 0o644});
  const trustedComment = `velmo demo update, signed ${new Date().toISOString().slice(11, 19)} UTC`;
  // The demo key has no password (made with -W), so minisign asks nothing.
  execFileSync('minisign', ['-S', '-s', secretKey, '-m', installer, '-t', trustedComment],
               {stdio: ['ignore', 'ignore', 'pipe']});
  return {installer, signature: `${installer}.minisig`, marker, trustedComment};
}

module.exports = {prepareUpdate, INSTALLER_NAME, MARKER_LINE};
