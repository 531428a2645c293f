'use strict';
// The results as one Markdown table, followed by the machine it was measured on.

const fs = require('node:fs');
const os = require('node:os');
const {execFileSync} = require('node:child_process');

const mib = (bytes) => `${(bytes / (1 << 20)).toFixed(1)} MiB`;
const rate = (bytesPerSecond) => bytesPerSecond >= 1 << 30 ?
  `${(bytesPerSecond / (1 << 30)).toFixed(2)} GiB/s` : `${(bytesPerSecond / (1 << 20)).toFixed(0)} MiB/s`;
const ms = (value) => Number.isFinite(value) ? `${value.toFixed(value < 10 ? 2 : 0)} ms` : 'n/a';
const us = (seconds) => `${(seconds * 1e6).toFixed(0)} µs`;
const percent = (ratio) => Number.isFinite(ratio) ? `${(ratio * 100).toFixed(0)} %` : 'n/a';
const size = (bytes) => bytes >= 1 << 20 ? `${(bytes >> 20)} MiB` : `${bytes >> 10} KiB`;

function render(rows) {
  const header = ['Measure', 'Shell', 'Reference', 'Shell ÷ reference', 'Aim'];
  const lines = [`| ${header.join(' | ')} |`, `|${header.map(() => '---').join('|')}|`];
  for (const row of rows) {
    lines.push(`| ${[row.what, row.shell, row.reference ?? '—', row.ratio ?? '—', row.aim ?? '']
      .join(' | ')} |`);
  }
  return lines.join('\n');
}

// The installed version of a Debian package, or 'unknown'.
function packageVersion(name) {
  try {
    return execFileSync('dpkg-query', ['-W', '-f=${Version}', name],
                        {stdio: ['ignore', 'pipe', 'ignore']}).toString().trim() || 'unknown';
  } catch {
    return 'unknown';  // not a Debian system, or not installed
  }
}

const webkitVersion = () => packageVersion('libwebkit2gtk-4.1-0');
const chromiumVersion = () => `Chromium ${packageVersion('chromium')}`;

function machine() {
  const cpuinfo = fs.readFileSync('/proc/cpuinfo', 'utf8');
  const model = (cpuinfo.match(/^model name\s*:\s*(.*)$/m) || [])[1] || 'unknown';
  const memKb = Number((fs.readFileSync('/proc/meminfo', 'utf8').match(/^MemTotal:\s+(\d+)/m) ||
                       [])[1]);
  const webkit = webkitVersion();
  // The CPUs the run may use (fewer than the machine's when pinned with taskset) and the
  // machine's load, other users' work included, as the run ends.
  const cpus = (fs.readFileSync('/proc/self/status', 'utf8')
    .match(/^Cpus_allowed_list:\s*(.*)$/m) || [])[1] || 'unknown';
  const load = os.loadavg().map((l) => l.toFixed(1)).join(', ');
  return [`- nproc: ${execFileSync('nproc').toString().trim()} (CPUs ${cpus} of ` +
          `${os.cpus().length})`, `- load average at the end (1, 5, 15 min): ${load}`,
          `- CPU: ${model}`, `- kernel: ${os.release()}`,
          `- memory: ${(memKb / (1 << 20)).toFixed(1)} GiB`, `- WebKitGTK: ${webkit}`,
          `- ${chromiumVersion()}`].join('\n');
}

module.exports = {render, machine, mib, rate, ms, us, percent, size, webkitVersion,
                  chromiumVersion};
