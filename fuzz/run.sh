#!/usr/bin/env bash
# Runs every fuzz target (or the ones named) for SECONDS each over its seeds and what earlier
# runs found, and fails on the first finding. Usage: fuzz/run.sh BUILD_DIR SECONDS [TARGET...]
set -euo pipefail

build=${1:?build directory}
seconds=${2:?seconds per target}
shift 2
here=$(cd "$(dirname "$0")" && pwd)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(url base64 installer_name signature public_key channel json_body download_name)
fi

# Any sanitizer report ends the run with a non-zero status; leaks count as findings.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

status=0
for target in "${targets[@]}"; do
  binary="$build/fuzz/fuzz_$target"
  seeds="$here/corpus/$target"
  # New inputs go to the build tree; the committed seeds are only read.
  work="$build/fuzz-work/$target"
  mkdir -p "$work/corpus" "$work/artifacts"
  log="$work/last-run.log"
  start=$(date +%s)
  if "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "$work/corpus" "$seeds" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
    echo "fuzz $target: ${runs:-?} runs in $(($(date +%s) - start)) s, $cov, no finding"
  else
    echo "fuzz $target: FINDING (log: $log)" >&2
    grep -E 'property broken|ERROR: |SUMMARY: |runtime error|Test unit written' "$log" >&2 || \
      tail -n 30 "$log" >&2
    status=1
  fi
done
exit $status
