#!/usr/bin/env bash
# Times two lzpack builds on the same files, interleaved, on one core, and prints the medians of
# their CPU time (user + system) and how many times faster the second is. Both must write the
# same container for each file.
#
#   bash bench/lzpack_compare.sh OLD_LZPACK NEW_LZPACK FILE...
#   RUNS=9 CPU=13 bash bench/lzpack_compare.sh ../old/build/lzpack build-bench/lzpack in/*
#
# On a shared machine only the ratios of one run compare.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/speed_lib.sh

[ $# -ge 3 ] || { echo "usage: $0 OLD_LZPACK NEW_LZPACK FILE..." >&2; exit 1; }
old=$(realpath "$1")
new=$(realpath "$2")
shift 2
need_tools taskset
build_targets lzpack
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for ((r = 1; r <= RUNS; r++)); do
  for file in "$@"; do
    name=$(basename "$file")
    for side in old new; do
      taskset -c "${CPU:-0}" "$BUILD_DIR/bench/cpu_time" "${!side}" "$file" "$work/$name.$side" \
        >>"$work/times.$name.$side"
    done
  done
done

printf '%-20s %10s %10s %9s\n' input "old s" "new s" "new x"
for file in "$@"; do
  name=$(basename "$file")
  cmp -s "$work/$name.old" "$work/$name.new" || { echo "$0: $name: the containers differ" >&2; exit 1; }
  awk -v name="$name" -v o="$(median_of "$work/times.$name.old" 1)" \
    -v n="$(median_of "$work/times.$name.new" 1)" \
    'BEGIN { printf "%-20s %10.4f %10.4f %8.3fx\n", name, o, n, o / n }'
done
