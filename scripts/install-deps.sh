#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, if any is missing.
# Usage: scripts/install-deps.sh [--win32] [--win32-i686] [PACKAGE...]   (extra packages, e.g. for
# the benchmarks; --win32: the Windows build's cross compiler, resource compiler and zlib,
# GoogleTest's source and Wine for its tests, zip for its release archive; --win32-i686: the
# 32-bit Windows build's cross compiler and 32-bit Wine, from the i386 architecture, which is
# added for them)
set -euo pipefail

win32_packages=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev googletest
                wine64 wine python3 zip)
win32_i686_packages=(g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine32:i386)
packages=(cmake make g++ zlib1g-dev libdeflate-dev libssl-dev libarchive-tools libgtest-dev libgmock-dev clang
          libclang-rt-14-dev strace dpkg-dev man-db zsh)
for argument in "$@"; do
  case $argument in
    --win32) packages+=("${win32_packages[@]}") ;;
    --win32-i686) packages+=("${win32_i686_packages[@]}") ;;
    *) packages+=("$argument") ;;
  esac
done

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages (${missing[*]}); run as root or install them" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
# A package of another architecture needs it added first; where the registry cannot serve it, it
# is taken out again, so that it fails no later update.
added=()
for package in "${missing[@]}"; do
  architecture=${package#*:}
  [ "$architecture" != "$package" ] || continue
  dpkg --print-foreign-architectures | grep -qx "$architecture" && continue
  dpkg --add-architecture "$architecture"
  added+=("$architecture")
done
if ! { apt-get update -q && apt-get install -y -q --no-install-recommends "${missing[@]}"; }; then
  for architecture in "${added[@]}"; do dpkg --remove-architecture "$architecture"; done
  echo "install-deps: cannot install ${missing[*]}" >&2
  exit 1
fi
