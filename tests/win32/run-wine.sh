#!/usr/bin/env bash
# Runs a Windows test program under Wine, in the build's own Wine prefix, headless.
#   run-wine.sh --prefix WINE64 PREFIX                 makes the prefix once (wineboot), reuses it
#   run-wine.sh WINE64 PREFIX DRIVE DEVICE_DIR EXE [ARG...]
#                                                      runs EXE with DRIVE: mapped to a fresh, empty
#                                                      DEVICE_DIR as its current folder
set -euo pipefail

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

# Makes the prefix for Windows without a display: the dialogs are real windows, drawn nowhere.
make_prefix() {
  rm -rf "$prefix" &&
    "$wine64" wineboot -i &&
    "$wine64" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null &&
    "${wine64%/*}/wineserver" -w
}

if [ "$1" = --prefix ]; then
  wine64=$2 prefix=$3
  export WINEPREFIX=$prefix
  [ -f "$prefix/.msk-ready" ] && exit 0
  # A server left behind for an earlier folder of the same name can refuse the first boot.
  if ! make_prefix; then
    echo "run-wine.sh: making the Wine prefix $prefix failed; once more after stopping its server" >&2
    "${wine64%/*}/wineserver" -k 2>/dev/null || true
    make_prefix || { echo "run-wine.sh: cannot make the Wine prefix $prefix" >&2; exit 1; }
  fi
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
