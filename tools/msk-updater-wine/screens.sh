#!/usr/bin/env bash
# Screenshots of the Windows build's dialogs as Windows' dialog manager draws them under Wine:
# the update dialog waiting for the package and installing it, and both result dialogs.
#   screens.sh BIN HOST_BIN OUT     BIN: build-win32/bin, HOST_BIN: build/bin (for msk)
# On a virtual display (Xvfb) when there is no DISPLAY.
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

if [ -z "${DISPLAY:-}" ]; then
  Xvfb :73 -screen 0 640x480x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  export DISPLAY=:73
  sleep 1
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
# The updater without --press waits at the result dialog for a key: it is given a terminal,
# and the timeout ends the run.
run() {
  script -qec "$bin/msk-updater --device $work/$1 --timeout $2" /dev/null >/dev/null || true
}

# The update dialog waits for the package, which then comes; the result dialog stays.
device ok
"$host_bin/msk" create -o "$work/package.msk" "$here/examples/package" >/dev/null
run ok 9 &
runner=$!
wait_for_program
sleep 1.5
shot update-waiting
cp "$work/package.msk" "$work/ok/fs/SDMMC/QAVApp.msk"
sleep 1.5
shot update-installing
sleep 3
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
