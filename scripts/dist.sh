#!/usr/bin/env bash
# Writes the release archives into OUT, named with the version that msk itself gives:
#   msk-VERSION-windows-x86_64.zip   msk.exe, the device program msk-updater.exe, its stand-in core
#                                    library coredll.dll, README.md
#   msk-VERSION-linux-x86_64.tar.gz  what cmake --install lays out (bin/msk, bin/msk-updater, the
#                                    man pages, the completion, the README), stripped
# each below one folder of the archive's name. The same commit gives the same bytes: names sorted,
# every time the commit's (or SOURCE_DATE_EPOCH's), modes fixed, no owner. A Windows program that
# imports a DLL Windows does not have is refused, naming it: the zip must run on a bare Windows.
# Usage: scripts/dist.sh [HOST_BUILD WIN32_BUILD OUT]   (default: build build-win32 dist; run by make dist)
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
HOST_BUILD="${1:-$ROOT/build}"
WIN32_BUILD="${2:-$ROOT/build-win32}"
OUT="${3:-$ROOT/dist}"
OBJDUMP=x86_64-w64-mingw32-objdump
WINDOWS_PROGRAMS=(msk.exe msk-updater.exe coredll.dll)
# The DLLs of every Windows the programs are for, in lower case.
WINDOWS_DLLS=(advapi32.dll bcrypt.dll comctl32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll
              shell32.dll user32.dll version.dll)

fail() { echo "dist: $*" >&2; exit 1; }

for tool in zip tar gzip "$OBJDUMP"; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh --win32 zip)"
done
[ -x "$HOST_BUILD/bin/msk" ] || fail "$HOST_BUILD/bin/msk is missing (make build)"
for program in "${WINDOWS_PROGRAMS[@]}"; do
  [ -f "$WIN32_BUILD/bin/$program" ] || fail "$WIN32_BUILD/bin/$program is missing (make win32)"
done

version="$("$HOST_BUILD/bin/msk" --version)"
version="${version#msk }"
[[ "$version" =~ ^[0-9][0-9.]*$ ]] || fail "$HOST_BUILD/bin/msk --version does not give a version: $version"
epoch="${SOURCE_DATE_EPOCH:-$(git -C "$ROOT" log -1 --format=%ct 2>/dev/null)}" ||
  fail "$ROOT is no git checkout: set SOURCE_DATE_EPOCH to the archives' time"

is_windows_dll() {
  local own
  for own in "${WINDOWS_DLLS[@]}"; do
    [ "$own" = "${1,,}" ] && return 0
  done
  return 1
}

# imports_outside_windows PROGRAM: the DLLs PROGRAM imports that are not Windows' own.
imports_outside_windows() {
  "$OBJDUMP" -p "$1" | awk '$1 == "DLL" && $2 == "Name:" { print $3 }' | while read -r dll; do
    is_windows_dll "$dll" || echo "$dll"
  done
}

for program in "${WINDOWS_PROGRAMS[@]}"; do
  outside="$(imports_outside_windows "$WIN32_BUILD/bin/$program")"
  [ -z "$outside" ] || fail "$WIN32_BUILD/bin/$program imports ${outside//$'\n'/, }, which Windows does not have"
done

stage="$(mktemp -d "${TMPDIR:-/tmp}/msk-dist-XXXXXX")"
trap 'rm -rf "$stage"' EXIT

# Every file and folder below the staged folder NAME at the archives' time, writable by its owner
# alone, programs executable.
settle() {
  chmod -R u=rwX,go=rX "$stage/$1"
  find "$stage/$1" -exec touch -h -d "@$epoch" {} +
}

windows="msk-$version-windows-x86_64"
mkdir "$stage/$windows"
for program in "${WINDOWS_PROGRAMS[@]}"; do
  install -m 755 "$WIN32_BUILD/bin/$program" "$stage/$windows/"
done
install -m 644 "$ROOT/README.md" "$stage/$windows/"
settle "$windows"

linux="msk-$version-linux-$(uname -m)"
cmake --install "$HOST_BUILD" --prefix "$stage/$linux" --strip >/dev/null
settle "$linux"

mkdir -p "$OUT"
OUT="$(cd "$OUT" && pwd)"
rm -f "$OUT/$windows.zip" "$OUT/$linux.tar.gz"
# zip keeps a DOS time, in local time: UTC, so the bytes do not follow the time zone; -X leaves
# out owners and the extra times.
(cd "$stage" && find "$windows" | LC_ALL=C sort | TZ=UTC0 zip -X -9 -q "$OUT/$windows.zip" -@)
tar --sort=name --format=gnu --owner=0 --group=0 --numeric-owner -C "$stage" -cf - "$linux" |
  gzip -9 -n > "$OUT/$linux.tar.gz"
echo "dist: $OUT/$windows.zip"
echo "dist: $OUT/$linux.tar.gz"
