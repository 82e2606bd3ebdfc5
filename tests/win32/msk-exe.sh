#!/bin/sh
# msk.exe under Wine, started as the msk command-line tests start msk: the same operands (a host
# path is a path on Wine's drive Z:, relative ones from the current folder), standard streams and
# exit status.
#   MSK_EXE=EXE MSK_WINE64=WINE64 WINEPREFIX=PREFIX msk-exe.sh ARG...
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
exec "$MSK_WINE64" "$MSK_EXE" "$@"
