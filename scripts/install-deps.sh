#!/usr/bin/env bash
# Installs the build and test dependencies on a Debian machine, only those that are missing.
# With --windows also the MinGW-w64 cross toolchain and Wine, for scripts/build-windows.sh.
set -euo pipefail
pkgs=(g++ cmake make libgtest-dev libgmock-dev libbenchmark-dev libcxxopts-dev)
if [ "${1:-}" = "--windows" ]; then
  pkgs+=(g++-mingw-w64-x86-64-posix wine wine64)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
