#!/usr/bin/env bash
# Runs each fuzz target for SECONDS on its own corpus, seeded with packages from the writer.
# Usage: scripts/fuzz.sh BUILD_DIR SECONDS   (BUILD_DIR configured with -DMSK_FUZZ=ON and built)
# Fails when a target finds a crash, a sanitizer report, a hang or a leak; the input that did it
# is kept in BUILD_DIR/fuzz/artifacts.
set -euo pipefail

usage="usage: scripts/fuzz.sh BUILD_DIR SECONDS"
build=${1:?$usage}
seconds=${2:?$usage}
bin=$build/bin
work=$build/fuzz
targets=(fuzz_reader fuzz_extract fuzz_decoder)

for program in fuzz_seeds "${targets[@]}"; do
  [ -x "$bin/$program" ] || { echo "fuzz: $bin/$program is missing; build $build first" >&2; exit 2; }
done

rm -rf "$work/seeds" "$work/tmp"
mkdir -p "$work/seeds" "$work/tmp" "$work/artifacts"
"$bin/fuzz_seeds" "$work/seeds"

status=0
for target in "${targets[@]}"; do
  corpus=$work/corpus/$target
  mkdir -p "$corpus"
  echo "== $target for ${seconds}s"
  # Each target's temporary device lies below TMPDIR, removed when the run ends.
  if TMPDIR=$work/tmp "$bin/$target" -max_total_time="$seconds" -max_len=16384 -timeout=10 \
       -rss_limit_mb=2048 -artifact_prefix="$work/artifacts/$target-" -print_final_stats=1 \
       "$corpus" "$work/seeds" "$(dirname "$0")/../fuzz/seeds" >"$work/$target.log" 2>&1; then
    grep -E '^stat::number_of_executed_units' "$work/$target.log" || true
  else
    echo "fuzz: $target failed; log $work/$target.log, inputs in $work/artifacts" >&2
    tail -n 40 "$work/$target.log" >&2
    status=1
  fi
done
rm -rf "$work/tmp"
exit $status
