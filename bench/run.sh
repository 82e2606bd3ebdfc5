#!/usr/bin/env bash
# Compares msk with zip/unzip and tar with pigz on the same generated tree, at full size and
# 10 times smaller: wall time (best of REPEAT runs), peak memory and package size.
# Usage: bench/run.sh   (MSK=path/to/msk, REPEAT=n, BENCH_DIR=scratch folder)
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
MSK="${MSK:-$ROOT/build/bin/msk}"
REPEAT="${REPEAT:-3}"
WORK="$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/msk-bench-XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

for tool in zip unzip pigz tar /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/install-deps.sh zip unzip pigz time)" >&2; exit 2; }
done
[ -x "$MSK" ] || { echo "bench: $MSK is missing (make build)" >&2; exit 2; }

# measure NAME CLEAN COMMAND...: runs COMMAND REPEAT times (CLEAN before each), keeps the best
# wall time and the peak memory of that run in $WORK/NAME.
measure() {
  local name="$1" clean="$2"; shift 2
  local best="" memory=""
  for _ in $(seq "$REPEAT"); do
    eval "$clean"
    /usr/bin/time -f "%e %M" -o "$WORK/time" "$@" >/dev/null
    read -r wall kib < "$WORK/time"
    if [ -z "$best" ] || awk -v a="$wall" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best="$wall"; memory="$kib"
    fi
  done
  echo "$best $memory" > "$WORK/$name"
}

wall() { cut -d' ' -f1 "$WORK/$1"; }
mib() { awk '{ printf "%.1f", $2 / 1024 }' "$WORK/$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
mb() { awk -v n="$(stat -c %s "$1")" 'BEGIN { printf "%.1f", n / 1e6 }'; }
verdict() { awk -v a="$1" -v t="$2" 'BEGIN { print (a <= t ? "met" : "MISSED") }'; }

run_scale() {
  local scale="$1" tree="$WORK/tree"
  rm -rf "$tree" "$WORK"/pkg.*
  python3 "$ROOT/bench/gen_tree.py" "$tree" --scale "$scale"
  local files folders bytes
  files=$(find "$tree" -type f | wc -l)
  folders=$(find "$tree" -mindepth 1 -type d | wc -l)
  bytes=$(du -sb "$tree" | cut -f1)
  printf '\nscale %s: %d files, %d folders, %.1f MB\n' "$scale" "$files" "$folders" "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')"

  measure create.msk "rm -f $WORK/pkg.msk" "$MSK" create -o "$WORK/pkg.msk" "$tree"
  measure create.zip "rm -f $WORK/pkg.zip" sh -c "cd '$tree' && zip -r -9 -q '$WORK/pkg.zip' ."
  measure create.tgz "rm -f $WORK/pkg.tgz" tar -I "pigz -9" -cf "$WORK/pkg.tgz" -C "$tree" .
  measure extract.msk "rm -rf $WORK/out; mkdir $WORK/out" "$MSK" extract -C "$WORK/out" "$WORK/pkg.msk"
  measure extract.zip "rm -rf $WORK/out; mkdir $WORK/out" unzip -q "$WORK/pkg.zip" -d "$WORK/out"
  measure extract.tgz "rm -rf $WORK/out; mkdir $WORK/out" tar -I pigz -xf "$WORK/pkg.tgz" -C "$WORK/out"
  measure test.msk ":" "$MSK" test "$WORK/pkg.msk"
  measure test.zip ":" unzip -tq "$WORK/pkg.zip"
  rm -rf "$WORK/out"

  printf '%-8s %-14s %9s %10s %9s\n' operation tool "wall s" "peak MiB" "size MB"
  printf '%-8s %-14s %9s %10s %9s\n' create msk "$(wall create.msk)" "$(mib create.msk)" "$(mb "$WORK/pkg.msk")"
  printf '%-8s %-14s %9s %10s %9s\n' create "zip -r -9" "$(wall create.zip)" "$(mib create.zip)" "$(mb "$WORK/pkg.zip")"
  printf '%-8s %-14s %9s %10s %9s\n' create "tar + pigz -9" "$(wall create.tgz)" "$(mib create.tgz)" "$(mb "$WORK/pkg.tgz")"
  printf '%-8s %-14s %9s %10s\n' extract msk "$(wall extract.msk)" "$(mib extract.msk)"
  printf '%-8s %-14s %9s %10s\n' extract unzip "$(wall extract.zip)" "$(mib extract.zip)"
  printf '%-8s %-14s %9s %10s\n' extract "tar + pigz" "$(wall extract.tgz)" "$(mib extract.tgz)"
  printf '%-8s %-14s %9s %10s\n' test msk "$(wall test.msk)" "$(mib test.msk)"
  printf '%-8s %-14s %9s %10s\n' test "unzip -t" "$(wall test.zip)" "$(mib test.zip)"

  local r
  printf '%-36s %7s %8s  %s\n' target ratio limit result
  r=$(ratio "$(wall create.msk)" "$(wall create.zip)")
  printf '%-36s %7s %8s  %s\n' "create time msk / zip -9" "$r" "0.25" "$(verdict "$r" 0.25)"
  r=$(ratio "$(stat -c %s "$WORK/pkg.msk")" "$(stat -c %s "$WORK/pkg.zip")")
  printf '%-36s %7s %8s  %s\n' "package size msk / zip -9" "$r" "1.15" "$(verdict "$r" 1.15)"
  r=$(ratio "$(wall extract.msk)" "$(wall extract.zip)")
  printf '%-36s %7s %8s  %s\n' "extract time msk / unzip" "$r" "1.00" "$(verdict "$r" 1.0)"
  r=$(ratio "$(wall test.msk)" "$(wall test.zip)")
  printf '%-36s %7s %8s  %s\n' "test time msk / unzip -t" "$r" "1.00" "$(verdict "$r" 1.0)"
  r=$(mib extract.msk)
  printf '%-36s %7s %8s  %s\n' "extract peak memory (MiB)" "$r" "8" "$(verdict "$r" 8)"
  r=$(mib test.msk)
  printf '%-36s %7s %8s  %s\n' "test peak memory (MiB)" "$r" "8" "$(verdict "$r" 8)"
}

echo "msk benchmark: $(nproc) cores, best of $REPEAT runs"
run_scale 1
run_scale 0.1
