#!/usr/bin/env bash
# Runs each fuzz target for SECONDS on its own corpus, seeded with packages from the writer or
# with small registry files.
# Usage: scripts/fuzz.sh BUILD_DIR SECONDS   (BUILD_DIR configured with -DMSK_FUZZ=ON and built)
# Fails when a target finds a crash, a sanitizer report, a hang or a leak; the input that did it
# is kept in BUILD_DIR/fuzz/artifacts.
set -euo pipefail

usage="usage: scripts/fuzz.sh BUILD_DIR SECONDS"
build=${1:?$usage}
seconds=${2:?$usage}
bin=$build/bin
work=$build/fuzz
targets=(fuzz_reader fuzz_extract fuzz_registry fuzz_decoder)

for program in fuzz_seeds fuzz_check_image "${targets[@]}"; do
  [ -x "$bin/$program" ] || { echo "fuzz: $bin/$program is missing; build $build first" >&2; exit 2; }
done

rm -rf "$work/seeds" "$work/tmp"
mkdir -p "$work/seeds" "$work/tmp" "$work/artifacts"
"$bin/fuzz_seeds" "$work/seeds"
# The package mutator starts from the seeds: it must read and write them without a change.
TMPDIR=$work/tmp "$bin/fuzz_check_image" "$work/seeds/package"/*.msk

status=0
# The package targets take inputs of up to 1 MiB, enough for files of many blocks; a registry
# file of 64 KiB holds thousands of keys and values.
# The decoder's seeds are streams kept in the repository; the others are made by fuzz_seeds.
seeds_of() {
  case $1 in
    fuzz_registry) echo "$work/seeds/registry" ;;
    fuzz_decoder) echo "$(dirname "$0")/../fuzz/seeds/decoder" ;;
    *) echo "$work/seeds/package" ;;
  esac
}
max_len_of() {
  case $1 in
    fuzz_registry) echo 65536 ;;
    fuzz_decoder) echo 16384 ;;
    *) echo 1048576 ;;
  esac
}

for target in "${targets[@]}"; do
  corpus=$work/corpus/$target
  mkdir -p "$corpus"
  echo "== $target for ${seconds}s"
  # Each target's temporary device lies below TMPDIR, removed when the run ends.
  if TMPDIR=$work/tmp "$bin/$target" -max_total_time="$seconds" -max_len="$(max_len_of "$target")" \
       -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$work/artifacts/$target-" -print_final_stats=1 \
       "$corpus" "$(seeds_of "$target")" >"$work/$target.log" 2>&1; then
    grep -E '^stat::number_of_executed_units' "$work/$target.log" || true
  else
    echo "fuzz: $target failed; log $work/$target.log, inputs in $work/artifacts" >&2
    tail -n 40 "$work/$target.log" >&2
    status=1
  fi
done
rm -rf "$work/tmp"
exit $status
