#!/usr/bin/env bash
# Times msk-updater on devices whose registry.reg is large: many values in one key, many sibling
# keys, one deep key. "load" ends at a malformed last line (the whole file read, then refused);
# "run" installs the example package and writes the file back when the updater deletes
# HKEY_CURRENT_USER\OEM\ShellEx.
# Usage: bench/registry.sh [VALUES [KEYS [DEPTH]]]   (defaults 160000 80000 512)
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BIN="${BIN:-$ROOT/build/bin}"
VALUES="${1:-160000}"
KEYS="${2:-80000}"
DEPTH="${3:-512}"
WORK="$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/msk-registry-bench-XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

for tool in /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing" >&2; exit 2; }
done
"$BIN/msk" create -o "$WORK/QAVApp.msk" "$ROOT/examples/package" >/dev/null

# device NAME SHAPE COUNT TAIL: a copy of the example device whose registry gets one large part.
device() {
  local dir="$WORK/$1"
  cp -R "$ROOT/examples/device" "$dir"
  cp "$WORK/QAVApp.msk" "$dir/fs/SDMMC/QAVApp.msk"
  python3 - "$dir/registry.reg" "$2" "$3" "$4" <<'PY'
import sys
path, shape, count, tail = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
with open(path, "a") as out:
    if shape == "values":
        out.write("\n[HKEY_LOCAL_MACHINE\\Wide]\n")
        out.writelines('"v%d"=dword:%08x\n' % (n, n) for n in range(count))
    elif shape == "keys":
        out.writelines('\n[HKEY_LOCAL_MACHINE\\Wide\\k%d]\n"v"="%d"\n' % (n, n) for n in range(count))
    else:
        out.write("\n[HKEY_LOCAL_MACHINE" + "\\k" * count + "]\n\"v\"=dword:00000001\n")
    if tail == "bad":
        out.write("not a value\n")
PY
  echo "$dir"
}

# measure LABEL COMMAND...: wall time and peak memory of one run, and its exit status.
measure() {
  local label="$1"; shift
  local status=0
  /usr/bin/time -f "%e %M" -o "$WORK/time" "$@" >/dev/null 2>"$WORK/stderr" || status=$?
  read -r wall kib < <(tail -n 1 "$WORK/time")
  printf '%-28s %8s s %8s KiB  exit %s\n' "$label" "$wall" "$kib" "$status"
}

for shape in values keys deep; do
  case $shape in values) count=$VALUES ;; keys) count=$KEYS ;; deep) count=$DEPTH ;; esac
  dir="$(device "$shape-load" "$shape" "$count" bad)"
  measure "$shape $count load" "$BIN/msk-updater" --device "$dir" --press ok --timeout 600
  dir="$(device "$shape-run" "$shape" "$count" good)"
  measure "$shape $count run" "$BIN/msk-updater" --device "$dir" --press ok --timeout 600
done
