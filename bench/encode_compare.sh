#!/usr/bin/env bash
# Compares the encoder of two builds on every search path: the encode_bench of each, run in
# RUNS interleaved rounds on one core, then per path the sum over the corpus files of each
# file's fastest time, and how many times faster the second build is.
#
#   bash bench/encode_compare.sh OLD_BUILD_DIR NEW_BUILD_DIR [FILTER]
#   RUNS=5 CPU=3 bash bench/encode_compare.sh ../old/build-bench build-bench 'sse2/'
#
# Each folder holds a Release build with bench/encode_bench, configured with the same
# DOZU_CORPUS_DIR as this script reads. FILTER is
# encode_bench's --benchmark_filter; the default takes every call with the chain, the public
# ones (stack, workspace) among them. On a shared machine only the ratios of one run compare.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/speed_lib.sh

[ $# -ge 2 ] || { echo "usage: $0 OLD_BUILD_DIR NEW_BUILD_DIR [FILTER]" >&2; exit 1; }
builds=("$1" "$2")
filter=${3:-'^[a-z0-9]+/'}
need_tools taskset
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mapfile -t corpus < <(corpus_files)
[ ${#corpus[@]} -gt 0 ] || { echo "$0: no corpus files in $DOZU_CORPUS_DIR" >&2; exit 1; }
for file in "${corpus[@]}"; do basename "$file"; done >"$work/corpus"

for _ in $(seq "$RUNS"); do
  for side in 0 1; do
    taskset -c "${CPU:-0}" "${builds[$side]}/bench/encode_bench" --benchmark_filter="$filter" \
      --benchmark_format=csv --benchmark_min_time=0.2 2>/dev/null | grep '^"' >>"$work/$side.csv"
  done
done

# The csv rows are "path/input",iterations,real_time,... in ms.
awk -F, -v old="${builds[0]}" -v new="${builds[1]}" '
  FILENAME ~ /corpus$/ { corpus[$1] = 1; next }
  {
    side = FILENAME ~ /0\.csv$/ ? 0 : 1
    name = $1; gsub(/"/, "", name)
    split(name, part, "/")
    if (!(part[2] in corpus)) next
    key = side SUBSEP name
    if (!(key in best) || $3 + 0 < best[key]) best[key] = $3 + 0
    paths[part[1]] = 1
  }
  END {
    printf "%-16s %12s %12s %9s\n", "path", "old ms", "new ms", "speed-up"
    for (key in best) { split(key, k, SUBSEP); split(k[2], part, "/"); sum[k[1], part[1]] += best[key] }
    for (p in paths)
      printf "%-16s %12.2f %12.2f %8.3fx\n", p, sum[0, p], sum[1, p], sum[0, p] / sum[1, p]
    printf "old: %s\nnew: %s\n", old, new
  }' "$work/corpus" "$work/0.csv" "$work/1.csv"
