#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, if any is missing.
# Usage: scripts/install-deps.sh [--win32] [PACKAGE...]   (extra packages, e.g. for the benchmarks;
# --win32: the Windows build's cross compiler, resource compiler and zlib, GoogleTest's source
# and Wine for its tests)
set -euo pipefail

win32_packages=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev googletest
                wine64 wine python3)
packages=(cmake make g++ zlib1g-dev libdeflate-dev libssl-dev libarchive-tools libgtest-dev libgmock-dev clang
          libclang-rt-14-dev strace dpkg-dev man-db zsh)
for argument in "$@"; do
  if [ "$argument" = --win32 ]; then packages+=("${win32_packages[@]}"); else packages+=("$argument"); fi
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
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
