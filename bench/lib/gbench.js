'use strict';
// Runs a Google Benchmark executable and returns the medians of its repetitions by name.

const {execFile} = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

function run(binary, {filter = '.', repetitions = 5, minTime = 0.1, env = process.env} = {}) {
  const out = path.join(process.env.VELMO_E2E_TMP || '/tmp', `gbench-${path.basename(binary)}.json`);
  const args = [`--benchmark_filter=${filter}`, `--benchmark_repetitions=${repetitions}`,
                `--benchmark_min_time=${minTime}`, '--benchmark_report_aggregates_only=true',
                `--benchmark_out=${out}`, '--benchmark_out_format=json'];
  return new Promise((resolve, reject) => {
    execFile(binary, args, {env, maxBuffer: 16 << 20, timeout: 120000}, (error, stdout, stderr) => {
      if (error) {
        reject(new Error(`${binary}: ${error.message}\n${stderr}`));
        return;
      }
      const report = JSON.parse(fs.readFileSync(out, 'utf8'));
      const medians = new Map();
      for (const b of report.benchmarks) {
        if (b.aggregate_name === 'median') {
          medians.set(b.run_name, b);
        }
      }
      resolve({context: report.context, medians});
    });
  });
}

// A benchmark's median time in seconds.
function seconds(entry) {
  const scale = {ns: 1e-9, us: 1e-6, ms: 1e-3, s: 1}[entry.time_unit];
  return entry.real_time * scale;
}

module.exports = {run, seconds};
