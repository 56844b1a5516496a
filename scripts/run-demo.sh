#!/usr/bin/env bash
# Fresh Debian machine to a result: dependencies, Release build, the program on the shipped sample.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build=${QORVEL_BUILD_DIR:-$root/build}
"$build/qorvel" "$@"
