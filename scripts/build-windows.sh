#!/usr/bin/env bash
# Cross-builds libqorvel.dll (with its import library), qorvel.exe and the test executables for
# 64-bit Windows with MinGW-w64, then, under Wine, prints the program's help, runs the test
# suite and reconstructs the shipped sample into out/windows/torus.ply. Extra arguments go to
# CMake's configure step. QORVEL_WIN_BUILD_DIR chooses the build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QORVEL_WIN_BUILD_DIR:-$root/build-windows}
"$root/scripts/install-deps.sh" --windows
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DQORVEL_BUILD_BENCH=OFF "$@"
cmake --build "$build" -j "$(nproc)"

# A Wine prefix of the build's own, made once before the parallel test runs need it.
# No Mono or Gecko: the programs are console programs, and CI has no one to answer their installers.
export WINEPREFIX="$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# One Wine server for the whole run. By default it shuts down 3 s after the last program has
# ended; a program still starting then (slow on a loaded or cold machine) meets a server on its
# way out: its start fails, or it is ended with the server, and its parent sees a failed start.
wineserver -k >/dev/null 2>&1 || true
mkdir -p "$WINEPREFIX"
wineserver -p
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wineboot --init >"$build/wineboot.log" 2>&1 || { cat "$build/wineboot.log"; exit 1; }
wine "$build/qorvel.exe" -h
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
mkdir -p "$root/out/windows"
wine "$build/qorvel.exe" -r "$root/samples/torus.ply" -o "$root/out/windows/torus.ply"
test -s "$root/out/windows/torus.ply"
