#!/usr/bin/env bash
# Fresh Debian machine to a result: dependencies, Release build, then the program reconstructs
# the shipped sample scan (a coloured torus) into out/torus.ply. Arguments replace the default
# command line, for example: scripts/run-demo.sh -r samples/sphere.xyz -o out/sphere.stl
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build=${QORVEL_BUILD_DIR:-$root/build}
if [ $# -eq 0 ]; then
  mkdir -p "$root/out"
  set -- -r "$root/samples/torus.ply" -o "$root/out/torus.ply"
fi
"$build/qorvel" "$@"
