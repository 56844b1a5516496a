#!/usr/bin/env bash
# Checks that two builds compute the same meshes: without post-processing (-S, every thread) the
# files must be byte-identical, and with it too when both run one worker (rand's default seed).
#   bench/compare-builds.sh OLD_BUILD NEW_BUILD [WORK_DIR] [SIZES...]
# OLD_BUILD and NEW_BUILD are build folders holding bench/bench_whole. The clouds are the shipped
# sample and generated scans of the given sizes (default 20000 100000).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
old=$1/bench/bench_whole
new=$2/bench/bench_whole
work=${3:-$(mktemp -d)}
shift $(( $# < 3 ? $# : 3 ))
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(20000 100000)
mkdir -p "$work"
clouds=("$root/samples/torus.ply")
for n in "${sizes[@]}"; do
  [ -s "$work/cloud$n.ply" ] || "$new" cloud "$n" "$work/cloud$n.ply" >/dev/null
  clouds+=("$work/cloud$n.ply")
done
status=0
for cloud in "${clouds[@]}"; do
  name=$(basename "$cloud" .ply)
  for mode in "-S" "--threads 1"; do
    tag=${mode// /}
    # shellcheck disable=SC2086
    "$old" run "$cloud" "$work/$name-old$tag.ply" $mode >"$work/$name-old$tag.txt" || status=1
    # shellcheck disable=SC2086
    "$new" run "$cloud" "$work/$name-new$tag.ply" $mode >"$work/$name-new$tag.txt" || status=1
    if cmp -s "$work/$name-old$tag.ply" "$work/$name-new$tag.ply"; then
      printf '%-12s %-12s same   old %6.2f s, new %6.2f s\n' "$name" "$mode" \
        "$(sed -n 's/^whole run \([0-9.]*\) s.*/\1/p' "$work/$name-old$tag.txt")" \
        "$(sed -n 's/^whole run \([0-9.]*\) s.*/\1/p' "$work/$name-new$tag.txt")"
    else
      printf '%-12s %-12s DIFFERENT (%s)\n' "$name" "$mode" "$work/$name-*$tag.ply"
      status=1
    fi
  done
done
exit $status
