#!/usr/bin/env bash
# Compares msk with the best peers on the same generated trees: extract and the updater's install
# phase against bsdtar extracting a zip of the tree and against the tree's write floor (its files
# written and nothing else, bench/write_floor.c), test against pigz -dc of a .tar.gz of it, create
# against tar with pigz -9 (and, for many tiny files, against bsdtar making a zip -9), the
# package's size against zip -9's, and the peak memory of each msk verb and of the updater. The
# shapes: the application tree at 35 MB and at 212 MB, 50,000 files of 1 to 200 bytes, and one
# file of 1.1 GB. Wall time and peak memory are the medians of REPEAT runs, with the page cache
# warm and nothing of the runs before still to be written back, so that one run slowed or sped by
# the other work of a shared machine moves nothing; the runs take turns, a round of every command
# at a time, so that a machine that slows down or speeds up meanwhile weighs on msk and its peers
# alike. One table per shape, a verdict on every line.
# On the first shape, msk.exe under Wine against msk: test and extract of the same package, create
# of the same tree, with Wine's start (msk.exe --version) told apart; skipped, saying why, without
# Wine or msk.exe. Only there: Wine's file calls make the larger shapes take minutes (extracting
# the 50,000 tiny files takes 100 s).
# Usage: bench/run.sh   (MSK=path/to/msk, UPDATER=path/to/msk-updater, MSK_EXE=path/to/msk.exe,
#                       WINE64=path/to/wine64, REPEAT=n, BENCH_DIR=scratch folder,
#                       SHAPES="0.175 1.06 tiny huge": a number is the tree at that scale)
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
MSK="${MSK:-$ROOT/build/bin/msk}"
UPDATER="${UPDATER:-$ROOT/build/bin/msk-updater}"
MSK_EXE="${MSK_EXE:-$ROOT/build-win32/bin/msk.exe}"
REPEAT="${REPEAT:-3}"
SHAPES="${SHAPES:-0.175 1.06 tiny huge}"
WORK="$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/msk-bench-XXXXXX")"
RUNS="$WORK/runs"
trap 'rm -rf "$WORK"' EXIT

for tool in zip bsdtar pigz tar /usr/bin/time python3 cc; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/install-deps.sh zip pigz time)" >&2; exit 2; }
done
for program in "$MSK" "$UPDATER"; do
  [ -x "$program" ] || { echo "bench: $program is missing (make build)" >&2; exit 2; }
done

FLOOR="$WORK/write_floor"
cc -O2 -o "$FLOOR" "$ROOT/bench/write_floor.c"

# settle: waits until the host has written back what the runs before wrote. A host still writing
# out gigabytes slows whichever program writes next (here a 1.1 GB install took 3.3 s behind
# 2.2 GB not yet written back, 1.8 s after a sync), so each run starts from none.
settle() {
  sync
}

# keep_run NAME WALL KIB: adds a run's wall time and peak memory to $RUNS/NAME.
keep_run() {
  echo "$2 $3" >> "$RUNS/$1"
}

# measure NAME CLEAN COMMAND...: runs COMMAND once, after CLEAN, and keeps the run.
measure() {
  local name="$1" clean="$2"; shift 2
  eval "$clean"
  settle
  local start="$EPOCHREALTIME"
  /usr/bin/time -f "%M" -o "$WORK/time" "$@" >/dev/null
  local wall kib
  wall=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }')
  read -r kib < "$WORK/time"
  keep_run "$name" "$wall" "$kib"
}

# measure_floor NAME: the write floor of the tree, as the program itself times it.
measure_floor() {
  rm -rf "$WORK/out"
  settle
  keep_run "$1" "$("$FLOOR" "$WORK/tree" "$WORK/out")" 0
}

# measure_install NAME: the updater's install phase, from the status "Application Updating ..." to
# the calibrate event of its journal, on a fresh copy of the example device with the package on
# its card; keeps the run with the peak memory of the whole run. The rest of a run is the
# device's own fixed waits, which say nothing of the installation.
measure_install() {
  local name="$1" device="$WORK/device"
  rm -rf "$device" "$WORK/journal"
  cp -R "$ROOT/examples/device" "$device"
  cp "$WORK/pkg.msk" "$device/fs/SDMMC/QAVApp.msk"
  settle
  /usr/bin/time -f "%M" -o "$WORK/time" \
    "$UPDATER" --device "$device" --press ok --timeout 600 --journal "$WORK/journal" >/dev/null 2>&1 </dev/null ||
    { echo "bench: msk-updater failed on the package; journal $WORK/journal" >&2; exit 1; }
  local kib
  read -r kib < "$WORK/time"
  local phase
  phase=$(python3 -c '
import json, sys
events = [json.loads(line) for line in open(sys.argv[1])]
start = next(e["t"] for e in events if e["event"] == "status" and e["text"] == "Application Updating ...")
end = next(e["t"] for e in events if e["event"] == "calibrate")
print("%.3f" % (end - start))' "$WORK/journal")
  rm -rf "$device"
  keep_run "$name" "$phase" "$kib"
}

# wine_ready: whether msk.exe can run under Wine, saying why not. It runs as the Windows tests run
# it: in its build's own Wine prefix (made once, then reused; never the user's), without Wine's
# debugging output or a display.
WINE64="${WINE64:-$(command -v wine64 || echo /usr/lib/wine/wine64)}"
wine_ready() {
  local skipped="msk.exe under Wine against msk: skipped:"
  [ -x "$WINE64" ] || { echo "$skipped $WINE64 is missing (scripts/install-deps.sh --win32)"; return 1; }
  [ -f "$MSK_EXE" ] || { echo "$skipped $MSK_EXE is missing (make win32)"; return 1; }
  export WINEPREFIX="$(cd "$(dirname "$MSK_EXE")/.." && pwd)/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY WAYLAND_DISPLAY
  "$ROOT/tests/win32/run-wine.sh" --prefix "$WINE64" "$WINEPREFIX" >"$WORK/wineprefix.log" 2>&1 ||
    { echo "$skipped its Wine prefix $WINEPREFIX cannot be made ($WORK/wineprefix.log)"; return 1; }
}

# measure_wine: msk.exe's runs of one round, after an unmeasured start that wakes Wine's server, so
# that each run pays the start of a Windows process and not of the server.
measure_wine() {
  "$WINE64" "$MSK_EXE" --version >/dev/null
  measure start.exe ":" "$WINE64" "$MSK_EXE" --version
  measure test.exe ":" "$WINE64" "$MSK_EXE" test "$WORK/pkg.msk"
  measure extract.exe "rm -rf $WORK/out; mkdir $WORK/out" "$WINE64" "$MSK_EXE" extract -C "$WORK/out" "$WORK/pkg.msk"
  measure create.exe "rm -f $WORK/exe.msk*" "$WINE64" "$MSK_EXE" create -o "$WORK/exe.msk" "$WORK/tree"
}

# wine_line WHAT NAME: msk.exe's median time against msk's, the ratio, the ratio less Wine's start,
# and the start's share of msk.exe's time.
wine_line() {
  local exe msk start
  exe="$(wall "$2.exe")" msk="$(wall "$2.msk")" start="$(wall start.exe)"
  printf '%-36s %9s %9s %7s %11s %14s\n' "$1" "$exe" "$msk" "$(ratio "$exe" "$msk")" \
    "$(awk -v e="$exe" -v s="$start" -v m="$msk" 'BEGIN { printf "%.2f", (m > 0 ? (e - s) / m : 0) }')" \
    "$(awk -v e="$exe" -v s="$start" 'BEGIN { printf "%.0f%%", (e > 0 ? 100 * s / e : 0) }')"
}

wine_table() {
  printf '\nmsk.exe under Wine against msk on this shape (Wine'"'"'s start, msk.exe --version: %s s)\n' "$(wall start.exe)"
  printf '%-36s %9s %9s %7s %11s %14s\n' "" msk.exe msk ratio "less start" "start's share"
  wine_line "test s, same package" test
  wine_line "extract s, same package" extract
  wine_line "create s, same tree (zlib's blocks)" create
}

# median NAME COLUMN: the median of one column of the runs kept.
median() { sort -g -k"$2","$2" "$RUNS/$1" | awk -v c="$2" '{ v[NR] = $c } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
wall() { median "$1" 1; }
mib() { awk -v k="$(median "$1" 2)" 'BEGIN { printf "%.1f", k / 1024 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
bytes() { stat -c %s "$1"; }
verdict() { awk -v a="$1" -v t="$2" 'BEGIN { print (a <= t ? "met" : "MISSED") }'; }

# line WHAT MSK PEER VALUE LIMIT: one row of the table; a limit of - gives no verdict.
line() {
  local judged="-"
  [ "$5" = "-" ] || judged="$(verdict "$4" "$5")"
  printf '%-36s %9s %9s %7s %7s  %s\n' "$1" "$2" "$3" "$4" "$5" "$judged"
}
# time_line WHAT NAME PEER LIMIT: msk's median time against the peer's.
time_line() { line "$1" "$(wall "$2")" "$(wall "$3")" "$(ratio "$(wall "$2")" "$(wall "$3")")" "$4"; }

# make_tree SHAPE: the tree of the shape in $WORK/tree, and a line that describes it.
make_tree() {
  local shape="$1" tree="$WORK/tree"
  rm -rf "$tree"
  case "$shape" in
    tiny|huge) python3 "$ROOT/bench/gen_tree.py" "$tree" --shape "$shape" ;;
    *) python3 "$ROOT/bench/gen_tree.py" "$tree" --scale "$shape" ;;
  esac
  local files folders size
  files=$(find "$tree" -type f | wc -l)
  folders=$(find "$tree" -mindepth 1 -type d | wc -l)
  size=$(du -sb "$tree" | cut -f1)
  local label="$shape"
  case "$shape" in tiny|huge) ;; *) label="scale $shape" ;; esac
  printf '\n%s: %d files, %d folders, %.1f MB\n' "$label" "$files" "$folders" "$(awk -v b="$size" 'BEGIN { print b / 1e6 }')"
}

# The limits of each shape: extract against bsdtar, and whether create meets bsdtar's zip too.
extract_limit() { case "$1" in 0.175) echo 0.60 ;; tiny) echo 0.70 ;; *) echo 0.50 ;; esac; }
# The format gives each file a record of 308 bytes and each block a header of 8, more than zip
# gives a small file: the size is told, not judged, where the files are tiny.
size_limit() { case "$1" in tiny) echo - ;; *) echo 1.14 ;; esac; }

# run_shape SHAPE WINE: one table of the shape, and with WINE "yes" msk.exe's.
run_shape() {
  local shape="$1" wine="$2" tree="$WORK/tree"
  rm -rf "$WORK"/pkg.*
  make_tree "$shape"

  # The peers' archives, made once.
  (cd "$tree" && zip -r -9 -q "$WORK/pkg.zip" .)
  tar -I "pigz -9" -cf "$WORK/pkg.tgz" -C "$tree" .

  rm -rf "$RUNS"; mkdir "$RUNS"
  for _ in $(seq "$REPEAT"); do
    measure create.msk "rm -f $WORK/pkg.msk" "$MSK" create -o "$WORK/pkg.msk" "$tree"
    measure create.tgz "rm -f $WORK/new.tgz" tar -I "pigz -9" -cf "$WORK/new.tgz" -C "$tree" .
    if [ "$shape" = tiny ]; then
      measure create.zip "rm -f $WORK/new.zip" bsdtar -cf "$WORK/new.zip" --format zip \
        --options zip:compression-level=9 -C "$tree" .
    fi
    measure extract.msk "rm -rf $WORK/out; mkdir $WORK/out" "$MSK" extract -C "$WORK/out" "$WORK/pkg.msk"
    measure extract.zip "rm -rf $WORK/out; mkdir $WORK/out" bsdtar -xf "$WORK/pkg.zip" -C "$WORK/out"
    measure_floor extract.floor
    measure_install install.msk
    measure test.msk ":" "$MSK" test "$WORK/pkg.msk"
    measure test.tgz ":" pigz -dc "$WORK/pkg.tgz"
    [ "$wine" = no ] || measure_wine
  done
  rm -rf "$WORK/out" "$WORK"/new.*

  printf '%-36s %9s %9s %7s %7s  %s\n' "" msk peer value limit verdict
  time_line "extract s / bsdtar -xf of a zip" extract.msk extract.zip "$(extract_limit "$shape")"
  time_line "extract s / write floor" extract.msk extract.floor 1.4
  time_line "install phase s / bsdtar -xf" install.msk extract.zip 0.65
  time_line "test s / pigz -dc of a .tar.gz" test.msk test.tgz 0.30
  time_line "create s / tar with pigz -9" create.msk create.tgz 0.60
  if [ "$shape" = tiny ]; then
    time_line "create s / bsdtar -cf of a zip -9" create.msk create.zip 0.20
  fi
  line "package MB / zip -9" "$(awk -v n="$(bytes "$WORK/pkg.msk")" 'BEGIN { printf "%.1f", n / 1e6 }')" \
       "$(awk -v n="$(bytes "$WORK/pkg.zip")" 'BEGIN { printf "%.1f", n / 1e6 }')" \
       "$(ratio "$(bytes "$WORK/pkg.msk")" "$(bytes "$WORK/pkg.zip")")" "$(size_limit "$shape")"
  line "extract peak MiB" "$(mib extract.msk)" "$(mib extract.zip)" "$(mib extract.msk)" 8
  line "test peak MiB" "$(mib test.msk)" "$(mib test.tgz)" "$(mib test.msk)" 8
  line "updater peak MiB" "$(mib install.msk)" "$(mib extract.zip)" "$(mib install.msk)" 8
  line "create peak MiB" "$(mib create.msk)" "$(mib create.tgz)" "$(mib create.msk)" 32
  [ "$wine" = no ] || wine_table
}

echo "msk benchmark: $(nproc) cores, medians of $REPEAT runs, load average $(cut -d" " -f1-3 /proc/loadavg)"
wine=yes
wine_ready || wine=no
for shape in $SHAPES; do
  run_shape "$shape" "$wine"
  wine=no
done
