#!/usr/bin/env bash
# Times lzpack against the literal oracle search (oracle_pack), gzip -9 and lz4 -12 on the same
# inputs, interleaved, and prints the medians of their CPU time (user + system) as ratios, with
# lzpack's peak resident memory against its budget (input + container + 8 MiB).
#
#   bash bench/pack_speed.sh            # RUNS=5 interleaved runs of every command
#   RUNS=3 BUILD_DIR=build-bench bash bench/pack_speed.sh
#
# The machine may be shared and noisy: compare the ratios of one run, not absolute times.
set -euo pipefail
cd "$(dirname "$0")/.."

RUNS=${RUNS:-5}
BUILD_DIR=${BUILD_DIR:-build-bench}
CORPUS_DIR=${CORPUS_DIR:-../shared/corpus}

for tool in gzip lz4; do
  command -v "$tool" >/dev/null || { echo "pack_speed: $tool is not installed" >&2; exit 1; }
done

cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DDOZU_TESTS=OFF -DDOZU_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" -j2 --target lzpack lzunpack oracle_pack cpu_time >/dev/null
LZPACK=$BUILD_DIR/lzpack
LZUNPACK=$BUILD_DIR/lzunpack
ORACLE=$BUILD_DIR/bench/oracle_pack
CPU_TIME=$BUILD_DIR/bench/cpu_time

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The inputs: the corpus as one file, 1 MiB of random bytes, 4 MiB of zero bytes.
inputs=()
corpus_files=()
if [ -d "$CORPUS_DIR" ]; then
  for f in "$CORPUS_DIR"/*; do
    [ -f "$f" ] && [ "$(basename "$f")" != README.md ] && corpus_files+=("$f")
  done
fi
if [ ${#corpus_files[@]} -gt 0 ]; then
  cat "${corpus_files[@]}" >"$work/corpus"
  inputs+=(corpus)
else
  echo "pack_speed: no corpus at $CORPUS_DIR, timing the generated inputs only" >&2
fi
head -c $((1 << 20)) /dev/urandom >"$work/random_1MiB"
head -c $((4 << 20)) /dev/zero >"$work/zero_4MiB"
inputs+=(random_1MiB zero_4MiB)

commands=(lzpack oracle gzip9 lz4_12)

# run_one COMMAND INPUT: one timed run; appends "seconds kib" to its record.
run_one() {
  local cmd=$1 in=$work/$2 out=$work/$2.$1 result
  case $cmd in
    lzpack) result=$("$CPU_TIME" "$LZPACK" "$in" "$out") ;;
    oracle) result=$("$CPU_TIME" "$ORACLE" "$in" "$out") ;;
    gzip9) result=$("$CPU_TIME" -o "$out" gzip -9 -c "$in") ;;
    lz4_12) result=$("$CPU_TIME" lz4 -12 -q -f "$in" "$out") ;;
  esac
  echo "$result" >>"$work/times.$2.$cmd"
}

for ((r = 1; r <= RUNS; r++)); do
  for in in "${inputs[@]}"; do
    for cmd in "${commands[@]}"; do run_one "$cmd" "$in"; done
  done
done

# The same container from both encoders, and it unpacks to the input.
for in in "${inputs[@]}"; do
  cmp -s "$work/$in.lzpack" "$work/$in.oracle" || { echo "pack_speed: $in: lzpack and oracle_pack differ" >&2; exit 1; }
  "$LZUNPACK" "$work/$in.lzpack" "$work/$in.back"
  cmp -s "$work/$in" "$work/$in.back" || { echo "pack_speed: $in: round trip differs" >&2; exit 1; }
done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "CPU time (user + system), median of $RUNS interleaved runs; ratios are other / lzpack"
printf '%-12s %10s %10s %10s %10s %10s %10s %10s %22s\n' input "lzpack s" "oracle s" "gzip-9 s" \
  "lz4-12 s" "x oracle" "x gzip-9" "x lz4-12" "lzpack peak / budget"
for in in "${inputs[@]}"; do
  declare -A med=()
  for cmd in "${commands[@]}"; do med[$cmd]=$(cut -d' ' -f1 "$work/times.$in.$cmd" | median); done
  peak_kib=$(cut -d' ' -f2 "$work/times.$in.lzpack" | sort -n | tail -1)
  budget_kib=$(( ($(stat -c %s "$work/$in") + $(stat -c %s "$work/$in.lzpack")) / 1024 + 8192 ))
  awk -v name="$in" -v l="${med[lzpack]}" -v o="${med[oracle]}" -v g="${med[gzip9]}" \
    -v z="${med[lz4_12]}" -v peak="$peak_kib" -v budget="$budget_kib" 'BEGIN {
      printf "%-12s %10.4f %10.4f %10.4f %10.4f %9.1fx %9.2fx %9.2fx %11d / %d KiB\n",
        name, l, o, g, z, o / l, g / l, z / l, peak, budget }'
  unset med
done
