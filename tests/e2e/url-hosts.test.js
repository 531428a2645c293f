'use strict';
// Hosts as the engine's URL parser and the shell's own parser read them. The shell follows the
// URL Standard; where the engine reads a host otherwise, the difference is listed below, so that
// a change on either side makes this test fail.

const assert = require('node:assert/strict');
const {spawnSync} = require('node:child_process');
const {describe, it} = require('node:test');
const {useGroup, startShell} = require('./harness');

const group = useGroup();

const FAILURE = null;
const LONG = 'a'.repeat(70);
const LONG_E = '\u00e9'.repeat(64);

// Each host with the hostname that the URL Standard gives "https://<host>/", or FAILURE.
const HOSTS = [
  // ASCII: lower-cased, whatever the labels hold.
  ['APP.Velmo.TEST', 'app.velmo.test'],
  ['ab--c.example', 'ab--c.example'],
  ['-x-.example', '-x-.example'],
  ['a..b.', 'a..b.'],
  // Persian with and without its zero-width non-joiner, and Arabic.
  ['\u0646\u0627\u0645\u0647\u200c\u0627\u06cc.example', 'xn--mgba3gch31f060k.example'],
  ['\u0646\u0627\u0645\u0647\u0627\u06cc.example', 'xn--mgba3gch31f.example'],
  ['\u0645\u062b\u0627\u0644.\u0625\u062e\u062a\u0628\u0627\u0631', 'xn--mgbh0fb.xn--kgbechtv'],
  ['\u0627\u0031.example', 'xn--1-ymc.example'],
  ['\u0031\u0627.example', FAILURE],
  // Sinhala with its zero-width joiner after the virama; a joiner where no script needs it.
  ['\u0dc1\u0dca\u200d\u0dbb\u0dd3.example', 'xn--10cl1a0b660p.example'],
  ['a\u200cb.example', FAILURE],
  // Greek final sigma, German sharp s, small and capital.
  ['\u03b2\u03cc\u03bb\u03bf\u03c2.gr', 'xn--nxasmm1c.gr'],
  ['\u0392\u038c\u039b\u039f\u03a3.gr', 'xn--nxasmq6b.gr'],
  ['fa\u00df.de', 'xn--fa-hia.de'],
  ['FA\u1e9e.de', 'xn--fa-hia.de'],
  ['stra\u00dfe.de', 'xn--strae-oqa.de'],
  // Look-alikes of the service's hosts: Cyrillic o, Greek omicron, joiners, a dot leader; and
  // spellings of the host itself (full-width letters, a soft hyphen).
  ['app.velm\u043e.test', 'app.xn--velm-85d.test'],
  ['app.velm\u03bf.test', 'app.xn--velm-3nd.test'],
  ['app.vel\u200dmo.test', FAILURE],
  ['app.vel\u200cmo.test', FAILURE],
  ['app.velmo\u2024test', FAILURE],
  ['app.\uff56\uff45\uff4c\uff4d\uff4f.test', 'app.velmo.test'],
  ['app.vel\u00admo.test', 'app.velmo.test'],
  ['app.velmo.test\u3002evil.example', 'app.velmo.test.evil.example'],
  // Long labels and names: no DNS length check.
  [`${LONG}.example`, `${LONG}.example`],
  [`${LONG}.\u00e9`, `${LONG}.xn--9ca`],
  [`${LONG_E}.example`, `xn--9ca${'a'.repeat(63)}.example`],
  [`${LONG}.${LONG}.${LONG}.${LONG}.\u00e9`, `${LONG}.${LONG}.${LONG}.${LONG}.xn--9ca`],
  // "xn--" labels: kept in an ASCII host, checked beside a non-ASCII label.
  ['xn--ls8h.la', 'xn--ls8h.la'],
  ['xn--pokxncvks', 'xn--pokxncvks'],
  ['a.b.c.xn--pokxncvks', 'a.b.c.xn--pokxncvks'],
  ['10.0.0.xn--pokxncvks', '10.0.0.xn--pokxncvks'],
  ['xn--', 'xn--'],
  ['xn--a.xn--nxa', 'xn--a.xn--nxa'],
  ['xn--8i7caa.example', 'xn--8i7caa.example'],
  ['xn--xn---jqa.example', 'xn--xn---jqa.example'],
  ['xn--pokxncvks.\u00e9', FAILURE],
  ['xn--a.\u03b2', FAILURE],
  ['xn--8i7caa.\u00e9', FAILURE],
  ['xn--xn---jqa.\u00e9', FAILURE],
  ['xn--fa-hia.\u00e9', 'xn--fa-hia.xn--9ca'],
  ['\uff58\uff4e--n3h.net', 'xn--n3h.net'],
  // Symbols that UTS #46 allows, also beside a deviation character; an emoji of Unicode 15.
  ['\u2603.net', 'xn--n3h.net'],
  ['\u2603\u00df.example', 'xn--zca921q.example'],
  ['\u{1fae8}.example', 'xn--929h.example'],
];

// Where the engine's reading differs from the URL Standard's, as measured with the engine this
// suite runs against: host, then the engine's hostname or FAILURE.
const ENGINE_DIFFERENCES = [
  // Its ICU tables map capital sharp s to "ss", as Unicode did before 15.1.
  ['FA\u1e9e.de', 'fass.de'],
  // It still checks the "xn--" labels of ASCII hosts, as the URL Standard once did.
  ['xn--pokxncvks', FAILURE],
  ['a.b.c.xn--pokxncvks', FAILURE],
  ['10.0.0.xn--pokxncvks', FAILURE],
  ['xn--', FAILURE],
  ['xn--a.xn--nxa', FAILURE],
  ['xn--8i7caa.example', FAILURE],
  // Beside a non-ASCII label it lets an A-label that decodes to another "xn--" label through.
  ['xn--xn---jqa.\u00e9', 'xn--xn---jqa.xn--9ca'],
];

function shellHostnames(urls) {
  const probe = process.env.VELMO_E2E_URL_PROBE;
  assert.ok(probe, 'VELMO_E2E_URL_PROBE is not set: run the end-to-end tests through ctest');
  const run = spawnSync(probe, {input: urls.map((u) => JSON.stringify(u)).join('\n') + '\n',
                                encoding: 'utf8', timeout: 20000});
  assert.equal(run.status, 0, run.stderr);
  return run.stdout.trim().split('\n').map((line) => {
    const answer = JSON.parse(line);
    return 'failure' in answer ? FAILURE : answer.hostname;
  });
}

async function engineHostnames(urls) {
  group.server.setScenario('app.velmo.test', `e2e.run(() => {
    const urls = ${JSON.stringify(urls)};
    e2e.report('hostnames', urls.map((url) => {
      try {
        return new URL(url).hostname;
      } catch (error) {
        return null;
      }
    }));
  });`);
  const shell = startShell('main');
  const report = await group.server.waitForReport({kind: 'hostnames', host: 'app.velmo.test'});
  await shell.close();
  return report.data;
}

describe('URL hosts', () => {
  it('are read by the shell as the URL Standard reads them, and by the engine the same way ' +
     'except for its listed differences', async () => {
    const urls = HOSTS.map(([host]) => `https://${host}/`);
    const shell = shellHostnames(urls);
    const engine = await engineHostnames(urls);
    assert.equal(shell.length, HOSTS.length);
    assert.equal(engine.length, HOSTS.length);

    const shellWrong = HOSTS.flatMap(([host, standard], i) =>
      shell[i] === standard ? [] : [[host, shell[i], standard]]);
    assert.deepEqual(shellWrong, [], 'shell hostname differs from the standard (host, shell, standard)');

    const engineDifferences = HOSTS.flatMap(([host, standard], i) =>
      engine[i] === standard ? [] : [[host, engine[i]]]);
    assert.deepEqual(engineDifferences, ENGINE_DIFFERENCES,
                     'engine hostnames that differ from the standard (host, engine)');
  });
});
