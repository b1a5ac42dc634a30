#!/usr/bin/env bash
# Runs each fuzz target for a bounded time with a fixed seed, starting from the
# committed seed corpus; fails on any finding (crash, broken invariant, leak,
# timeout, out-of-memory). Build them first: cmake --workflow --preset fuzz
# Usage: fuzz/run-fuzzers.sh [seconds per target, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
secs="${1:-60}"
bin=build/fuzz/fuzz
work=build/fuzz/run
rm -rf "$work"
mkdir -p "$work/artifacts"
status=0
for target in translate config args jsonl xml; do
  # New inputs go to the work folder; the committed corpus is only read.
  mkdir -p "$work/$target"
  log="$work/$target.log"
  extra=()
  # Long enough for a field to reach its limit of 9999 characters.
  if [ "$target" = translate ] || [ "$target" = jsonl ]; then extra=(-max_len=20000); fi
  if "$bin/fuzz_$target" -seed=1 -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 \
       -error_exitcode=77 -timeout_exitcode=78 -print_final_stats=1 "${extra[@]}" \
       -artifact_prefix="$work/artifacts/$target-" "$work/$target" "fuzz/corpus/$target" \
       >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz: fuzz_$target: $runs executions in $secs s, no finding"
  else
    echo "fuzz: fuzz_$target FAILED (log: $log); its end:"
    tail -n 60 "$log"
    ls -l "$work/artifacts"
    status=1
  fi
done
exit "$status"
