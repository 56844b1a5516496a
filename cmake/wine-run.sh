#!/usr/bin/env bash
# Runs a Windows program under Wine for the tests: wine-run.sh WINE PROGRAM [ARGS...]
# Under heavy parallel load Wine now and then fails to start a program at all: it exits at
# once, non-zero, without a word. Such a start, and only such, is tried once more, and the log
# says so; a program that printed anything keeps its result.
set -u
wine=$1
shift
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2; do
  "$wine" "$@" >"$out" 2>"$err"
  rc=$?
  cat "$out"
  cat "$err" >&2
  if [ $rc -eq 0 ] || [ -s "$out" ] || [ -s "$err" ] || [ $attempt -eq 2 ]; then
    exit $rc
  fi
  echo "wine-run: ${1:-$wine} exited with status $rc and no output before it ran; starting it once more" >&2
done
