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
  # A removed package whose configuration files remain is known to dpkg but not installed.
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  # Waits for another apt run on the same machine instead of failing on its lock.
  apt=(apt-get -o DPkg::Lock::Timeout=900 -o Acquire::Retries=3)
  $SUDO "${apt[@]}" update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi
