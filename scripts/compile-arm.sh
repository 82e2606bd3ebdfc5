#!/usr/bin/env bash
# Compiles the system folders and the framework for 32-bit ARM Windows with clang, objects only,
# warnings as errors with the 64-to-32 and alignment warnings on: the device's width and
# alignment, checked without a toolchain for the device itself (this is Thumb-2 Windows, not the
# device's ARMv4I). Skipped, saying so, where clang cannot compile for that target here.
# Usage: scripts/compile-arm.sh BUILD_DIR
set -euo pipefail

build=${1:?usage: scripts/compile-arm.sh BUILD_DIR}
target=armv7-w64-windows-gnu
headers=/usr/share/mingw-w64/include   # mingw-w64's Windows headers, the same for every target
zlib=/usr/x86_64-w64-mingw32/include    # zlib.h and zconf.h, the same for every target
flags=(--target=$target -std=c++17 -c -Werror -Wall -Wextra -Wshorten-64-to-32 -Wcast-align
       -Wformat=2 -isystem "$headers" -idirafter "$zlib" -I"$PWD/src")

if ! [ -f "$headers/windows.h" ] || ! [ -f "$zlib/zlib.h" ] ||
   ! echo 'int x;' | clang++ "${flags[@]}" -x c++ - -o /dev/null 2>/dev/null; then
  echo "arm: skipped: clang cannot compile for $target on this machine (it needs clang and the" \
       "mingw-w64 headers and zlib of scripts/install-deps.sh --win32)"
  exit 0
fi

sources=("$PWD"/src/{app,install,package,res,platform/framework}/*.cpp)
rm -rf "$build"
mkdir -p "$build"
(cd "$build" && clang++ "${flags[@]}" "${sources[@]}")
echo "arm: ${#sources[@]} sources of the system and its framework compiled for $target, no warning"
