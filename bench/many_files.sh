#!/usr/bin/env bash
# Extraction of many files in one folder against the same number spread over 200 folders: the
# emulated file system's lookups should cost the same either way.
# Usage: bench/many_files.sh [COUNT...]   (default 5000 20000; MSK=path/to/msk, REPEAT=n,
#        BENCH_DIR=scratch folder)
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
MSK="${MSK:-$ROOT/build/bin/msk}"
REPEAT="${REPEAT:-3}"
FOLDERS=200
WORK="$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/msk-many-XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
[ $# -gt 0 ] || set -- 5000 20000

command -v /usr/bin/time >/dev/null || { echo "bench: /usr/bin/time is missing (scripts/install-deps.sh time)" >&2; exit 2; }
[ -x "$MSK" ] || { echo "bench: $MSK is missing (make build)" >&2; exit 2; }

# make_tree DIR COUNT SPREAD: COUNT empty files below DIR/APP, in one folder or in $FOLDERS.
make_tree() {
  python3 - "$1" "$2" "$3" "$FOLDERS" <<'PY'
import os, sys
root, count, spread, folders = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "spread", int(sys.argv[4])
for i in range(count):
    folder = os.path.join(root, "APP", "dir%03d" % (i % folders) if spread else "")
    os.makedirs(folder, exist_ok=True)
    open(os.path.join(folder, "file%05d.txt" % i), "w").close()
PY
}

# best_extract PKG: the best wall time of REPEAT extractions into a fresh folder.
best_extract() {
  local best=""
  for _ in $(seq "$REPEAT"); do
    rm -rf "$WORK/out"; mkdir "$WORK/out"
    /usr/bin/time -f "%e" -o "$WORK/time" "$MSK" extract -C "$WORK/out" "$1" >/dev/null
    local wall; wall=$(cat "$WORK/time")
    if [ -z "$best" ] || awk -v a="$wall" -v b="$best" 'BEGIN { exit !(a < b) }'; then best="$wall"; fi
  done
  rm -rf "$WORK/out"
  echo "$best"
}

printf '%-8s %16s %18s %7s\n' files "one folder s" "$FOLDERS folders s" ratio
for count in "$@"; do
  for layout in one spread; do
    rm -rf "$WORK/tree"
    make_tree "$WORK/tree" "$count" "$layout"
    "$MSK" create -o "$WORK/$layout.msk" "$WORK/tree" >/dev/null
  done
  one=$(best_extract "$WORK/one.msk")
  spread=$(best_extract "$WORK/spread.msk")
  printf '%-8s %16s %18s %7s\n' "$count" "$one" "$spread" "$(awk -v a="$one" -v b="$spread" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
done
