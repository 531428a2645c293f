'use strict';
// The shell's own messages in the user's display language: Persian, titled «کیف‌پول», where the
// prefix's user language is Persian (Wine takes it from the Unix locale), English, titled
// Velmo-wallet, otherwise; for each box the program can show.

const assert = require('node:assert/strict');
const {it} = require('node:test');
const {useGroup, wine} = require('./harness');
const {dismissMessageBox} = require('./harness/outcomes');

const group = useGroup();
const PERSIAN_TITLE = '\u06A9\u06CC\u0641\u200C\u067E\u0648\u0644';
// Kept as one left-to-right run inside a Persian sentence.
const isolated = (run) => `\u2066${run}\u2069`;
const ADDRESS = 'https://developer.microsoft.com/microsoft-edge/webview2/';

const BOXES = [
  {name: 'a missing runtime', options: {runtime: false},
   english: [/This program needs the Microsoft Edge WebView2 Runtime/,
             /Details: .*WebView2/],
   persian: ['این برنامه به Microsoft Edge WebView2 Runtime نیاز دارد', isolated(ADDRESS),
             'جزئیات: \u2066']},
  {name: 'a runtime older than it needs', options: {runtime: 'older'},
   english: [/Runtime 122\.0\.2365\.46 or newer; the runtime on this computer is 121\.0\.2277\.128/],
   persian: [`نسخهٔ ${isolated('122.0.2365.46')} یا تازه‌تر`,
             `نسخهٔ این رایانه ${isolated('121.0.2277.128')} است`, isolated(ADDRESS)]},
  {name: 'a browser process that exits', options: {},
   after: async (program) => {
     await program.ready();
     await program.send({op: 'process_failed', kind: 'browser_process_exited'});
   },
   english: [/stopped unexpectedly/, /Details: the WebView2 browser process exited/],
   persian: ['موتور مرورگر', 'ناگهان از کار افتاد',
             `جزئیات: ${isolated('the WebView2 browser process exited')}`]},
];

for (const box of BOXES) {
  it(`says it in Persian, titled with the Persian name, on ${box.name} where the user's ` +
     'language is Persian', async () => {
    const program = group.start({...box.options, env: {...box.options.env,
                                                         ...wine.persianLocale()}});
    await box.after?.(program);
    await dismissMessageBox(program, {title: PERSIAN_TITLE});
    assert.deepEqual(await program.waitForExit(20000), {code: 1, signal: null}, program.stderr);
    for (const part of box.persian) {
      assert.ok(program.stderr.includes(part), `${part}\nin:\n${program.stderr}`);
    }
    // Every line of the message reads right to left from its start.
    const lines = program.stderr.split(/\r?\n/).filter((line) => /[\u0600-\u06FF]/.test(line));
    assert.ok(lines.length > 0, program.stderr);
    for (const line of lines) {
      assert.ok(line.startsWith('\u200f'), `a right-to-left mark first: ${line}`);
    }
    assert.doesNotMatch(program.stderr, /This program|Details:|stopped unexpectedly/);
  });

  it(`says it in English, titled Velmo-wallet, on ${box.name} otherwise`, async () => {
    const program = group.start({...box.options, env: {...box.options.env, LANG: 'C.UTF-8',
                                                         LC_ALL: undefined,
                                                         LC_MESSAGES: undefined}});
    await box.after?.(program);
    await dismissMessageBox(program);
    assert.deepEqual(await program.waitForExit(20000), {code: 1, signal: null}, program.stderr);
    for (const part of box.english) {
      assert.match(program.stderr, part);
    }
    assert.doesNotMatch(program.stderr, /[\u0600-\u06FF\u200f]/, 'no Persian');
  });
}
