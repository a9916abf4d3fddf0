#!/usr/bin/env bash
# Times lzpack against the literal oracle search (oracle_pack), gzip -9, lz4 -12 and zstd -3 on
# one thread (-T1) on the same inputs, interleaved, and prints the medians of their CPU time
# (user + system), their ratios to lzpack's, and lzpack's peak resident memory.
#
#   bash bench/pack_speed.sh
#   RUNS=3 BUILD_DIR=build-bench DOZU_CORPUS_DIR=../shared/corpus bash bench/pack_speed.sh
#
# The machine may be shared and noisy: compare the ratios of one run, not absolute times.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/speed_lib.sh

need_tools gzip lz4 zstd
build_targets lzpack lzunpack oracle_pack
LZPACK=$BUILD_DIR/lzpack
LZUNPACK=$BUILD_DIR/lzunpack
ORACLE=$BUILD_DIR/bench/oracle_pack

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The inputs: the corpus as one file, 1 MiB and 8 MiB of random bytes, 4 MiB of zero bytes.
inputs=()
mapfile -t corpus < <(corpus_files)
if [ ${#corpus[@]} -gt 0 ]; then
  cat "${corpus[@]}" >"$work/corpus"
  inputs+=(corpus)
fi
head -c $((1 << 20)) /dev/urandom >"$work/random_1MiB"
head -c $((8 << 20)) /dev/urandom >"$work/random_8MiB"
head -c $((4 << 20)) /dev/zero >"$work/zero_4MiB"
inputs+=(random_1MiB random_8MiB zero_4MiB)

commands=(lzpack oracle gzip9 lz4_12 zstd3)

# timed_on COMMAND INPUT: whether the command runs on the input. The oracle's literal search is
# far too slow for the large random input; the small one already checks it on random bytes.
timed_on() {
  [ "$1" != oracle ] || [ "$2" != random_8MiB ]
}

# run_one COMMAND INPUT: one timed run, recorded in times.INPUT.COMMAND.
run_one() {
  local cmd=$1 in=$work/$2 out=$work/$2.$1 record=$work/times.$2.$1
  case $cmd in
    lzpack) timed "$record" "$LZPACK" "$in" "$out" ;;
    oracle) timed "$record" "$ORACLE" "$in" "$out" ;;
    gzip9) timed "$record" -o "$out" gzip -9 -c "$in" ;;
    lz4_12) timed "$record" lz4 -12 -q -f "$in" "$out" ;;
    zstd3) timed "$record" zstd -3 -T1 -q -f "$in" -o "$out" ;;
  esac
}

for ((r = 1; r <= RUNS; r++)); do
  for in in "${inputs[@]}"; do
    for cmd in "${commands[@]}"; do
      if timed_on "$cmd" "$in"; then run_one "$cmd" "$in"; fi
    done
  done
done

# The same container from both encoders, and it unpacks to the input.
for in in "${inputs[@]}"; do
  if timed_on oracle "$in"; then
    cmp -s "$work/$in.lzpack" "$work/$in.oracle" || { echo "pack_speed: $in: lzpack and oracle_pack differ" >&2; exit 1; }
  fi
  "$LZUNPACK" "$work/$in.lzpack" "$work/$in.back"
  cmp -s "$work/$in" "$work/$in.back" || { echo "pack_speed: $in: round trip differs" >&2; exit 1; }
done

echo "CPU time (user + system), median of $RUNS interleaved runs; ratios are other / lzpack; -: not run"
printf '%-12s %10s %10s %10s %10s %10s %10s %10s %10s %10s %16s\n' input "lzpack s" "oracle s" \
  "gzip-9 s" "lz4-12 s" "zstd-3 s" "x oracle" "x gzip-9" "x lz4-12" "x zstd-3" "lzpack peak KiB"
for in in "${inputs[@]}"; do
  declare -A med=()
  for cmd in "${commands[@]}"; do
    med[$cmd]=
    if timed_on "$cmd" "$in"; then med[$cmd]=$(median_of "$work/times.$in.$cmd" 1); fi
  done
  awk -v name="$in" -v l="${med[lzpack]}" -v o="${med[oracle]}" -v g="${med[gzip9]}" \
    -v z="${med[lz4_12]}" -v s="${med[zstd3]}" -v peak="$(median_of "$work/times.$in.lzpack" 2)" \
    'BEGIN {
      os = (o == "") ? "-" : sprintf("%.4f", o)
      ox = (o == "") ? "-" : sprintf("%.1fx", o / l)
      printf "%-12s %10.4f %10s %10.4f %10.4f %10.4f %10s %9.2fx %9.2fx %9.2fx %16d\n",
        name, l, os, g, z, s, ox, g / l, z / l, s / l, peak }'
  unset med
done
