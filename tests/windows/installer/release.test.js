'use strict';
// The release script (packaging/windows/build_installer.cmake) as a release runs it: the
// installer with its minisign signature bound to its name and version and checked against the
// key that the shells trust; Authenticode signatures on the installer and on the programs it
// installs when a certificate is given (a throwaway one, made here); and the same installer,
// byte for byte, from the same inputs.

const assert = require('node:assert/strict');
const {execFileSync, spawnSync} = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const {before, it} = require('node:test');
const setup = require('./harness');
const {createKeyPair} = require('../../e2e/harness/update');

setup.usePrefix('release');
const release = setup.release('old');
const name = path.basename(release.installer);
const scratch = path.join(setup.setting('VELMO_SETUP_SCRATCH'), 'release');

// Runs the release script with the settings of the test installer and `settings` on top;
// resolves with {status, output, installer}.
function build(folder, settings = {}, env = {}) {
  const installer = path.join(scratch, folder, name);
  const defines = Object.entries({OUTPUT: installer, ...settings})
    .map(([key, value]) => `-D${key}=${value}`);
  const result = spawnSync(setup.setting('VELMO_SETUP_CMAKE'),
                           [`-DCONFIG=${release.config}`, ...defines, '-P',
                            setup.setting('VELMO_SETUP_BUILD_SCRIPT')],
                           {encoding: 'utf8', env: {...process.env, ...env}, timeout: 120000});
  return {status: result.status, output: `${result.stdout}${result.stderr}`, installer};
}

function verifyAuthenticode(file, certificate) {
  return spawnSync(setup.setting('VELMO_SETUP_OSSLSIGNCODE'),
                   ['verify', '-CAfile', certificate, '-in', file], {encoding: 'utf8'});
}

let certificate;
let certificateKey;
before(() => {
  fs.rmSync(scratch, {recursive: true, force: true});
  fs.mkdirSync(scratch, {recursive: true});
  certificate = path.join(scratch, 'code-signing.pem');
  certificateKey = path.join(scratch, 'code-signing.key');
  execFileSync(setup.setting('VELMO_SETUP_OPENSSL'), [
    'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2',
    '-subj', '/CN=Velmo throwaway code signing', '-keyout', certificateKey, '-out', certificate,
    '-addext', 'keyUsage=critical,digitalSignature', '-addext', 'extendedKeyUsage=codeSigning',
  ], {stdio: ['ignore', 'ignore', 'pipe']});
});

it('signs the release with minisign, bound to its file name and version', () => {
  const keys = createKeyPair();
  const publicKey = keys.publicKey.split('\n')[1];
  const made = build('minisign', {MINISIGN: 'minisign', MINISIGN_SECRET_KEY: keys.secretKey,
                                  TRUSTED_PUBLIC_KEY: publicKey, REQUIRE_MINISIGN: 'ON'});
  assert.equal(made.status, 0, made.output);
  const signature = fs.readFileSync(`${made.installer}.minisig`, 'utf8').split('\n');
  assert.equal(signature[2], `trusted comment: file:${name} version:${release.version}`);
  const checked = spawnSync('minisign', ['-V', '-P', publicKey, '-m', made.installer],
                            {encoding: 'utf8'});
  assert.equal(checked.status, 0, checked.stderr);
  assert.ok(fs.readFileSync(made.installer).equals(fs.readFileSync(release.installer)),
            'the release installer is the one that the build makes');
});

it('refuses a release that the shells would refuse: another key, or no key', () => {
  const keys = createKeyPair();
  const trusted = createKeyPair().publicKey.split('\n')[1];
  const other = build('other-key', {MINISIGN: 'minisign', MINISIGN_SECRET_KEY: keys.secretKey,
                                    TRUSTED_PUBLIC_KEY: trusted, REQUIRE_MINISIGN: 'ON'});
  assert.notEqual(other.status, 0);
  // CMake wraps its messages: any space may be a line break.
  assert.match(other.output, /does\s+not\s+verify\s+with\s+the\s+key\s+that\s+the\s+shells\s+trust/);
  assert.deepEqual([fs.existsSync(other.installer), fs.existsSync(`${other.installer}.minisig`)],
                   [false, false], 'nothing is left to publish');

  const none = build('no-key', {REQUIRE_MINISIGN: 'ON'});
  assert.notEqual(none.status, 0);
  assert.match(none.output, /set\s+VELMO_RELEASE_SECRET_KEY/);
});

it('Authenticode-signs the installer, and the program and uninstaller it installs', async () => {
  const made = build('authenticode', {AUTHENTICODE_CERT: certificate,
                                      AUTHENTICODE_KEY: certificateKey});
  assert.equal(made.status, 0, made.output);
  const installerCheck = verifyAuthenticode(made.installer, certificate);
  assert.equal(installerCheck.status, 0, installerCheck.stdout + installerCheck.stderr);
  assert.match(installerCheck.stdout, /Signature verification: ok/);
  // The unsigned build has no signature to verify.
  assert.notEqual(verifyAuthenticode(release.installer, certificate).status, 0);

  // The signed installer still passes its own integrity check, and installs signed programs.
  const installed = await setup.install(made.installer, ['/S']);
  assert.equal(installed.code, 0, installed.stderr);
  assert.match(installed.log, /installed Velmo-wallet /);
  for (const file of ['velmo_wallet.exe', 'uninstall.exe']) {
    const check = verifyAuthenticode(path.join(setup.installFolder().unix, file), certificate);
    assert.equal(check.status, 0, `${file}: ${check.stdout}${check.stderr}`);
    assert.match(check.stdout, /Signature verification: ok/, file);
  }
  assert.equal((await setup.versionResource(setup.installedProgram().windows)).ProductVersion,
               release.version);
});

it('builds the same installer byte for byte from the same inputs', () => {
  // The program's file time is no input: a copy with another time makes the same installer.
  const copy = path.join(scratch, 'program-copy.exe');
  fs.copyFileSync(release.program, copy);
  fs.utimesSync(copy, new Date('2001-02-03T04:05:06Z'), new Date('2001-02-03T04:05:06Z'));
  const first = build('again-1');
  const second = build('again-2', {PROGRAM: copy});
  assert.equal(first.status, 0, first.output);
  assert.equal(second.status, 0, second.output);
  assert.equal(setup.sha256(first.installer), setup.sha256(second.installer));

  // Signed, with the signing time fixed by SOURCE_DATE_EPOCH (and no time-stamp server).
  const signing = {AUTHENTICODE_CERT: certificate, AUTHENTICODE_KEY: certificateKey};
  const epoch = {SOURCE_DATE_EPOCH: '1767225600'};
  const signedFirst = build('signed-1', signing, epoch);
  const signedSecond = build('signed-2', signing, epoch);
  assert.equal(signedFirst.status, 0, signedFirst.output);
  assert.equal(signedSecond.status, 0, signedSecond.output);
  assert.equal(setup.sha256(signedFirst.installer), setup.sha256(signedSecond.installer));
});
