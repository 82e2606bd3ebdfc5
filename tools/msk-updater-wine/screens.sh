#!/usr/bin/env bash
# Screenshots of the Windows build's dialogs as Windows' dialog manager draws them under Wine:
# the update dialog waiting for the package and installing it (its bar part filled), and both
# result dialogs.
#   screens.sh BIN HOST_BIN OUT     BIN: build-win32/bin, HOST_BIN: build/bin (for msk)
# On a virtual display (Xvfb) of the device's screen size when there is no DISPLAY.
set -euo pipefail
bin=$1 host_bin=$2 out=$3
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
xvfb=
cleanup() {
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The device's screen, 800 x 480, on a display number that no other X server holds.
if [ -z "${DISPLAY:-}" ]; then
  Xvfb -displayfd 3 -screen 0 800x480x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  [ -s "$work/display" ] || { echo "screens: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(cat "$work/display")"
fi
mkdir -p "$out"

device() {
  rm -rf "$work/$1"
  cp -R "$here/examples/device" "$work/$1"
}
shot() {
  import -window root "$out/$1.png"
  echo "screens: $out/$1.png"
}
# Until the device program's first window is on the display.
wait_for_program() {
  for _ in $(seq 150); do
    xwininfo -root -tree | grep -q '"msk-updater.exe"' && return 0
    sleep 0.2
  done
  echo "screens: the device program showed no window" >&2
  exit 1
}
# Until the run's journal holds a line with the text.
wait_for_event() {
  for _ in $(seq 300); do
    grep -qF "$2" "$work/$1.jsonl" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "screens: no '$2' in the journal" >&2
  exit 1
}
# The updater without --press waits at the result dialog for a key: it is given a terminal,
# and the timeout ends the run.
run() {
  script -qec "$bin/msk-updater --device $work/$1 --timeout $2 --journal $work/$1.jsonl" /dev/null >/dev/null || true
}

# The update dialog waits for the package, which then comes; its bar fills while the package is
# installed (a file of a few thousand blocks, some seconds under Wine); the result dialog stays.
device ok
mkdir -p "$work/tree"
cp -R "$here/examples/package/APP" "$work/tree/"
truncate -s 24M "$work/tree/APP/blocks.bin"
"$host_bin/msk" create -o "$work/package.msk" "$here/examples/package" >/dev/null
"$host_bin/msk" create -o "$work/large.msk" "$work/tree" >/dev/null
run ok 16 &
runner=$!
wait_for_program
sleep 1.5
shot update-waiting
cp "$work/large.msk" "$work/ok/fs/SDMMC/QAVApp.msk"
wait_for_event ok "Application Updating"
sleep 1
shot update-installing
wait_for_event ok '"result"'
sleep 0.5
shot result-ok
wait "$runner"

# A package with a wrong magic: the update fails.
device failed
cp "$work/package.msk" "$work/failed/fs/SDMMC/QAVApp.msk"
printf 'XXXX' | dd of="$work/failed/fs/SDMMC/QAVApp.msk" conv=notrunc status=none
run failed 9 &
runner=$!
wait_for_program
sleep 4.5
shot result-failed
wait "$runner"
