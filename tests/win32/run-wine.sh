#!/usr/bin/env bash
# Runs a Windows test program under Wine, in the build's own Wine prefix, headless.
#   run-wine.sh --prefix WINE64 PREFIX                 makes the prefix once (wineboot), reuses it
#   run-wine.sh WINE64 PREFIX DRIVE DEVICE_DIR EXE [ARG...]
#                                                      runs EXE with DRIVE: mapped to a fresh, empty
#                                                      DEVICE_DIR as its current folder
set -euo pipefail

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

if [ "$1" = --prefix ]; then
  wine64=$2 prefix=$3
  export WINEPREFIX=$prefix
  [ -f "$prefix/.msk-ready" ] && exit 0
  rm -rf "$prefix"
  "$wine64" wineboot -i
  # Windows without a display: the dialogs are real windows, drawn nowhere.
  "$wine64" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
  "${wine64%/*}/wineserver" -w
  touch "$prefix/.msk-ready"
  exit 0
fi

wine64=$1 prefix=$2 drive=$3 device=$4
shift 4
export WINEPREFIX=$prefix MSK_DEVICE_DRIVE="$drive:"
rm -rf "$device"
mkdir -p "$device"
ln -sfn "$device" "$prefix/dosdevices/${drive,,}:"
cd "$device"
exec "$wine64" "$@"
