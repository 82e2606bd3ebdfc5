#!/usr/bin/env bash
# Prints the line that ends `make test`: the tests passed under each build (from each build's
# last ctest log) and the fuzz executions (from the logs of scripts/fuzz.sh). Fails, printing
# why, when a build's last run did not pass every test or a fuzzer left a finding, so that the
# line is never shown for a failed run.
# Usage: scripts/test-summary.sh FUZZ_DIR BUILD_DIR...
set -euo pipefail

usage="usage: scripts/test-summary.sh FUZZ_DIR BUILD_DIR..."
fuzz=${1:?$usage}
shift
[ $# -gt 0 ] || { echo "$usage" >&2; exit 2; }

counts=()
for build in "$@"; do
  log=$build/Testing/Temporary/LastTest.log
  [ -f "$log" ] || { echo "test-summary: $log is missing; run ctest in $build first" >&2; exit 1; }
  run=$(grep -cE '^[0-9]+/[0-9]+ Testing: ' "$log" || true)
  # A test judged by its output says "Test Pass Reason:" instead of "Test Passed.".
  passed=$(grep -cE '^Test Pass(ed\.| Reason:)$' "$log" || true)
  if [ "$run" -eq 0 ] || [ "$passed" -ne "$run" ]; then
    echo "test-summary: $build: $passed of $run tests passed" >&2
    exit 1
  fi
  counts+=("$passed")
done

if [ "$(printf '%s\n' "${counts[@]}" | sort -u | wc -l)" -eq 1 ]; then
  tests="${counts[0]} passed under each build"
else
  tests=""
  for i in "${!counts[@]}"; do
    tests+="${tests:+, }${counts[$i]} passed in $(basename "${@:$((i + 1)):1}")"
  done
fi

shopt -s nullglob
logs=("$fuzz"/*.log)
findings=("$fuzz"/artifacts/*)
if [ ${#findings[@]} -gt 0 ]; then
  echo "test-summary: fuzz finding left in ${findings[0]}" >&2
  exit 1
fi
if [ ${#logs[@]} -eq 0 ]; then
  echo "ctest: $tests; fuzz: not run"
  exit 0
fi
executions=$(awk '/^stat::number_of_executed_units:/ { total += $NF } END { print total + 0 }' "${logs[@]}")
echo "ctest: $tests; fuzz: $executions executions, no finding"
